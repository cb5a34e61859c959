/*
 * Captures reports and printed text in two shared logs that each test's SetUp empties before
 * routing both into them.
 */
#include "graphics/graphics_env.h"

#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/packdata.h"

namespace gfxtest {
namespace {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    MEM_initdefault();
    FILESYS_init(0, 0);
    PACK_installbzip2();
  }
};
// Registered during static initialisation, before main runs the tests; googletest owns and deletes
// it.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

int Record(const char* text) {
  // Null becomes an empty entry, as a std::string cannot be built from null.
  Reports().push_back(text ? text : "");
  return 0;
}

int Print(int, const char* text) {
  Printed().push_back(text ? text : "");
  return 1;
}

}  // namespace

std::vector<std::string>& Reports() {
  static std::vector<std::string> r;
  return r;
}

std::vector<std::string>& Printed() {
  static std::vector<std::string> p;
  return p;
}

std::string PrintedText() {
  std::string all;
  for (const std::string& s : Printed()) all += s;
  return all;
}

void Test::SetUp() {
  Reports().clear();
  Printed().clear();
  // Saved before Record replaces it, so TearDown can put it back.
  saved_ = SYS_getreporthook();
  SYS_setreporthook(Record);
  PRINT_reset();
  PRINT_installdevice(7, "test", Print);
  PRINT_setdevice(7, 1);
  for (int c = 0; c < kPrintChannels; ++c) PRINT_setchannel(c, 1);
}

void Test::TearDown() {
  SYS_setreporthook(saved_);
  PRINT_reset();
}

}  // namespace gfxtest
