#include "online/chat.h"

#include <string>

#include "online/interim.h"

namespace {
void (*gInSimClose)() = nullptr;

// The field's text and its emptying go through the widget, so the caret and layout follow.
void EmptyField(GUI* field) { field->SetText(GString()); }
}  // namespace

void Chat_SetInSimClose(void (*close)()) { gInSimClose = close; }

void Chat_Send(int kind, const char* text, void*, void*) {
  if (kind != 0 || !text) return;
  std::string line(text);
  if (line.size() > static_cast<size_t>(kChatMaxLine)) line.resize(kChatMaxLine);
  Chat_AddLine(0, 0, "", line.c_str());
}

int Chat_InSim(GUI* widget, int32_t type, GEventParam, GEventParam) {
  if (!widget) return 0;
  switch (type) {
    case GEVENT_BEGIN:
      widget->AddHandler(GEVENT_KILLFOCUS, Chat_InSim);
      widget->AddHandler(WEVENT_ACCEPT, Chat_InSim);
      widget->AddHandler(WEVENT_CANCEL, Chat_InSim);
      return 0;
    case WEVENT_ACCEPT: {
      const char* text = widget->GetText().GetText();
      if (text && *text) Chat_Send(0, text, nullptr, nullptr);
      EmptyField(widget);
      return 1;
    }
    case GEVENT_KILLFOCUS:
    case WEVENT_CANCEL:
      EmptyField(widget);
      if (gInSimClose) gInSimClose();
      // Focus loss still reaches the field, so its edit ends as usual.
      return type == WEVENT_CANCEL ? 1 : 0;
    default: return 0;
  }
}

// Bound by name from the race's layout ("*GEVENT_BEGIN = Chat_InSim").
static GEventHook gChatInSimHook("GEditText", "GEVENT_BEGIN", GEVENT_BEGIN, "Chat_InSim", Chat_InSim);
