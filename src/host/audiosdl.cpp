// The sound library's device on SDL2 audio: SDL's callback copies the ring out at the play
// cursor and moves it on by what it took; the write cursor is one SDL buffer ahead of it.
//
// The mixer and SDL's thread share the ring as one writer and one reader, without a lock: the
// mixer hands frames over by moving `handed` on (release) once they are written, and SDL's
// callback copies only frames below it (acquire). The callback never waits, as a sound card
// never waits: what the mixer has not handed over by then plays as silence, and the play cursor
// moves on all the same, so the library still sees the device overtake it and mixes further
// ahead. The counters count frames from the open on and never wrap (64 bits).
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio.h"

namespace {

std::mutex gFailureLock;
std::string gAlsaLast;  // the system sound library's last error line
std::string gFailure;   // why the last probe or open failed

// ALSA, under SDL, prints each error of its own on stderr: a machine without a sound card gets a
// screenful on every probe. Its lines are kept instead, the last one to say why.
extern "C" void KeepAlsaError(const char*, int, const char*, int, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(gFailureLock);
  gAlsaLast = text;
}

// SDL loads ALSA by its file name; opened here first, it is the same library, kept for the whole
// run so that the handler stays in place. Nothing to do where ALSA is missing.
void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(KeepAlsaError);
  });
}

void NoteFailure(const char* sdlText) {
  std::lock_guard<std::mutex> lock(gFailureLock);
  gFailure = sdlText && *sdlText ? sdlText : "no sound device";
  if (!gAlsaLast.empty()) gFailure += " (" + gAlsaLast + ")";
  gAlsaLast.clear();
}

struct AudioSystem {
  // SDL counts its subsystem's users, so every open device holds one of its own.
  static bool Up() {
    QuietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    NoteFailure(SDL_GetError());
    return false;
  }
  static void Down() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

// SDL tells "in use" only in its text.
int OpenError() {
  const char* text = SDL_GetError();
  NoteFailure(text);
  return text && (std::strstr(text, "busy") || std::strstr(text, "Busy")) ? kHostAudioBusy : kHostAudioFailed;
}

// About 10 ms of frames, a power of two.
Uint16 BufferFrames(int rate) {
  Uint16 n = 128;
  while (n < 4096 && n * 100 < rate) n = static_cast<Uint16>(n * 2);
  return n;
}

}  // namespace

struct HostAudioOut {
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec want{};
  uint32_t frames = 0;
  int channels = 0;
  uint32_t distance = 0;
  bool playing = false;
  std::vector<int16_t> ring;
  std::atomic<uint64_t> taken{0};   // frames SDL has copied out (or played as silence)
  std::atomic<uint64_t> handed{0};  // frames the mixer has written and given to SDL
  // Frames below it are of an earlier lap of the ring: a mixer held off for long starts again
  // ahead of them, and SDL plays them as silence rather than as sound of 0.4 s before.
  std::atomic<uint64_t> fresh{0};
  uint64_t seen = 0;  // the play cursor the mixer last read, which it mixes ahead of
};

struct HostAudioIn {
  SDL_AudioDeviceID id = 0;
  std::vector<uint8_t> ring;
  std::atomic<uint32_t> write{0};
};

namespace {

void PlayRing(void* user, Uint8* stream, int len) {
  auto* o = static_cast<HostAudioOut*>(user);
  const uint32_t frameBytes = static_cast<uint32_t>(o->channels) * 2;
  const uint64_t from = o->taken.load(std::memory_order_relaxed);
  const uint64_t ready = o->handed.load(std::memory_order_acquire);
  const uint64_t fresh = o->fresh.load(std::memory_order_acquire);
  const uint64_t to = from + static_cast<uint32_t>(len) / frameBytes;
  // The ring's frames from `fresh` up to what was handed over; silence elsewhere.
  for (uint64_t at = from; at < to;) {
    const bool sound = at >= fresh && at < ready;
    const uint32_t slot = static_cast<uint32_t>(at % o->frames);
    uint64_t end = std::min<uint64_t>(to, at + o->frames - slot);
    if (sound) end = std::min(end, ready);
    else if (at < fresh) end = std::min(end, fresh);
    else if (at < ready) end = std::min(end, ready);
    const size_t bytes = static_cast<size_t>(end - at) * frameBytes;
    if (sound) std::memcpy(stream, o->ring.data() + static_cast<size_t>(slot) * o->channels, bytes);
    else std::memset(stream, 0, bytes);
    stream += bytes;
    at = end;
  }
  o->taken.store(to, std::memory_order_release);
}

SDL_AudioDeviceID OpenOut(HostAudioOut* o, int* error) {
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &o->want, &have, 0);
  if (!id) {
    *error = OpenError();
    return 0;
  }
  o->distance = std::min<uint32_t>(have.samples, o->frames / 2);
  return id;
}

int Probe(HostAudioCaps* caps) {
  *caps = {};
  if (!AudioSystem::Up()) return kHostAudioNoDriver;
  SDL_AudioSpec want{};
  want.freq = 22050;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = BufferFrames(want.freq);
  want.callback = [](void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<size_t>(len)); };
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  const int result = id ? 0 : OpenError();
  if (id) SDL_CloseAudioDevice(id);
  AudioSystem::Down();
  return result;
}

