/*
 * Carries out the Windows Runtime calls with OpenSSL and reads JSON with Qt, turning the failures
 * it detects into HResultError. OpenAlgorithm accepts only the names its provider knows; the
 * provider then builds a CryptographicKey whose Impl records a kind and, for RSA, whether it
 * signs. CryptographicEngine reads those two to choose the operation and refuses a key made for
 * another one, so a key's purpose is fixed at creation. MACs take a separate path:
 * CryptographicHash gathers the input and computes the HMAC at the end.
 */
#include "platform/windows_api/cryptography.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace lockwren::winapi {

namespace {

[[noreturn]] void invalidArgument()
{
    throw HResultError(E_INVALIDARG, "The parameter is incorrect.\r\n");
}
[[noreturn]] void badData()
{
    throw HResultError(static_cast<HRESULT>(0x80090005u), "Bad Data.\r\n");
}

using PKeyPtr = std::shared_ptr<EVP_PKEY>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Compares whole UTF-16 units, so characters outside ASCII are refused before
// DecodeFromBase64String narrows the text to char.
bool isBase64Char(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

} // namespace

// The kind decides which field is filled: AES and PBKDF2 keys keep raw bytes in material, RSA keys
// keep an OpenSSL key in pkey. The signing flag matters for the RSA kinds only.
struct CryptographicKey::Impl {
    enum class Kind { Aes, Pbkdf2Secret, RsaPublic, RsaKeyPair } kind;
    bool signing = false;
    IBuffer material;
    PKeyPtr pkey;
};

// Checks the whole text before decoding, because EVP_DecodeBlock tolerates whitespace at the ends
// and does not report how much of its output is padding. Empty text gives an empty buffer.
IBuffer CryptographicBuffer::DecodeFromBase64String(const std::u16string& text)
{
    if (text.size() % 4 != 0) invalidArgument();
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'=') {
            // Padding may stand only in the last two places: in a text of 8 characters, at index 6
            // or 7. The branch below refuses a character that follows it, as in "TW=E".
            if (i + 2 < text.size()) invalidArgument();
            ++padding;
        } else if (!isBase64Char(c) || padding > 0) {
            invalidArgument();
        }
    }
    if (padding > 2) invalidArgument();
    if (text.empty()) return {};
    const std::string ascii(text.begin(), text.end());
    // EVP_DecodeBlock writes 3 bytes for each 4 characters, padding included, so the full size is
    // needed until the resize below.
    IBuffer bytes(ascii.size() / 4 * 3);
    const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(ascii.data()),
                                        static_cast<int>(ascii.size()));
    if (written < 0) invalidArgument();
    // The decoder counts padding as zero bytes: "TWE=" yields 3 bytes, and taking off 1 leaves the
    // 2 bytes of "Ma".
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

std::u16string CryptographicBuffer::EncodeToBase64String(const IBuffer& bytes)
{
    // Four characters for each started group of 3 bytes, plus one for the NUL that EVP_EncodeBlock
    // appends: 4 input bytes need 4 * 2 + 1 = 9. The returned count leaves the NUL out.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    return std::u16string(text.begin(), text.begin() + written);
}

IBuffer CryptographicBuffer::GenerateRandom(std::uint32_t count)
{
    IBuffer bytes(count);
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
        throw HResultError(E_FAIL, "Unspecified error\r\n");
    return bytes;
}

// CRYPTO_memcmp takes a time that depends on the length and not on the contents, so it does not
// reveal where two buffers first differ. Keep it when comparing MACs; memcmp or == may stop at the
// first difference.
bool CryptographicBuffer::Compare(const IBuffer& a, const IBuffer& b)
{
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

IBuffer CryptographicBuffer::ConvertStringToBinary(const std::u16string& text, BinaryStringEncoding)
{
    const auto utf8 = utf16ToUtf8(text);
    return IBuffer(utf8.begin(), utf8.end());
}

std::u16string CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding, const IBuffer& bytes)
{
    const auto text =
        QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // fromUtf8 replaces malformed bytes instead of failing, so the text is encoded again and
    // compared with the input. A lone byte 0xFF, for example, comes back as EF BF BD and is
    // refused.
    if (text.toUtf8() !=
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())))
        throw HResultError(
            static_cast<HRESULT>(0x80070459u),
            "No mapping for the Unicode character exists in the target multi-byte code page.\r\n");
    // The explicit length keeps NUL characters inside the text.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

