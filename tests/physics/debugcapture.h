// Collects what the physics says on its debug channel while a test fixture holds one of these.
#pragma once
#include <string>
#include <vector>

#include "shell/debugtext.h"

namespace physicstest {

class DebugCapture {
 public:
  DebugCapture() : saved_(gPhysicsDebugText) {
    Texts().clear();
    gPhysicsDebugText = [](const char* text) { Texts().emplace_back(text); };
  }
  ~DebugCapture() { gPhysicsDebugText = saved_; }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  static std::vector<std::string>& Texts() {
    static std::vector<std::string> texts;
    return texts;
  }

 private:
  void (*saved_)(const char*);
};

}  // namespace physicstest