HostAudioOut* Open(int rate, int channels, uint32_t frames, int* error) {
  if (rate <= 0 || channels < 1 || channels > 8 || frames < 16) {
    *error = kHostAudioFailed;
    return nullptr;
  }
  if (!AudioSystem::Up()) {
    *error = kHostAudioNoDriver;
    return nullptr;
  }
  auto* o = new HostAudioOut;
  o->frames = frames;
  o->channels = channels;
  o->ring.assign(static_cast<size_t>(frames) * channels, 0);
  o->want.freq = rate;
  o->want.format = AUDIO_S16SYS;
  o->want.channels = static_cast<Uint8>(channels);
  o->want.samples = BufferFrames(rate);
  o->want.callback = PlayRing;
  o->want.userdata = o;
  o->id = OpenOut(o, error);
  if (!o->id) {
    delete o;
    AudioSystem::Down();
    return nullptr;
  }
  return o;
}

void Close(HostAudioOut* o) {
  if (!o) return;
  if (o->id) SDL_CloseAudioDevice(o->id);
  delete o;
  AudioSystem::Down();
}

int Status(HostAudioOut* o) {
  if (!o->id) return kHostAudioLost;
  switch (SDL_GetAudioDeviceStatus(o->id)) {
    case SDL_AUDIO_PLAYING: return kHostAudioPlaying;
    case SDL_AUDIO_PAUSED: return 0;
    default: return kHostAudioLost;
  }
}

int Restore(HostAudioOut* o) {
  if (o->id) SDL_CloseAudioDevice(o->id);
  int error = 0;
  o->id = OpenOut(o, &error);
  if (!o->id) return -1;
  if (o->playing) SDL_PauseAudioDevice(o->id, 0);
  return 0;
}

int Play(HostAudioOut* o) {
  if (!o->id) return -1;
  o->playing = true;
  SDL_PauseAudioDevice(o->id, 0);
  return 0;
}

void Cursors(HostAudioOut* o, uint32_t* play, uint32_t* write) {
  o->seen = o->taken.load(std::memory_order_acquire);
  const uint32_t p = static_cast<uint32_t>(o->seen % o->frames);
  if (play) *play = p;
  if (write) *write = (p + o->distance) % o->frames;
}

int16_t* Ring(HostAudioOut* o) { return o->ring.data(); }

// The mixer wrote from where it last handed over up to the position `end`, which it took to be
// ahead of the play cursor it read (less than a ring ahead). Frames that SDL has passed in the
// meantime play as silence; a mixer that was held off longer than it mixes ahead starts again
// there, and what lies between is of an earlier lap.
void Commit(HostAudioOut* o, uint32_t end) {
  const uint64_t before = o->handed.load(std::memory_order_relaxed);
  const uint32_t n = o->frames;
  const uint64_t handed = o->seen + (end % n + n - o->seen % n) % n;
  const uint64_t written = (end % n + n - before % n) % n;
  if (handed <= before) return;  // nothing new (or the mixer wrote over frames it had handed)
  if (handed - written > before) o->fresh.store(handed - written, std::memory_order_release);
  o->handed.store(handed, std::memory_order_release);
}

void FillCapture(void* user, Uint8* stream, int len) {
  auto* in = static_cast<HostAudioIn*>(user);
  const uint32_t size = static_cast<uint32_t>(in->ring.size());
  uint32_t at = in->write.load(std::memory_order_relaxed);
  uint32_t left = static_cast<uint32_t>(len);
  while (left) {
    const uint32_t n = std::min(left, size - at);
    std::memcpy(in->ring.data() + at, stream, n);
    stream += n;
    left -= n;
    at = (at + n) % size;
  }
  in->write.store(at, std::memory_order_release);
}

HostAudioIn* CaptureOpen(int rate, int bits, uint32_t bytes, int* error) {
  if (rate <= 0 || (bits != 8 && bits != 16) || bytes < 2) {
    *error = kHostAudioFailed;
    return nullptr;
  }
  if (!AudioSystem::Up()) {
    *error = kHostAudioNoDriver;
    return nullptr;
  }
  auto* in = new HostAudioIn;
  in->ring.assign(bytes, bits == 8 ? 0x80 : 0);
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  want.channels = 1;
  want.samples = BufferFrames(rate);
  want.callback = FillCapture;
  want.userdata = in;
  SDL_AudioSpec have{};
  in->id = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
  if (!in->id) {
    *error = OpenError();
    delete in;
    AudioSystem::Down();
    return nullptr;
  }
  SDL_PauseAudioDevice(in->id, 0);
  return in;
}

uint32_t CaptureCursor(HostAudioIn* in) { return in->write.load(std::memory_order_acquire); }

const uint8_t* CaptureRing(HostAudioIn* in) { return in->ring.data(); }

void CaptureClose(HostAudioIn* in) {
  if (!in) return;
  SDL_CloseAudioDevice(in->id);
  delete in;
  AudioSystem::Down();
}

constexpr HostAudioDevice kSdlAudio{Probe,  Open,        Close,         Status,        Restore,    Play,
                                    Cursors, Ring,       Commit,        CaptureOpen,   CaptureCursor,
                                    CaptureRing, CaptureClose};

}  // namespace

const HostAudioDevice* HOST_sdlaudio() { return &kSdlAudio; }

std::string HOST_audiofailure() {
  std::lock_guard<std::mutex> lock(gFailureLock);
  return gFailure;
}
