#include "shell/decodestack.h"

#include "host/system.h"
#include "shell/amf.h"
#include "shell/crashtext.h"
#include "shell/findmap.h"

#include <fcntl.h>
#include <unistd.h>

AMF_MODULE();

bool DecodeStack_Read(uintptr_t address, void* out, size_t length) {
  // The kernel copies through a pipe and answers EFAULT for memory that is not there, where a
  // plain read would fault inside the crash handler.
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
  bool ok = ::write(pipe[1], reinterpret_cast<const void*>(address), length) == static_cast<ssize_t>(length) &&
            ::read(pipe[0], out, length) == static_cast<ssize_t>(length);
  ::close(pipe[0]);
  ::close(pipe[1]);
  return ok;
}

int DecodeStack_FrameKind(const uint8_t code[12]) {
  // push rbp, then mov rbp, rsp, possibly with other instructions scheduled between them or a
  // short early-out test before them.
  for (int push = 0; push < 12; ++push) {
    if (code[push] != 0x55) continue;
    for (int mov = push + 1; mov + 3 <= 12; ++mov)
      if (code[mov] == 0x48 && code[mov + 1] == 0x89 && code[mov + 2] == 0xE5) return kFramePointer;
  }
  return kFrameNone;
}

int DecodeStack_FormatFrame(const tFindMap* map, tStackFrame* frame, char* line, size_t size) {
  CrashText text(line, size);
  tMapSymbol symbol;
  int kind = kFrameNone;
  bool last = false;
  const uintptr_t debugBreak = reinterpret_cast<uintptr_t>(&host::DebugBreak) + 1;
  if (FindMap_Lookup(map, frame->ip, &symbol)) {
    text.Hex(symbol.mapAddress, 8);
    text.Put("+");
    text.HexRight(frame->ip - symbol.address, 8);
    text.Put("  ");
    text.Put(symbol.name, symbol.nameLength);
    text.Put("\n");
    uint8_t code[12];
    if (DecodeStack_Read(symbol.address, code, sizeof code)) kind = DecodeStack_FrameKind(code);
  } else {
    text.Hex(frame->ip, 8);
    text.Put(" ");
    text.Blanks(8);
    text.Put("  ");
    if (frame->ip == debugBreak) {
      text.Put("DebugBreak()\n");
    } else {
      text.Put("<unknown>\n");
      last = true;
    }
  }
  text.MarkCut();
  if (last) return 0;

  uintptr_t words[2];
  if (kind == kFramePointer) {
    // The frame holds the caller's frame pointer and, above it, the return address. Frames lie
    // above the stack pointer: a chain that points below it is broken.
    if (frame->fp < frame->sp) return 0;
    if (!DecodeStack_Read(frame->fp, words, sizeof words)) return 0;
    frame->sp = frame->fp + sizeof words;
    frame->fp = words[0];
  } else {
    if (!DecodeStack_Read(frame->sp, words, sizeof words[0])) return 0;
    words[1] = words[0];
    frame->sp += sizeof words[0];
  }
  frame->ip = words[1];
  return frame->ip ? 1 : 0;
}
