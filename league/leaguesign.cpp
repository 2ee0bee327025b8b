// Ed25519 through libsodium. The secret key only ever lives in memory and in the 0600 key file.
#include "league/leaguesign.h"

#include <sodium.h>

namespace {

// Signing, checking and key-file text all work on raw bytes held in strings, and hex appears only
// in the packet's signature line and the key file. Functions that make or check keys and
// signatures go through this guard first, which starts libsodium once and keeps the outcome for
// the rest of the process. A failed start therefore shows up as false or an empty string from
// them, and is not retried.
bool Ready() {
  // sodium_init gives 0 on the first start, 1 when the library is already running and -1 on
  // failure, so both 0 and 1 count as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool MakeKeyPair(std::string& secretKey, std::string& publicKey) {
  if (!Ready()) return false;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  secretKey.assign(reinterpret_cast<char*>(sk), sizeof sk);
  publicKey.assign(reinterpret_cast<char*>(pk), sizeof pk);
  sodium_memzero(sk, sizeof sk);
  return true;
}

std::string PublicKeyOf(std::string_view secretKey) {
  // The length check comes first because substr would throw on a string shorter than the 32-byte
  // seed.
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES) return "";
  // The secret key holds its public half after the seed.
  return std::string(secretKey.substr(crypto_sign_SEEDBYTES));
}

std::string SignBytes(std::string_view message, std::string_view secretKey) {
  if (!Ready() || secretKey.size() != crypto_sign_SECRETKEYBYTES) return "";
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secretKey.data()));
  return std::string(reinterpret_cast<char*>(sig), sizeof sig);
}

bool VerifyBytes(std::string_view message, std::string_view signature, std::string_view publicKey) {
  // libsodium takes bare pointers for the signature and key and reads 64 and 32 bytes from them,
  // so the sizes must be checked before the call.
  if (!Ready() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

std::string SignedPacket(std::string_view body, std::string_view secretKey) {
  const std::string signature = SignBytes(body, secretKey);
  // sodium_bin2hex also writes a closing NUL: a 64-byte signature needs 129 characters, and
  // pop_back then leaves the 128 hex digits.
  std::string hex(signature.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
  hex.pop_back();
  // The signature covers the body exactly as passed, so a checker must cut the packet just before
  // this line. The body needs its own final newline for the signature to start a line.
  return std::string(body) + "signature " + hex + "\n";
}

std::string SecretKeyText(std::string_view secretKey) {
  std::string hex(secretKey.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(secretKey.data()), secretKey.size());
  hex.pop_back();
  return "voltari-league-secret-key " + hex + "\n";
}

bool ParseSecretKeyText(std::string_view text, std::string& secretKey) {
  constexpr std::string_view kWord = "voltari-league-secret-key ";
  if (!Ready() || !text.starts_with(kWord)) return false;
  text.remove_prefix(kWord.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  size_t len = 0;
  // 64 key bytes make exactly 128 digits. With no ignore set and no end pointer, sodium_hex2bin
  // fails on any character that is not hex.
  if (text.size() != 2 * sizeof sk ||
      sodium_hex2bin(sk, sizeof sk, text.data(), text.size(), nullptr, &len, nullptr) != 0 || len != sizeof sk)
    return false;
  secretKey.assign(reinterpret_cast<char*>(sk), sizeof sk);
  sodium_memzero(sk, sizeof sk);
  // The public half must be the seed's: a key file edited by hand would sign for nobody.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // This only copies the stored last 32 bytes, so the pair is derived again from the seed below to
  // have something to compare with.
  crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char*>(secretKey.data()));
  unsigned char seed[crypto_sign_SEEDBYTES];
  crypto_sign_ed25519_sk_to_seed(seed, reinterpret_cast<const unsigned char*>(secretKey.data()));
  unsigned char pk2[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk2[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk2, sk2, seed);
  sodium_memzero(seed, sizeof seed);
  sodium_memzero(sk2, sizeof sk2);
  return sodium_memcmp(pk, pk2, sizeof pk) == 0;
}
