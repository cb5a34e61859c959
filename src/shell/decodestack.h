// One step of the crash report's stack trace: names the frame's code address through the symbol
// map and steps to the caller. The program keeps frame pointers, so a function that sets one up
// (push rbp ... mov rbp, rsp among its first bytes) is left through the frame-pointer chain; any
// other (a leaf, or a frame not yet made) is left through the return address on top of its stack.
// Memory is read without faulting: a broken chain ends the walk, it never crashes the report.
#pragma once
#include <cstddef>
#include <cstdint>

struct tFindMap;

struct tStackFrame {
  uintptr_t ip;  // instruction pointer
  uintptr_t fp;  // frame pointer
  uintptr_t sp;  // stack pointer
};

// Frame kinds of a function's first 12 code bytes.
enum : int { kFrameNone = 0, kFramePointer = 1 };
int DecodeStack_FrameKind(const uint8_t code[12]);

// Writes the frame's line into `line` ("ADDRESS+  OFFSET  name" with the symbol's map address,
// or "ADDRESS           <unknown>") and steps `frame` to its caller. A line that does not fit
// ends in ">" and its line end. Returns 1 while the walk goes on, 0 after its last line.
int DecodeStack_FormatFrame(const tFindMap* map, tStackFrame* frame, char* line, size_t size);

// Copies `length` bytes from `address` without faulting; false when they cannot be read.
bool DecodeStack_Read(uintptr_t address, void* out, size_t length);