SymmetricKeyAlgorithmProvider SymmetricKeyAlgorithmProvider::OpenAlgorithm(const std::u16string& name)
{
    if (name != SymmetricAlgorithmNames::AesCbcPkcs7()) invalidArgument();
    return {};
}

CryptographicKey SymmetricKeyAlgorithmProvider::CreateSymmetricKey(const IBuffer& keyMaterial) const
{
    // aesCbc picks the AES variant from this size and treats whatever is not 16 or 24 as 32, so a
    // shorter key let through here would be read past its end.
    if (keyMaterial.size() != 16 && keyMaterial.size() != 24 && keyMaterial.size() != 32) invalidArgument();
    return CryptographicKey(std::make_shared<const CryptographicKey::Impl>(
        CryptographicKey::Impl{CryptographicKey::Impl::Kind::Aes, false, keyMaterial, nullptr}));
}

// Computes the HMAC over all appended data at once, then drops the data but keeps the key, so the
// same object can take the next message. If the computation fails, the data stays.
IBuffer CryptographicHash::GetValueAndReset()
{
    // Room for the largest digest; the resize cuts it to the 32 bytes of HMAC-SHA256.
    IBuffer mac(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), data_.data(), data_.size(),
              mac.data(), &length))
        throw HResultError(E_FAIL, "Unspecified error\r\n");
    mac.resize(length);
    data_.clear();
    return mac;
}

MacAlgorithmProvider MacAlgorithmProvider::OpenAlgorithm(const std::u16string& name)
{
    if (name != MacAlgorithmNames::HmacSha256()) invalidArgument();
    return {};
}

CryptographicHash MacAlgorithmProvider::CreateHash(const IBuffer& keyMaterial) const
{
    if (keyMaterial.empty()) invalidArgument();
    return CryptographicHash(keyMaterial);
}

// Stores both values unchecked; DeriveKeyMaterial tests the iteration count when it uses them.
KeyDerivationParameters KeyDerivationParameters::BuildForPbkdf2(const IBuffer& salt,
                                                                std::uint32_t iterationCount)
{
    KeyDerivationParameters parameters;
    parameters.salt_ = salt;
    parameters.iterations_ = iterationCount;
    return parameters;
}

KeyDerivationAlgorithmProvider KeyDerivationAlgorithmProvider::OpenAlgorithm(const std::u16string& name)
{
    if (name != KeyDerivationAlgorithmNames::Pbkdf2Sha512()) invalidArgument();
    return {};
}

// Accepts a secret of any length, even an empty one, and does no derivation yet.
CryptographicKey KeyDerivationAlgorithmProvider::CreateKey(const IBuffer& secret) const
{
    return CryptographicKey(std::make_shared<const CryptographicKey::Impl>(
        CryptographicKey::Impl{CryptographicKey::Impl::Kind::Pbkdf2Secret, false, secret, nullptr}));
}

// The name's only effect is the signing flag, which passes to the keys imported through the
// provider: OAEP keys encrypt and decrypt, PSS keys sign.
AsymmetricKeyAlgorithmProvider AsymmetricKeyAlgorithmProvider::OpenAlgorithm(const std::u16string& name)
{
    if (name == AsymmetricAlgorithmNames::RsaOaepSha256()) return AsymmetricKeyAlgorithmProvider(false);
    if (name == AsymmetricAlgorithmNames::RsaSignPssSha256()) return AsymmetricKeyAlgorithmProvider(true);
    invalidArgument();
}

namespace {

[[noreturn]] void badKey()
{
    throw HResultError(static_cast<HRESULT>(0x80090003u), "Bad Key.\r\n");
}

// Last step of both imports. It takes over pkey, treats null as a failed import, and refuses other
// key types, among them keys marked as RSASSA-PSS, which have an id of their own.
CryptographicKey rsaKey(EVP_PKEY* pkey, CryptographicKey::Impl::Kind kind, bool signing)
{
    if (!pkey) badKey();
    // Owned before the type check, so that the throw from badKey also frees the key.
    PKeyPtr owned(pkey, EVP_PKEY_free);
    if (EVP_PKEY_base_id(pkey) != EVP_PKEY_RSA) badKey();
    return CryptographicKey(std::make_shared<const CryptographicKey::Impl>(
        CryptographicKey::Impl{kind, signing, {}, std::move(owned)}));
}

} // namespace

