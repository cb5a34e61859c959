// The build folder and the source folder of the tree the tests were built from, absolute.
// Only paths.cpp is compiled with them on its command line, once for all test programs: every
// other test object stays free of the clone's folder, so that a clone elsewhere (CI's) still finds
// it in the compiler cache.
#pragma once
#include <string>

namespace testsupport {

const std::string& BuildDir();
const std::string& SourceDir();

// A path given below the build folder (a target's file, see caldrevo_test_file) or the source
// folder, made absolute.
inline std::string InBuild(const char* relative) { return BuildDir() + "/" + relative; }
inline std::string InSource(const char* relative) { return SourceDir() + "/" + relative; }

}  // namespace testsupport
