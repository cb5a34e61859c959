// Opening a web address in the user's browser, and the request a running browser would be sent.
#pragma once
#include <cstddef>

// Opens an http or https address in the user's browser; never a path, another scheme or a
// shell. 1 when the browser was started.
int Browser_Open(const char* url);
// No running browser takes requests here: 0.
int IPC_Init();
void IPC_Shutdown();
int IPC_OpenURL(const char* url, int browserKind);
// The request item a browser would be sent for the address: quoted, inner quotes escaped.
void IPC_BuildItem(const char* url, char* item, size_t size);
