// The stand-in login server's RSA key pair: the private half in a file of the server's own
// (PKCS #8 DER, readable only by its owner), the public half as the client's "pub.key" (the
// hexadecimal text of its X.509 SubjectPublicKeyInfo DER).
#pragma once
#include <cryptopp/rsa.h>

#include <cstdint>
#include <string>
#include <vector>

namespace logins {

// Makes a 2048-bit pair unless `privateFile` already holds a private key; writes `publicFile`
// from it either way. False with a message on stderr.
bool MakeKeyPair(const std::string& privateFile, const std::string& publicFile);
bool LoadPrivateKey(const std::string& privateFile, CryptoPP::RSA::PrivateKey& key);
// Deciphers the login request's hexadecimal key text (RSA-OAEP over SHA-1); false when it is not
// a cipher text of this key.
bool DecipherKeyText(const CryptoPP::RSA::PrivateKey& key, const std::string& hex, std::vector<uint8_t>& plain);

}  // namespace logins
