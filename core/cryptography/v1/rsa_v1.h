#pragma once

#include <string>
#include <string_view>

// The first-generation public-key operations, computed in-process with OpenSSL. Public keys are
// the base64 of a DER SubjectPublicKeyInfo, private keys the base64 of a DER PKCS#8
// PrivateKeyInfo (RSA). Failures throw CryptoV1Error with a text that names no key material.
namespace lockwren::v1 {

// RSAES-OAEP with SHA-256 (MGF1 with SHA-256, no label) of the UTF-8 message; base64 ciphertext.
std::string encryptToStringWithPublicKey(std::string_view message, std::string_view publicKeyBase64);
// The UTF-8 text of an RSAES-OAEP-SHA256 ciphertext given in base64.
std::string decryptStringWithPrivateKey(std::string_view ciphertextBase64, std::string_view privateKeyBase64);
// RSASSA-PSS with SHA-256 (salt of the digest's length) over the decoded challenge bytes; base64.
std::string signChallenge(std::string_view challengeBase64, std::string_view privateKeyBase64);
// The modulus size in bits of an RSA public key (base64 DER SubjectPublicKeyInfo); CryptoV1Error
// for anything else.
int rsaPublicKeyBits(std::string_view publicKeyBase64);

} // namespace lockwren::v1
