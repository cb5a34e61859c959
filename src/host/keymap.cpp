/*
 * Turns an SDL scancode into a PC key by searching one constant table from its first row to its
 * last. The table is never written after it is built, so a lookup keeps no state, needs no set-up
 * call and can run on several threads at once. SDL scancodes name key positions, not letters, so
 * the user's layout has no effect here: the key right of Tab gives 'Q' even where it types another
 * letter. Supporting a further key takes just one more row.
 */
#include "host/keymap.h"

#include <SDL.h>

namespace host {
namespace {

// A plain aggregate, so that the table can be constexpr and filled with nested braces. The member
// order here and in PcKey must match those braces: PcKey's three fields are all bytes, so a
// swapped pair would still compile.
struct Row {
  // Must be unique in the table, since the first match wins and a second row for the same key
  // would never be reached.
  SDL_Scancode sdl;
  // Neither number identifies a key alone. Return and keypad Enter share scan 0x1C and differ in
  // the extended flag, while both Shift keys share vk 0x10 and differ in scan, 0x2A against 0x36.
  PcKey key;
};

// The PC/AT keyboard in set-1 codes; E0-prefixed keys carry extended = 1.
constexpr Row kRows[] = {
    {SDL_SCANCODE_ESCAPE, {0x01, 0, 0x1B}},  {SDL_SCANCODE_1, {0x02, 0, '1'}},
    {SDL_SCANCODE_2, {0x03, 0, '2'}},        {SDL_SCANCODE_3, {0x04, 0, '3'}},
    {SDL_SCANCODE_4, {0x05, 0, '4'}},        {SDL_SCANCODE_5, {0x06, 0, '5'}},
    {SDL_SCANCODE_6, {0x07, 0, '6'}},        {SDL_SCANCODE_7, {0x08, 0, '7'}},
    {SDL_SCANCODE_8, {0x09, 0, '8'}},        {SDL_SCANCODE_9, {0x0A, 0, '9'}},
    {SDL_SCANCODE_0, {0x0B, 0, '0'}},        {SDL_SCANCODE_MINUS, {0x0C, 0, 0xBD}},
    {SDL_SCANCODE_EQUALS, {0x0D, 0, 0xBB}},  {SDL_SCANCODE_BACKSPACE, {0x0E, 0, 0x08}},
    {SDL_SCANCODE_TAB, {0x0F, 0, 0x09}},     {SDL_SCANCODE_Q, {0x10, 0, 'Q'}},
    {SDL_SCANCODE_W, {0x11, 0, 'W'}},        {SDL_SCANCODE_E, {0x12, 0, 'E'}},
    {SDL_SCANCODE_R, {0x13, 0, 'R'}},        {SDL_SCANCODE_T, {0x14, 0, 'T'}},
    {SDL_SCANCODE_Y, {0x15, 0, 'Y'}},        {SDL_SCANCODE_U, {0x16, 0, 'U'}},
    {SDL_SCANCODE_I, {0x17, 0, 'I'}},        {SDL_SCANCODE_O, {0x18, 0, 'O'}},
    {SDL_SCANCODE_P, {0x19, 0, 'P'}},        {SDL_SCANCODE_LEFTBRACKET, {0x1A, 0, 0xDB}},
    {SDL_SCANCODE_RIGHTBRACKET, {0x1B, 0, 0xDD}}, {SDL_SCANCODE_RETURN, {0x1C, 0, 0x0D}},
    {SDL_SCANCODE_LCTRL, {0x1D, 0, 0x11}},   {SDL_SCANCODE_A, {0x1E, 0, 'A'}},
    {SDL_SCANCODE_S, {0x1F, 0, 'S'}},        {SDL_SCANCODE_D, {0x20, 0, 'D'}},
    {SDL_SCANCODE_F, {0x21, 0, 'F'}},        {SDL_SCANCODE_G, {0x22, 0, 'G'}},
    {SDL_SCANCODE_H, {0x23, 0, 'H'}},        {SDL_SCANCODE_J, {0x24, 0, 'J'}},
    {SDL_SCANCODE_K, {0x25, 0, 'K'}},        {SDL_SCANCODE_L, {0x26, 0, 'L'}},
    {SDL_SCANCODE_SEMICOLON, {0x27, 0, 0xBA}}, {SDL_SCANCODE_APOSTROPHE, {0x28, 0, 0xDE}},
    {SDL_SCANCODE_GRAVE, {0x29, 0, 0xC0}},   {SDL_SCANCODE_LSHIFT, {0x2A, 0, 0x10}},
    {SDL_SCANCODE_BACKSLASH, {0x2B, 0, 0xDC}}, {SDL_SCANCODE_Z, {0x2C, 0, 'Z'}},
    {SDL_SCANCODE_X, {0x2D, 0, 'X'}},        {SDL_SCANCODE_C, {0x2E, 0, 'C'}},
    {SDL_SCANCODE_V, {0x2F, 0, 'V'}},        {SDL_SCANCODE_B, {0x30, 0, 'B'}},
    {SDL_SCANCODE_N, {0x31, 0, 'N'}},        {SDL_SCANCODE_M, {0x32, 0, 'M'}},
    {SDL_SCANCODE_COMMA, {0x33, 0, 0xBC}},   {SDL_SCANCODE_PERIOD, {0x34, 0, 0xBE}},
    {SDL_SCANCODE_SLASH, {0x35, 0, 0xBF}},   {SDL_SCANCODE_RSHIFT, {0x36, 0, 0x10}},
    {SDL_SCANCODE_KP_MULTIPLY, {0x37, 0, 0x6A}}, {SDL_SCANCODE_LALT, {0x38, 0, 0x12}},
    {SDL_SCANCODE_SPACE, {0x39, 0, 0x20}},   {SDL_SCANCODE_CAPSLOCK, {0x3A, 0, 0x14}},
    {SDL_SCANCODE_F1, {0x3B, 0, 0x70}},      {SDL_SCANCODE_F2, {0x3C, 0, 0x71}},
    {SDL_SCANCODE_F3, {0x3D, 0, 0x72}},      {SDL_SCANCODE_F4, {0x3E, 0, 0x73}},
    {SDL_SCANCODE_F5, {0x3F, 0, 0x74}},      {SDL_SCANCODE_F6, {0x40, 0, 0x75}},
    {SDL_SCANCODE_F7, {0x41, 0, 0x76}},      {SDL_SCANCODE_F8, {0x42, 0, 0x77}},
    {SDL_SCANCODE_F9, {0x43, 0, 0x78}},      {SDL_SCANCODE_F10, {0x44, 0, 0x79}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x45, 0, 0x90}}, {SDL_SCANCODE_SCROLLLOCK, {0x46, 0, 0x91}},
    {SDL_SCANCODE_KP_7, {0x47, 0, 0x67}},    {SDL_SCANCODE_KP_8, {0x48, 0, 0x68}},
    {SDL_SCANCODE_KP_9, {0x49, 0, 0x69}},    {SDL_SCANCODE_KP_MINUS, {0x4A, 0, 0x6D}},
    {SDL_SCANCODE_KP_4, {0x4B, 0, 0x64}},    {SDL_SCANCODE_KP_5, {0x4C, 0, 0x65}},
    {SDL_SCANCODE_KP_6, {0x4D, 0, 0x66}},    {SDL_SCANCODE_KP_PLUS, {0x4E, 0, 0x6B}},
    {SDL_SCANCODE_KP_1, {0x4F, 0, 0x61}},    {SDL_SCANCODE_KP_2, {0x50, 0, 0x62}},
    {SDL_SCANCODE_KP_3, {0x51, 0, 0x63}},    {SDL_SCANCODE_KP_0, {0x52, 0, 0x60}},
    {SDL_SCANCODE_KP_PERIOD, {0x53, 0, 0x6E}}, {SDL_SCANCODE_NONUSBACKSLASH, {0x56, 0, 0xE2}},
    {SDL_SCANCODE_F11, {0x57, 0, 0x7A}},     {SDL_SCANCODE_F12, {0x58, 0, 0x7B}},
    {SDL_SCANCODE_KP_ENTER, {0x1C, 1, 0x0D}}, {SDL_SCANCODE_RCTRL, {0x1D, 1, 0x11}},
    {SDL_SCANCODE_KP_DIVIDE, {0x35, 1, 0x6F}}, {SDL_SCANCODE_PRINTSCREEN, {0x37, 1, 0x2C}},
    {SDL_SCANCODE_RALT, {0x38, 1, 0x12}},    {SDL_SCANCODE_PAUSE, {0x45, 1, 0x13}},
    {SDL_SCANCODE_HOME, {0x47, 1, 0x24}},    {SDL_SCANCODE_UP, {0x48, 1, 0x26}},
    {SDL_SCANCODE_PAGEUP, {0x49, 1, 0x21}},  {SDL_SCANCODE_LEFT, {0x4B, 1, 0x25}},
    {SDL_SCANCODE_RIGHT, {0x4D, 1, 0x27}},   {SDL_SCANCODE_END, {0x4F, 1, 0x23}},
    {SDL_SCANCODE_DOWN, {0x50, 1, 0x28}},    {SDL_SCANCODE_PAGEDOWN, {0x51, 1, 0x22}},
    {SDL_SCANCODE_INSERT, {0x52, 1, 0x2D}},  {SDL_SCANCODE_DELETE, {0x53, 1, 0x2E}},
    {SDL_SCANCODE_LGUI, {0x5B, 1, 0x5B}},    {SDL_SCANCODE_RGUI, {0x5C, 1, 0x5C}},
    {SDL_SCANCODE_APPLICATION, {0x5D, 1, 0x5D}},
};

}  // namespace

// Takes no modifier or lock state, so keypad 7 gives vk 0x67 whether Num Lock is on or off.
PcKey TranslateScancode(int sdlScancode) {
  // The rows follow the set-1 codes, not SDL's numbering, so a binary search on the scancode would
  // not work.
  for (const Row& row : kRows)
    if (row.sdl == sdlScancode) return row.key;
  // Reached for unlisted keys such as F13 and for out-of-range numbers. Test scan or vk for 0 to
  // detect it, as extended is 0 for ordinary keys too.
  return {0, 0, 0};
}

}  // namespace host