CryptographicKey AsymmetricKeyAlgorithmProvider::ImportPublicKey(const IBuffer& blob) const
{
    if (blob.empty()) invalidArgument();
    const unsigned char* cursor = blob.data();
    EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(blob.size()));
    // d2i_PUBKEY moves the cursor past the structure it read, so a cursor short of the end means
    // trailing bytes. The key is freed here because rsaKey has not taken it over yet.
    if (pkey && cursor != blob.data() + blob.size()) {
        EVP_PKEY_free(pkey);
        badKey();
    }
    return rsaKey(pkey, CryptographicKey::Impl::Kind::RsaPublic, signing_);
}

CryptographicKey AsymmetricKeyAlgorithmProvider::ImportKeyPair(const IBuffer& blob) const
{
    if (blob.empty()) invalidArgument();
    const unsigned char* cursor = blob.data();
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(blob.size()));
    if (!info) badKey();
    // With trailing bytes pkey stays null, so info is freed first on both paths and rsaKey then
    // raises the error.
    const bool whole = cursor == blob.data() + blob.size();
    EVP_PKEY* pkey = whole ? EVP_PKCS82PKEY(info) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(info);
    return rsaKey(pkey, CryptographicKey::Impl::Kind::RsaKeyPair, signing_);
}

namespace {

IBuffer aesCbc(const IBuffer& key, const IBuffer& data, const std::optional<IBuffer>& iv, bool encrypt)
{
    // CBC needs an IV of one AES block, 16 bytes, in both directions.
    if (!iv || iv->size() != 16) invalidArgument();
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                               : key.size() == 24 ? EVP_aes_192_cbc()
                                                  : EVP_aes_256_cbc();
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context ||
        EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv->data(), encrypt ? 1 : 0) != 1)
        throw HResultError(E_FAIL, "Unspecified error\r\n");
    // CBC ciphertext consists of whole 16-byte blocks, so other lengths are refused with a message
    // of their own. Empty input passes this test and fails in EVP_CipherFinal_ex instead.
    if (!encrypt && data.size() % 16 != 0)
        throw HResultError(static_cast<HRESULT>(0x80090005u),
                           "The supplied user buffer is not valid for the requested operation.\r\n");
    // Padding adds 1 to 16 bytes when encrypting: 20 bytes become 32, and 32 become 48. One spare
    // block therefore suffices, and the resize drops what was not used.
    IBuffer out(data.size() + 16);
    int written = 0, last = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) !=
        1)
        badData();
    // Writes the last padded block when encrypting; when decrypting, checks and strips the
    // padding. Success tells only that the padding was well formed, not that the key or data was
    // right.
    if (EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1) badData();
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

IBuffer rsaOaep(const EVP_PKEY* pkey, const IBuffer& data, bool encrypt)
{
    PKeyContext context(EVP_PKEY_CTX_new(const_cast<EVP_PKEY*>(pkey), nullptr), EVP_PKEY_CTX_free);
    if (!context) badKey();
    const int init = encrypt ? EVP_PKEY_encrypt_init(context.get()) : EVP_PKEY_decrypt_init(context.get());
    // Both digests are set explicitly because OpenSSL's OAEP default is SHA-1; data encrypted with
    // other digests would not decrypt. The init call must come first, since it fixes the operation
    // that these settings apply to.
    if (init != 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) != 1)
        badKey();
    std::size_t length = 0;
    // Runs twice: with a null output it only stores the needed size in length, then it does the
    // work and stores the size actually written.
    const auto run = [&](unsigned char* out) {
        return encrypt ? EVP_PKEY_encrypt(context.get(), out, &length, data.data(), data.size())
                       : EVP_PKEY_decrypt(context.get(), out, &length, data.data(), data.size());
    };
    if (run(nullptr) != 1) invalidArgument();
    IBuffer out(length);
    // Encryption fails here when, for instance, the data is too long for the key: with a 2048-bit
    // key, OAEP with SHA-256 takes at most 256 - 2 * 32 - 2 = 190 bytes.
    if (run(out.data()) != 1) {
        if (encrypt) invalidArgument();
        throw HResultError(static_cast<HRESULT>(0x80090005u), "The parameter is incorrect.\r\n");
    }
    // The first size is an upper bound when decrypting: a 2048-bit key may ask for 256 bytes
    // although the plaintext has 32.
    out.resize(length);
    return out;
}

} // namespace

IBuffer CryptographicEngine::Encrypt(const CryptographicKey& key, const IBuffer& data,
                                     const std::optional<IBuffer>& iv)
{
    const auto& k = key.impl();
    if (k.kind == CryptographicKey::Impl::Kind::Aes) return aesCbc(k.material, data, iv, true);
    // A key pair contains the public half, so it can encrypt too. The iv is ignored for RSA.
    if ((k.kind == CryptographicKey::Impl::Kind::RsaPublic ||
         k.kind == CryptographicKey::Impl::Kind::RsaKeyPair) &&
        !k.signing)
        return rsaOaep(k.pkey.get(), data, true);
    invalidArgument();
}

