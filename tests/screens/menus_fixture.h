// A page under a started toolkit with lobbies of our own: the lobby directory reads records made
// here, their users are counted by the test, and entering a lobby always succeeds. The description
// files are a scratch copy of the demo's, so that a test can describe pages still to be written.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "frontend/box_fixture.h"
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "screens/lobby.h"
#include "screens/oval_fixture.h"
#include "shell/textsys.h"
#include "support/paths.h"
#include "track/track.h"

namespace menutest {

// One lobby record, its fields at their byte positions.
struct Rec {
  std::vector<uint8_t> b = std::vector<uint8_t>(kLobbyRecordSize, 0);
  Rec& u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  Rec& u16(size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  Rec& text(size_t at, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), s.size());
    return *this;
  }
};

// A usable lobby of the type on the listed track.
inline Rec Lobby(uint32_t id, uint32_t type, const std::string& name, uint16_t minLevel = 0) {
  Rec r;
  r.u32(0, id).u32(4, type).text(12, "Rooms").text(44, name).text(300, "oval").u32(311, 1).u16(513, minLevel);
  return r;
}

inline std::vector<uint8_t> gList;
inline LobbyListView ListOf() { return {gList.data(), static_cast<uint32_t>(gList.size() / kLobbyRecordSize)}; }
inline void Put(const std::vector<Rec>& records) {
  gList.clear();
  for (const Rec& r : records) gList.insert(gList.end(), r.b.begin(), r.b.end());
  Lobby_ResetDirectory();
}

inline std::map<uint32_t, int> gUsers;
inline int CountUsers(uint32_t lobbyId) {
  auto it = gUsers.find(lobbyId);
  return it == gUsers.end() ? 0 : it->second;
}

inline std::vector<uint32_t> gEntered;

inline std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }
inline std::string Txt(const char* key) { return Str(FeTextById(GFindTextId(key))); }

}  // namespace menutest

class MenuPage : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    // The lobbies' track is listed from a scratch installation; the texts stay the demo's.
    ASSERT_TRUE(screentest::ListOval(env_));
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
    ASSERT_EQ(Paths_Init(), 0);
    TextSys_Free();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    // The demo's descriptions, copied so that a test may add to them.
    guiDir_ = env_.path("gui");
    std::filesystem::copy(testsupport::SourceDir() + "/data/gui", guiDir_, std::filesystem::copy_options::recursive);
    GSetDescriptionPath((guiDir_ + "/").c_str());
    gFePage = page_;
    gFePageId = page_->mID;
    menutest::gList.clear();
    menutest::gUsers.clear();
    menutest::gEntered.clear();
    Lobby_SetListSource(menutest::ListOf);
    Lobby_SetUserCounter(menutest::CountUsers);
    saved_ = FeScreens();
    tFeScreenHooks hooks{};
    hooks.lobbyEnter = [](uint32_t lobby, int) {
      menutest::gEntered.push_back(lobby);
      return 1;
    };
    FeSetScreenHooks(&hooks);
    savedCar_ = GmeSetup_ActiveCar();
  }
  void TearDown() override {
    GmeSetup_SetActiveCar(savedCar_);
    FeSetScreenHooks(&saved_);
    Lobby_SetUserCounter(nullptr);
    Lobby_SetListSource(nullptr);
    Lobby_ResetDirectory();
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    gFePage = nullptr;
    gFePageId = 0;
    GProcessEvents();
    Boxes::TearDown();
    Track_FreeList();
  }
  // Adds sections to a description file of the scratch copy ("system/GInterface.gui").
  void Describe(const char* file, const std::string& sections) {
    std::ofstream(guiDir_ + "/" + file, std::ios::app) << "\n" << sections;
  }
  // Takes the sections of one instance out of a description file of the scratch copy, as for a
  // page still to be written.
  void Undescribe(const char* file, const std::string& instance) {
    const std::string path = guiDir_ + "/" + file;
    std::ifstream in(path);
    std::string line, kept;
    bool skipping = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '[') skipping = line.compare(1, instance.size() + 1, instance + ".") == 0;
      if (!skipping) kept += line + "\n";
    }
    in.close();
    std::ofstream(path, std::ios::trunc) << kept;
  }
  // The page as it was before a switch was asked of it: shown, with no next page.
  void StayOnPage() {
    page_->SetNextPage(GString());
    page_->mResult = 0;
  }
  void OnPage(const char* name, uint32_t conn) {
    page_->mName = name;
    page_->mConn = conn;
  }
  std::string guiDir_;
  tFeScreenHooks saved_{};
  tCarRef savedCar_;
};
