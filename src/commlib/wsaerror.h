// Socket errors carry the Winsock numbers of the library's error texts; POSIX errno values are
// mapped onto them.
#pragma once

enum : int {
  WSAEINTR = 10004,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAENOTSOCK = 10038,
  WSAEMSGSIZE = 10040,
  WSAEOPNOTSUPP = 10045,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSANOTINITIALISED = 10093,
};

namespace commlib {
// The Winsock number for an errno value; unknown values map to themselves.
int WsaFromErrno(int err);
// The library's text for a Winsock error number ("Send Error: Type unknown" for others).
const char* WsaErrorText(int wsaError);
}  // namespace commlib
