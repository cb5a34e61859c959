// The ticket library of the demo: issues a user's login ticket in the form the login server
// stand-in checks (ticket_form.h), or answers as its settings script it. Its settings are the
// values of HKLM\SOFTWARE\OZCom\ZedaDivi, read at every request:
//   "Answer"      "ticket" (or missing): a ticket; "refuse": a refusal; "none": no service at all
//   "Ticket"      a ticket text to hand out as it stands, in place of a made one
//   "ReasonCode", "ReasonText", "ReasonURL"   a refusal's texts (missing ones are not given)
#include <ctime>
#include <new>
#include <string>

#include "host/registry.h"
#include "netplay/raverizid.h"
#include "ticket_form.h"

namespace {

constexpr const char* kKey = "SOFTWARE\\OZCom\\ZedaDivi";

bool Setting(const char* name, std::string& out) {
  return host::RegGetString(host::RegRoot::LocalMachine, kKey, name, out);
}

struct Authorize {
  RaveRizidAuthorize head;
  RaveRizidResult result{};
  std::string ticket, code, text, url;
};

const RaveRizidResult* Answer(RaveRizidAuthorize* handle, const char* user, const char* password,
                              const char* serviceId) {
  auto* a = reinterpret_cast<Authorize*>(handle);
  a->result = RaveRizidResult{};
  std::string answer;
  Setting("Answer", answer);
  if (answer == "refuse") {
    if (Setting("ReasonCode", a->code)) a->result.reasonCode = a->code.c_str();
    if (Setting("ReasonText", a->text)) a->result.reasonText = a->text.c_str();
    if (Setting("ReasonURL", a->url)) a->result.reasonUrl = a->url.c_str();
    return &a->result;
  }
  if (!Setting("Ticket", a->ticket)) {
    if (!user || !password || !serviceId) return &a->result;
    a->ticket = ticketform::MakeTicket(user, std::time(nullptr), serviceId,
                                       ticketform::PasswordVerifier(user, password));
  }
  a->result.succeeded = 1;
  a->result.ticket = a->ticket.c_str();
  return &a->result;
}

void Release(RaveRizidAuthorize* handle) { delete reinterpret_cast<Authorize*>(handle); }

const RaveRizidResult* ByService(RaveRizidAuthorize* a, const char* user, const char* password,
                                 const char* serviceId, const char*, const char*) {
  return Answer(a, user, password, serviceId);
}

const RaveRizidResult* BySettings(RaveRizidAuthorize* a, const char* user, const char* password,
                                  const char* serviceId) {
  return Answer(a, user, password, serviceId);
}

const RaveRizidOps kOps = {Release, ByService, BySettings};

}  // namespace

extern "C" __attribute__((visibility("default"))) RaveRizidAuthorize* RaveRizidLib_GetAuthorize(void) {
  std::string answer;
  Setting("Answer", answer);
  if (answer == "none") return nullptr;
  auto* a = new (std::nothrow) Authorize;
  if (!a) return nullptr;
  a->head.ops = &kOps;
  return &a->head;
}
