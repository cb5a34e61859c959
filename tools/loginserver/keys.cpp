/*
 * Makes, loads and uses the server's RSA key. Making a pair starts with an attempt to load, so the
 * public file can be written again from a private key that is already there. Crypto++ reports
 * failures by throwing, and each function turns that into false.
 */
#include "keys.h"

#include <cryptopp/files.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace logins {

bool LoadPrivateKey(const std::string& privateFile, CryptoPP::RSA::PrivateKey& key) {
  try {
    CryptoPP::FileSource source(privateFile.c_str(), true);
    key.Load(source);
    CryptoPP::AutoSeededRandomPool pool;
    // Parsing alone does not show that the numbers form a working key; level 2 also tests the
    // factors for primality.
    return key.Validate(pool, 2);
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

bool MakeKeyPair(const std::string& privateFile, const std::string& publicFile) {
  CryptoPP::RSA::PrivateKey key;
  try {
    if (!LoadPrivateKey(privateFile, key)) {
      CryptoPP::AutoSeededRandomPool pool;
      key.GenerateRandomWithKeySize(pool, 2048);
      // The mask must be set before the sink creates the file: 0666 without the bits of 077 leaves
      // 0600.
      const mode_t old = ::umask(077);
      CryptoPP::FileSink sink(privateFile.c_str());
      key.Save(sink);
      ::umask(old);
    }
    std::string der;
    CryptoPP::StringSink derSink(der);
    CryptoPP::RSA::PublicKey(key).Save(derSink);
    std::string hex;
    CryptoPP::StringSource(der, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex)));
    std::ofstream out(publicFile, std::ios::binary | std::ios::trunc);
    out << hex << '\n';
    if (!out.flush()) throw CryptoPP::Exception(CryptoPP::Exception::IO_ERROR, "cannot write " + publicFile);
    return true;
  } catch (const CryptoPP::Exception& e) {
    std::fprintf(stderr, "loginserver: key pair: %s\n", e.what());
    return false;
  }
}

bool DecipherKeyText(const CryptoPP::RSA::PrivateKey& key, const std::string& hex, std::vector<uint8_t>& plain) {
  try {
    std::string cipher;
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(cipher)));
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key);
    if (cipher.size() != decryptor.FixedCiphertextLength()) return false;
    CryptoPP::AutoSeededRandomPool pool;
    // Decrypt may write up to the maximum, 214 bytes for a 2048-bit key (256 - 2 * 20 - 2), so the
    // buffer gets that size first and is cut to the real length afterwards.
    plain.resize(decryptor.MaxPlaintextLength(cipher.size()));
    CryptoPP::DecodingResult r = decryptor.Decrypt(pool, reinterpret_cast<const CryptoPP::byte*>(cipher.data()),
                                                   cipher.size(), plain.data());
    if (!r.isValidCoding) return false;
    plain.resize(r.messageLength);
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

}  // namespace logins
