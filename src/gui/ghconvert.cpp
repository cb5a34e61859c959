#include "gui/ghconvert.h"

#include "gui/gui.h"
#include "netplay/tqnlog.h"

void ConvertHtmlPage(const char* /*data*/, int32_t length, GUI* target) {
  NetLogLine("HTML page of ", length, " bytes not built for widget ", target ? target->mID : 0u,
             ": this client does not build HTML pages yet");
}
