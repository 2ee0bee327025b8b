// The board's signing keys (Ed25519, libsodium) and the check of a packet against its board's key.
#pragma once
#include <string>
#include <string_view>

// Makes a new key pair: 64-byte secret key (seed and public half) and 32-byte public key.
// False when the library cannot start.
bool MakeKeyPair(std::string& secretKey, std::string& publicKey);
// The public half of a secret key.
std::string PublicKeyOf(std::string_view secretKey);
// The 64-byte detached signature of `message`.
std::string SignBytes(std::string_view message, std::string_view secretKey);
// A whole packet: its body, then the line "signature " and the body's signature in hex.
std::string SignedPacket(std::string_view body, std::string_view secretKey);
// Whether `signature` is `message` signed by the holder of `publicKey`.
bool VerifyBytes(std::string_view message, std::string_view signature, std::string_view publicKey);
// The secret key file's text (the key in hex, one line) and back; false when it is not one.
std::string SecretKeyText(std::string_view secretKey);
bool ParseSecretKeyText(std::string_view text, std::string& secretKey);
