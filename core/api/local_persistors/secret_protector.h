#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/cryptography/secret_bytes.h"
#include "platform/runtime/async_mutex.h"

namespace lockwren {

// A secret could not be protected or restored. The message never carries the secret.
class SecretProtectionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Protects secrets kept on disk outside the encrypted vault files (private halves of the
// professional key pairs, secret keys of authorised browser extensions) with the current user's
// protected storage.
class SecretProtector {
public:
    virtual ~SecretProtector() = default;

    // The stored form of `plain`. Fails with SecretProtectionException when no protected storage
    // answers; the caller then writes nothing.
    virtual QCoro::Task<std::string> protect(std::string plain) = 0;
    // The plain value of a stored one. A value in plain form, as earlier builds wrote it, comes
    // back unchanged; a protected one that cannot be opened fails with SecretProtectionException.
    virtual QCoro::Task<std::string> restore(std::string stored) = 0;

    // Whether a stored value is in the protected form. The form starts with a tag that holds ":",
    // which no base64 text (the plain values of earlier builds) can hold.
    static bool isProtectedForm(std::string_view stored);
};

// Where the wrapping key of the secrets lives. Implementations may block: they are called on a
// worker thread. The key travels in guarded memory only.
class WrappingKeyStore {
public:
    virtual ~WrappingKeyStore() = default;
    // The stored key (its bytes), or nothing when none is stored. Throws SecretProtectionException
    // when the store does not answer.
    virtual std::optional<SecretBytes> load() = 0;
    // Stores a new key. Throws SecretProtectionException when the store does not answer.
    virtual void save(const SecretBytes& key) = 0;
};

// Seals each secret with libsodium's secret-key box under a random wrapping key that the key store
// keeps; the key is created at the first protection and held in guarded memory once read.
class SealingSecretProtector final : public SecretProtector {
public:
    explicit SealingSecretProtector(std::shared_ptr<WrappingKeyStore> keyStore);
    ~SealingSecretProtector() override;

    QCoro::Task<std::string> protect(std::string plain) override;
    QCoro::Task<std::string> restore(std::string stored) override;

private:
    QCoro::Task<const SecretBytes*> wrappingKey(bool createWhenMissing);

    std::shared_ptr<WrappingKeyStore> keyStore_;
    AsyncMutex keyMutex_;
    std::optional<SecretBytes> key_;
};

// A key store held in memory for the life of the object: unit tests, and nothing else. It can be
// told to stop answering, as a Secret Service that has gone away.
class InMemoryWrappingKeyStore final : public WrappingKeyStore {
public:
    std::optional<SecretBytes> load() override;
    void save(const SecretBytes& key) override;
    void setAvailable(bool available) { available_ = available; }

private:
    bool available_ = true;
    std::optional<SecretBytes> key_;
};

// A protector over a fresh in-memory key store (unit tests).
std::shared_ptr<SecretProtector> makeInMemorySecretProtector();

} // namespace lockwren
