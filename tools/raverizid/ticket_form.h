// The form of the demo's login tickets, shared by the ticket library stand-in that issues them
// and the login server stand-in that checks them. A ticket reads "<user>:<time>:<mac>": the time
// of issue in seconds since 1970 and, in 64 upper-case hex digits, an HMAC-SHA256 under the
// account's password verifier of "<user>:<time>:<service id>". The verifier is what the server
// keeps of a password: PBKDF2-HMAC-SHA256 of it, salted with the lower-case user name.
// (In full: "<user>:<time>:<nonce>:<mac>", the nonce 16 random hex digits so that two tickets of
// one second differ, the mac the first 128 bits of the HMAC of "<user>:<time>:<nonce>:<service id>".)
#pragma once
#include <cstdint>
#include <string>

namespace ticketform {

constexpr size_t kVerifierSize = 32;

// The password's verifier (kVerifierSize bytes).
std::string PasswordVerifier(const std::string& user, const std::string& password);
std::string MakeTicket(const std::string& user, int64_t issued, const std::string& serviceId,
                       const std::string& verifier);

struct Parsed {
  std::string user;
  int64_t issued = 0;
  std::string nonce;
  std::string mac;  // the hex digits
};
// Splits a ticket; false when it is not of the form.
bool ParseTicket(const std::string& ticket, Parsed& out);
// Whether the ticket's mac is the one the verifier gives for it and the service id.
bool CheckTicket(const Parsed& ticket, const std::string& serviceId, const std::string& verifier);
// Compares without leaking where two texts differ.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace ticketform
