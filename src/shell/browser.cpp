// Opening a web address: in the user's browser through the host's opener, or in a running browser
// through a request item, which nothing here can take (there is no DDE).
#include "shell/browser.h"

#include <cstdio>

#include "host/process.h"

int Browser_Open(const char* url) { return url && host::OpenUrl(url) ? 1 : 0; }

int IPC_Init() { return 0; }
void IPC_Shutdown() {}

void IPC_BuildItem(const char* url, char* item, size_t size) {
  if (!size) return;
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) item[n++] = c;
  };
  put('"');
  for (const char* p = url ? url : ""; *p; ++p) {
    if (*p == '"') put('\\');
    put(*p);
  }
  put('"');
  for (const char* p = ",,0xFFFFFFFF,0,,,NETREPORT"; *p; ++p) put(*p);
  item[n] = 0;
}

// The request a running browser would be sent; with no request service here, none answers.
int IPC_OpenURL(const char* url, int) {
  char item[1100];
  IPC_BuildItem(url, item, sizeof item);
  return 0;
}
