// The splash screen the client shows while it makes its start-up checks: a borderless window of
// its own, centred on the screen, showing a BMP picture. It takes the place of the dialog
// resource the client once showed, so it behaves as that did: shown and drawn once, never
// pumped, closed when the game main starts. Everything happens on the calling thread (the main
// thread, before the window thread starts SDL's video there).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class SplashWindow {
 public:
  SplashWindow() = default;
  ~SplashWindow() { Close(); }
  SplashWindow(const SplashWindow&) = delete;
  SplashWindow& operator=(const SplashWindow&) = delete;

  // Loads the picture (the path as the game spells it) and shows it. False, with nothing shown,
  // when the picture can't be read or no window can be made.
  bool Show(const std::string& bmpPath);
  void Close();
  bool Shown() const { return window_ != nullptr; }
  // What the window shows, as 0xAARRGGBB rows; empty while nothing is shown.
  std::vector<uint32_t> Pixels(int* width, int* height) const;
  // SDL's window flags of the window (0 while nothing is shown).
  uint32_t WindowFlags() const;

 private:
  void* window_ = nullptr;  // SDL_Window*
};

}  // namespace host
