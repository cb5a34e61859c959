// The loader of the library's helper libraries, by kind: 0 the lobby library, 1, 2 the network
// analysis library, 3 the push library (only while 4 is loaded), 4 the update library. Each
// kind is a shared library of our own build, loaded with a use count; a name without an
// extension gets ".so", and a Windows-style ".dll" name is also looked for as ".so". Libraries
// come only from the library folder (below), by an absolute path: never from the working folder.
#pragma once
#include <string>

// The first virtual operation of the kind-0 interface: 1 when it accepts the version text.
class TQNApiInterface {
 public:
  virtual int CheckVersion(const char* version) = 0;

 protected:
  ~TQNApiInterface() = default;
};

using TQNAPI_GetInterfaceFn = TQNApiInterface* (*)();
using TQNAPI_ReleaseInterfaceFn = void (*)();
using AnalyzeInitFn = int (*)();
using AnalyzeCloseFn = int (*)();
using AnalyzeSetProtocolFn = int (*)(int protocol, int a, int b, int c, int timeout);
using AnalyzeProtocolInitFn = int (*)();
using AnalyzeLatencyFn = int (*)(const void* target, int count, void* result12);

// Entry points of the loaded kinds; null while their kind is not loaded.
struct TQNLibraryEntryPoints {
  TQNAPI_GetInterfaceFn getInterface;
  TQNAPI_ReleaseInterfaceFn releaseInterface;
  AnalyzeInitFn analyzeInit;
  AnalyzeCloseFn analyzeClose;
  void* analyzeSetInternals;
  AnalyzeSetProtocolFn analyzeSetProtocol;
  AnalyzeProtocolInitFn analyzeProtocolInit;
  void* analyzeProtocolClose;
  void* analyzeProtocolPing;
  AnalyzeLatencyFn analyzeLatency;
  void* analyzeThroughput;
  void* analyzeHops;
};
extern TQNLibraryEntryPoints gTQNEntryPoints;

// The library folder: the absolute folder that this value of the product's settings key names,
// else the install folder's "tqn" folder (host/install.h).
inline constexpr const char* kTQNLibraryKey = "SOFTWARE\\Ostrelli\\Vorrikan";
inline constexpr const char* kTQNLibraryFolderValue = "LibraryFolder";

// 1 on success, 0 on failure (kind outside 0-4, kind 3 without kind 4, no such library in the
// library folder, no library folder, a name of 128 characters or more, a name with a folder part
// or "..", or a kind-0 interface that refuses "4.5.0.0"). Refusals are logged (gNetLog).
int LoadLibraryKind(int kind, const char* fileName);
// 1 when the library was freed (or had no handle), 0 when not loaded or still used.
int UnloadLibraryKind(int kind);
int IsLibraryKindLoaded(int kind);

// Opens one of the install's shared libraries by its file name (a name without an extension gets
// ".so"; a ".dll" name is also looked for as ".so"; a name missing as spelled is looked up without
// regard to case). Only existing files named by an absolute path are opened, never what the
// working folder or a search path would find. The file
// opened goes to `opened` when given; null when none could be opened.
void* OpenHelperLibrary(const char* name, std::string* opened);

// Starts a program with a Windows-style command line (the first word naming the program is
// dropped; double quotes group words); 1 when it started, 0 for no path or a failed start.
int RunProgram(const char* programPath, const char* commandLine);
