// Chat to the race room from inside a race: the in-race chat field's handler and the sending of
// a line.
//
// Least form until the chat module is written: a line is not sent anywhere (no room channel
// exists yet); it is kept in the chat's list (online/interim.h) so that what was said can be seen.
// The chat lists, the filter, whispers and Chat_DisplayInSim are not here.
#pragma once
#include <cstdint>

#include "gui/gui.h"

// Longest line a player may send; a longer one is cut.
constexpr int kChatMaxLine = 119;

// kind 0: the text to a room channel, the current room's when channel is null (user unused).
void Chat_Send(int kind, const char* text, void* user, void* channel);

// The in-race chat field's handler, bound by name in the race's layout to the field's
// GEVENT_BEGIN. It then binds itself to the field's focus loss, accept and cancel: accept sends
// the line (cut to kChatMaxLine) and empties the field, which stays open; focus loss and cancel
// empty the field and close the chat panel.
int Chat_InSim(GUI* widget, int32_t type, GEventParam a, GEventParam b);

// The race installs how its chat panel is closed; the chat module sits below the race.
void Chat_SetInSimClose(void (*close)());
