// The main window's message table, key buffer, key-down table and key translation.
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/keymap.h"
#include "platform/graph.h"
#include "platform/key.h"

namespace {

// Drives the window's message table and keyboard path by passing messages straight to
// GRAPH_dispatch, then reads the effects back through GRAPH_getkey, GRAPH_peekkey and KEY_isdown.
// The handlers, the key buffer and the key-down table are shared by the whole program, so the
// first two tests undo what they change: added handlers are removed, and the buffer is set back to
// 32 and flushed. Key translation is checked on its own, as plain lookups.
int Handled(tGraphContext*, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  *result = 7;
  return 1;
}

// Packs the fields as a Windows key message does: repeat count in bits 0-15, scan code from bit
// 16, extended flag in bit 24. KeyLParam(0x48, 3, 1) gives 0x01480003. Nothing is masked, so a
// repeat above 0xFFFF would spill into the scan code.
intptr_t KeyLParam(int scan, int repeat, int extended = 0) {
  return static_cast<intptr_t>(static_cast<uint32_t>(repeat) | (static_cast<uint32_t>(scan) << 16) |
                               (static_cast<uint32_t>(extended) << 24));
}

TEST(MessageTable, HoldsAtMost128SortedEntries) {
  GRAPH_dispatch(0, 0, 0, nullptr);  // builds the first table
  int added = 0;
  // The loop ends only when the table refuses an entry. The entries added are counted rather than
  // assumed to be 128, because the table already holds built-in handlers.
  for (uint32_t m = 0x8000; GRAPH_addmsghandler(m, Handled); ++m) ++added;
  EXPECT_GT(added, 50);
  EXPECT_EQ(GRAPH_addmsghandler(0x9999, Handled), 0);  // the 129th
  EXPECT_EQ(GRAPH_addmsghandler(0x8000, nullptr), 1);  // removing keeps the rest found
  EXPECT_EQ(GRAPH_getmsghandler(0x8000), nullptr);
  EXPECT_EQ(GRAPH_getmsghandler(0x8001), Handled);
  EXPECT_EQ(GRAPH_getmsghandler(0x8000 + added - 1), Handled);
  intptr_t result = 0;
  EXPECT_EQ(GRAPH_dispatch(0x8001, 0, 0, &result), 1);
  EXPECT_EQ(result, 7);
  for (uint32_t m = 0x8000; m < 0x8000u + added; ++m) GRAPH_addmsghandler(m, nullptr);
  // The built-in key-down handler must survive both the filling and the removals, as the next test
  // depends on it.
  EXPECT_EQ(GRAPH_getmsghandler(host::kWmKeyDown) != nullptr, true);
}

TEST(KeyBuffer, RepeatsCodesCharactersAndDrops) {
  GRAPH_setkeybuffer(32);
  // Up held with a repeat count of 3: three entries 0x4800.
  GRAPH_dispatch(host::kWmKeyDown, host::kVkUp, KeyLParam(0x48, 3, 1), nullptr);
  EXPECT_TRUE(KEY_isdown(0x48));
  // An entry holds the key code in its low half and the scan code above it, here 0x00484800; the
  // extended flag is not part of it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GRAPH_getkey(), 0x4800u | (0x48u << 16));
  EXPECT_EQ(GRAPH_getkey(), 0u);
  // A key without a code is left to its character.
  EXPECT_EQ(GRAPH_dispatch(host::kWmKeyDown, 'A', KeyLParam(0x1E, 1), nullptr), 0);
  GRAPH_dispatch(host::kWmChar, 'a', KeyLParam(0x1E, 1), nullptr);
  EXPECT_EQ(GRAPH_peekkey(), 'a' | (0x1Eu << 16));
  EXPECT_EQ(GRAPH_getkey(), 'a' | (0x1Eu << 16));
  // Either Shift up clears both.
  GRAPH_dispatch(host::kWmKeyDown, host::kVkShift, KeyLParam(0x2A, 1), nullptr);
  GRAPH_dispatch(host::kWmKeyDown, host::kVkShift, KeyLParam(0x36, 1), nullptr);
  GRAPH_dispatch(host::kWmKeyUp, host::kVkShift, KeyLParam(0x36, 1), nullptr);
  EXPECT_FALSE(KEY_isdown(0x2A));
  EXPECT_FALSE(KEY_isdown(200));
  // A full buffer drops its oldest entry.
  GRAPH_setkeybuffer(2);
  for (int c : {'x', 'y', 'z'}) GRAPH_dispatch(host::kWmChar, static_cast<uintptr_t>(c), KeyLParam(0, 1), nullptr);
  // The mask strips the scan code. With room for two, 'z' pushed out 'x', so 'y' is now the
  // oldest.
  EXPECT_EQ(GRAPH_getkey() & 0xFFFF, static_cast<uint32_t>('y'));
  KEY_flush();
  EXPECT_EQ(GRAPH_getkey(), 0u);
  GRAPH_setkeybuffer(32);
  // Deactivation clears the key-down table.
  GRAPH_dispatch(host::kWmKeyDown, host::kVkUp, KeyLParam(0x48, 1, 1), nullptr);
  GRAPH_dispatch(host::kWmActivate, 0, 0, nullptr);
  EXPECT_FALSE(KEY_isdown(0x48));
  // Deactivation is only expected to clear the key-down table, so the Up press may still be
  // queued.
  KEY_flush();
}

TEST(KeyTranslation, KeyCodesAndScanCodes) {
  struct Case {
    uint32_t vk, code;
  };
  const Case codes[] = {{0x21, 0x4900}, {0x69, 0x4900}, {0x22, 0x5100}, {0x63, 0x5100}, {0x23, 0x4F00},
                        {0x24, 0x4700}, {0x25, 0x4B00}, {0x26, 0x4800}, {0x27, 0x4D00}, {0x28, 0x5000},
                        {0x2D, 0x5200}, {0x60, 0x5200}, {0x2E, 0x5300}, {0x65, 0x4C00}, {0x70, 0x3B00},
                        {0x79, 0x4400}, {0x7A, 0x8700}, {0x7B, 0x8800}, {'A', 0},       {0x0D, 0}};
  for (const Case& c : codes) EXPECT_EQ(GRAPH_keycode(c.vk), c.code) << std::hex << c.vk;
  struct Scan {
    SDL_Scancode sdl;
    uint8_t scan, extended, vk;
  };
  // The extended flag tells apart keys that share a scan code: Return and keypad Enter are both
  // 0x1C. A key with no PC equivalent gives zero in all three fields.
  const Scan scans[] = {{SDL_SCANCODE_ESCAPE, 0x01, 0, 0x1B}, {SDL_SCANCODE_A, 0x1E, 0, 'A'},
                        {SDL_SCANCODE_RETURN, 0x1C, 0, 0x0D}, {SDL_SCANCODE_KP_ENTER, 0x1C, 1, 0x0D},
                        {SDL_SCANCODE_UP, 0x48, 1, 0x26},     {SDL_SCANCODE_KP_8, 0x48, 0, 0x68},
                        {SDL_SCANCODE_RCTRL, 0x1D, 1, 0x11},  {SDL_SCANCODE_F12, 0x58, 0, 0x7B},
                        {SDL_SCANCODE_LGUI, 0x5B, 1, 0x5B},   {SDL_SCANCODE_AUDIOPLAY, 0, 0, 0}};
  for (const Scan& s : scans) {
    host::PcKey k = host::TranslateScancode(s.sdl);
    EXPECT_EQ(k.scan, s.scan) << s.sdl;
    EXPECT_EQ(k.extended, s.extended) << s.sdl;
    EXPECT_EQ(k.vk, s.vk) << s.sdl;
  }
}

}  // namespace
