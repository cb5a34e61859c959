/*
 * Passes formatted diagnostic text to a replaceable sink, counts message errors, and turns a
 * failed assertion into debug output plus an exception.
 */
#include "commlib/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "commlib/kassert.h"
#include "host/msgbox.h"

namespace commlib {
namespace {
std::mutex gSinkLock;
TraceSink gSink;
std::atomic<uint32_t> gMessageErrors{0};
}  // namespace

TraceSink SetTraceSink(TraceSink sink) {
  std::lock_guard<std::mutex> lock(gSinkLock);
  std::swap(gSink, sink);
  return sink;
}

void Trace(const char* format, ...) {
  std::lock_guard<std::mutex> lock(gSinkLock);
  if (!gSink) return;
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The sink runs with gSinkLock held, so it must not call Trace or SetTraceSink itself.
  gSink(buffer);
}

uint32_t MessageErrorCount() { return gMessageErrors.load(); }
void CountMessageError() { gMessageErrors.fetch_add(1); }

void DebugOut(const std::string& text) { host::DebugOutput(text); }

}  // namespace commlib

void KAssert(const char* file, int line) {
  char text[512];
  std::snprintf(text, sizeof text, "KAssert! File: %s Line: %d \n", file, line);
  // Written before the throw, so the text appears even when a caller catches the exception.
  commlib::DebugOut(text);
  throw QLAssertionException(text, file, line);
}
