#pragma once

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace lockwren {

class LockWrenProApi;

// The password encryption of a vault's next upload (its key derived with a fresh salt, its nonce and
// challenge drawn), made on a worker ahead of time so that the upload does not wait for the
// derivation. Each encryption serves one upload only, and only under the password it was derived
// from: one made from a password the client no longer holds is never handed out.
class NextUploadEncryption {
public:
    // Starts a derivation under the password `api` holds now, unless one for that password is ready
    // or under way (nothing without a held password).
    void prepare(const std::shared_ptr<LockWrenProApi>& api);
    // The encryption for the password `api` holds now: the prepared one (awaited when still under
    // way) when it was derived from that password, a fresh derivation otherwise. None stays behind.
    QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>> take(std::shared_ptr<LockWrenProApi> api);
    // Drops the prepared one at once, without waiting: one still under way is never handed out and
    // is wiped as soon as its derivation ends on its worker.
    void discard();
    // Whether one is prepared and its derivation has ended.
    bool isReady() const { return preparing_ && preparing_->isReady(); }
    bool isHeld() const { return preparing_.has_value(); }

private:
    std::optional<QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>>> preparing_;
    // The held password it is derived from (compared by identity: each password set is a new copy).
    std::weak_ptr<const SecretBytes> password_;
};

} // namespace lockwren
