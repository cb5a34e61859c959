// The library's diagnostic trace. Texts are formatted into a bounded buffer and handed to the
// sink; the client installs none, so they vanish. Tests install one to see them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace commlib {

using TraceSink = std::function<void(const std::string&)>;

// Replaces the sink (an empty function silences the trace); returns the previous one.
TraceSink SetTraceSink(TraceSink sink);
// printf-style, truncated to 255 characters.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Process-wide count of message handling errors (bad alloc types and the like).
uint32_t MessageErrorCount();
void CountMessageError();

}  // namespace commlib