IBuffer CryptographicEngine::Decrypt(const CryptographicKey& key, const IBuffer& data,
                                     const std::optional<IBuffer>& iv)
{
    const auto& k = key.impl();
    if (k.kind == CryptographicKey::Impl::Kind::Aes) return aesCbc(k.material, data, iv, false);
    // Decryption needs the private half, so a public key falls through to the error, as does a
    // signing key pair.
    if (k.kind == CryptographicKey::Impl::Kind::RsaKeyPair && !k.signing)
        return rsaOaep(k.pkey.get(), data, false);
    invalidArgument();
}

// Hashes the data with SHA-256 and signs with PSS, using a random salt as long as the digest, 32
// bytes. Signing the same data twice therefore gives different signatures.
IBuffer CryptographicEngine::Sign(const CryptographicKey& key, const IBuffer& data)
{
    const auto& k = key.impl();
    if (k.kind != CryptographicKey::Impl::Kind::RsaKeyPair || !k.signing) invalidArgument();
    MdContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Belongs to the digest context, which frees it; it must not be freed here.
    EVP_PKEY_CTX* pkeyContext = nullptr;
    // The order matters: EVP_DigestSignInit sets pkeyContext for the calls after it, and the salt
    // length is accepted only once PSS padding is chosen.
    if (!context ||
        EVP_DigestSignInit(context.get(), &pkeyContext, EVP_sha256(), nullptr, k.pkey.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pkeyContext, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pkeyContext, RSA_PSS_SALTLEN_DIGEST) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(pkeyContext, EVP_sha256()) != 1)
        badKey();
    std::size_t length = 0;
    // A null output asks for the signature size only.
    if (EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1) badKey();
    IBuffer signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1) badKey();
    signature.resize(length);
    return signature;
}

IBuffer CryptographicEngine::DeriveKeyMaterial(const CryptographicKey& key,
                                               const KeyDerivationParameters& parameters,
                                               std::uint32_t desiredKeySize)
{
    const auto& k = key.impl();
    if (k.kind != CryptographicKey::Impl::Kind::Pbkdf2Secret) invalidArgument();
    // The platform refuses counts that do not fit its signed arithmetic and empty outputs.
    if (parameters.iterationCount() == 0 || parameters.iterationCount() > 0x7FFFFFFFu ||
        desiredKeySize == 0 || desiredKeySize > (1u << 20))
        invalidArgument();
    // At most 1,048,576 bytes; the limits above let the output size and the iteration count fit
    // the int parameters below.
    IBuffer out(desiredKeySize);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(k.material.data()),
                          static_cast<int>(k.material.size()), parameters.salt().data(),
                          static_cast<int>(parameters.salt().size()),
                          static_cast<int>(parameters.iterationCount()), EVP_sha512(),
                          static_cast<int>(desiredKeySize), out.data()) != 1)
        throw HResultError(E_FAIL, "Unspecified error\r\n");
    return out;
}

JsonObject JsonObject::Parse(const std::u16string& text)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(
        QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())).toUtf8(),
        &error);
    // Valid JSON whose top level is an array is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw HResultError(static_cast<HRESULT>(0x83750007u), "Invalid JSON string.\r\n");
    JsonObject object;
    const auto json = document.object();
    for (auto it = json.begin(); it != json.end(); ++it) {
        const auto key = it.key();
        std::u16string name(reinterpret_cast<const char16_t*>(key.utf16()),
                            static_cast<std::size_t>(key.size()));
        if (it.value().isString()) {
            const auto value = it.value().toString();
            object.members_[name] = std::u16string(reinterpret_cast<const char16_t*>(value.utf16()),
                                                   static_cast<std::size_t>(value.size()));
        } else {
            // Numbers, nested objects and other values that are not strings keep their name
            // without a text, so GetNamedString can tell a wrong type from a missing key.
            object.members_[name] = std::nullopt;
        }
    }
    return object;
}

std::u16string JsonObject::GetNamedString(const std::u16string& name) const
{
    const auto found = members_.find(name);
    if (found == members_.end()) throw HResultError(HRESULT_ELEMENT_NOT_FOUND, "Element not found.\r\n");
    if (!found->second)
        throw HResultError(static_cast<HRESULT>(0x83750008u), "JSON value is not a string.\r\n");
    return *found->second;
}

} // namespace lockwren::winapi
