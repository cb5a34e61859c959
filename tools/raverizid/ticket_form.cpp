/*
 * Issues and checks login tickets whose mac is keyed by a verifier derived from the password.
 * MakeTicket and CheckTicket each build the same head text, append the service id and pass it to
 * Mac, so a change to one must be made in the other. A received ticket goes through ParseTicket
 * first, and its Parsed fields then feed CheckTicket. The service id is covered by the mac but
 * does not appear in the ticket, so the checker must supply it.
 */
#include "ticket_form.h"

#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ticketform {
namespace {

constexpr unsigned kIterations = 4096;
constexpr size_t kNonceDigits = 16;
constexpr size_t kMacDigits = 32;

bool HexDigits(const std::string& s, size_t n) {
  return s.size() == n &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Mac(const std::string& message, const std::string& verifier) {
  CryptoPP::HMAC<CryptoPP::SHA256> hmac(reinterpret_cast<const CryptoPP::byte*>(verifier.data()), verifier.size());
  std::string hex;
  CryptoPP::StringSource(message, true,
                         new CryptoPP::HashFilter(hmac, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex))));
  return hex.substr(0, kMacDigits);
}

}  // namespace

std::string PasswordVerifier(const std::string& user, const std::string& password) {
  // The name is lower-cased, so "Bob" and "BOB" share a verifier; changing the salt, iteration
  // count or size invalidates verifiers already stored.
  const std::string salt = "caldrevo-login:" + Lower(user);
  std::string out(kVerifierSize, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
  kdf.DeriveKey(reinterpret_cast<CryptoPP::byte*>(out.data()), out.size(), 0,
                reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(), kIterations);
  return out;
}

std::string MakeTicket(const std::string& user, int64_t issued, const std::string& serviceId,
                       const std::string& verifier) {
  // Each byte becomes two hex digits, so 8 random bytes give the 16 that ParseTicket demands.
  CryptoPP::byte random[kNonceDigits / 2];
  CryptoPP::AutoSeededRandomPool().GenerateBlock(random, sizeof random);
  std::string nonce;
  CryptoPP::StringSource(random, sizeof random, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(nonce)));
  const std::string head = user + ":" + std::to_string(issued) + ":" + nonce;
  return head + ":" + Mac(head + ":" + serviceId, verifier);
}

bool ParseTicket(const std::string& ticket, Parsed& out) {
  // From the right: the user name may hold colons.
  std::string rest = ticket;
  std::string parts[3];
  // "a:b:100:N:M" yields M, N, then 100, leaving "a:b" as the user; a colon at position 0 would
  // leave an empty user and is refused.
  for (std::string& part : parts) {
    const size_t at = rest.rfind(':');
    if (at == std::string::npos || at == 0) return false;
    part = rest.substr(at + 1);
    rest.resize(at);
  }
  const std::string& time = parts[2];
  // Eighteen digits stay below the int64_t maximum, so strtoll cannot overflow.
  if (time.empty() || time.size() > 18 ||
      !std::all_of(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out.user = rest;
  out.issued = std::strtoll(time.c_str(), nullptr, 10);
  out.nonce = parts[1];
  out.mac = parts[0];
  // `out` is already filled here, even when the result is false.
  return HexDigits(out.nonce, kNonceDigits) && HexDigits(out.mac, kMacDigits);
}

bool CheckTicket(const Parsed& ticket, const std::string& serviceId, const std::string& verifier) {
  const std::string head = ticket.user + ":" + std::to_string(ticket.issued) + ":" + ticket.nonce;
  // Mac gives upper-case hex, so a lower-case mac parses but does not match.
  return SameSecret(Mac(head + ":" + serviceId, verifier), ticket.mac);
}

bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(a.data()),
                                   reinterpret_cast<const CryptoPP::byte*>(b.data()), a.size());
}

}  // namespace ticketform
