#pragma once

#include "core/api/local_persistors/secret_protector.h"

#include <string>

namespace lockwren {

// Keeps the wrapping key of the stored secrets in the desktop's Secret Service (the user's login
// keyring), as one item of the default collection found by its "purpose" attribute.
// Blocking D-Bus calls: use it on a worker thread (SealingSecretProtector does).
class SecretServiceKeyStore final : public WrappingKeyStore {
public:
    // `purpose` tells this installation's key apart; tests pass their own so that they never meet
    // a user's real key.
    explicit SecretServiceKeyStore(std::string purpose = "secrets-at-rest");

    std::optional<SecretBytes> load() override;
    void save(const SecretBytes& key) override;
    // Removes the stored key (tests clean up with it). Returns whether one was removed.
    bool clear();

    // Whether a Secret Service answers on the session bus (a lookup that does not fail).
    static bool isReachable();

private:
    // Whether an item of this purpose is stored, read or not (the search unlocks nothing).
    bool isStoredLocked() const;

    std::string purpose_;
};

// The production protector of Linux: sealed values under a key kept by the Secret Service.
std::shared_ptr<SecretProtector> makeSecretServiceProtector();

} // namespace lockwren
