/*
 * Turns a POSIX errno into a Winsock number, and a Winsock number into message text. The two steps
 * chain: an errno goes through WsaFromErrno first, because WsaErrorText knows only the Winsock
 * numbers. For example, ECONNREFUSED becomes 10061, which reads as a rejected connection request.
 */
#include "commlib/wsaerror.h"

#include <cerrno>

namespace commlib {

int WsaFromErrno(int err) {
  switch (err) {
    case EINTR: return WSAEINTR;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    // Winsock has one number for running out of descriptors, so the process limit and the
    // system-wide limit both end up here.
    case EMFILE: case ENFILE: return WSAEMFILE;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a second label for it would not
    // compile there.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: case EALREADY: return WSAEINPROGRESS;
    case EBADF: case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: case EHOSTUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    // Writing after the peer has closed can give EPIPE, which thus reads as 10058, a socket that
    // has been shut down.
    case ESHUTDOWN: case EPIPE: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    default: return err;
  }
}

const char* WsaErrorText(int e) {
  switch (e) {
    case 10004: return "Blocking Operation Canceled";
    case 10013: return "Invalid attempt to broadcast";
    case 10014: return "Invalid buffer/pointer address";
    case 10022: return "Invalid Parameter Value";
    case 10024: return "No more file descriptors available";
    case 10035: return "This request would block a non-blocking socket";
    case 10036: return "Blocking Operation in progress";
    case 10038: return "Invalid Socket - may be closed";
    case 10040: return "Send Error: Invalid message size";
    case 10045: return "Function Not Supported";
    case 10047: return "The requested connection type cannot be used";
    case 10048: return "Address already in use";
    case 10049: return "The specified address is not available";
    case 10050: case 10054: case 10093: case 10052: return "";
    case 10051: return "The network can't be reached from this host at this time";
    case 10053: return "Connection has been terminated by timeout or failure";
    case 10055: return "Buffer Deadlock\n";
    case 10056: return "Connect error: The socket is already connected";
    case 10057: return "Socket closed or not connected";
    case 10058: return "Socket has been shut down";
    case 10060: return "Timeout during connect.  Invalid URL?  Invalid TCP Setup?";
    case 10061: return "Connection Error: The connection request was rejected";
    // Also reached by an errno that WsaFromErrno passed through unchanged, since Linux errno
    // values are far below 10000.
    default: return "Send Error: Type unknown";
  }
}

}  // namespace commlib
