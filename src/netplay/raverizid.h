/* The ticket service library's C interface: the library that hands the login its authentication
 * ticket. It is a shared library of its own (tools/raverizid builds ours), loaded by path when the
 * login interface is created. All texts are NUL-terminated 8-bit strings.
 *
 * The library exports one function, RaveRizidLib_GetAuthorize, which returns an authorize
 * handle (or null when it cannot serve). The handle starts with the library's table of
 * operations; a ticket request answers with a result record that belongs to the handle and stays
 * valid until the handle is released. */
#ifndef CALDREVO_NETPLAY_RAVERIZID_H
#define CALDREVO_NETPLAY_RAVERIZID_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RaveRizidAuthorize RaveRizidAuthorize;

/* What a ticket request gives. Texts the library has none of are null. */
typedef struct RaveRizidResult {
  int succeeded;          /* non-zero: `ticket` holds the ticket */
  const char* reasonCode; /* a refusal's code */
  const char* reasonText; /* a refusal's text for the user */
  const char* reasonUrl;  /* where the user can read more about the refusal */
  const char* ticket;
} RaveRizidResult;

typedef struct RaveRizidOps {
  /* Ends the handle and every result it gave. */
  void (*release)(RaveRizidAuthorize* authorize);
  /* A ticket from the named base service at the named server. */
  const RaveRizidResult* (*ticketByService)(RaveRizidAuthorize* authorize, const char* user, const char* password,
                                            const char* serviceId, const char* baseService, const char* server);
  /* A ticket from the service the library's own settings name. */
  const RaveRizidResult* (*ticketBySettings)(RaveRizidAuthorize* authorize, const char* user, const char* password,
                                             const char* serviceId);
} RaveRizidOps;

struct RaveRizidAuthorize {
  const RaveRizidOps* ops;
};

typedef RaveRizidAuthorize* (*RaveRizidGetAuthorizeFn)(void);
#define RAVERIZID_GET_AUTHORIZE "RaveRizidLib_GetAuthorize"

#ifdef __cplusplus
}
#endif

#endif
