#include "support/paths.h"

namespace testsupport {

// Made on first use, so that objects built at static initialisation may already ask.
const std::string& BuildDir() {
  static const std::string dir = CALDREVO_BUILD_DIR;
  return dir;
}

const std::string& SourceDir() {
  static const std::string dir = CALDREVO_SOURCE_DIR;
  return dir;
}

}  // namespace testsupport
