#include "core/features/pro_vault/next_upload_encryption.h"

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"

namespace lockwren {

namespace {

// Whether `prepared` names the password held now (an expired one was let go: not the current one).
bool isHeldPassword(const std::weak_ptr<const SecretBytes>& prepared,
                    const std::shared_ptr<const SecretBytes>& held)
{
    if (!held || prepared.expired()) return false;
    return !prepared.owner_before(held) && !held.owner_before(prepared);
}

// Never fails: a failed derivation leaves nothing prepared and the upload derives its own.
QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>> prepareQuietly(std::shared_ptr<LockWrenProApi> api)
{
    std::shared_ptr<PreparedPasswordEncryption> prepared;
    try {
        auto preparing = api->prepareMasterPasswordEncryption(true);
        prepared = co_await std::move(preparing);
    } catch (...) {
        prepared.reset();
    }
    co_return prepared;
}

} // namespace

void NextUploadEncryption::prepare(const std::shared_ptr<LockWrenProApi>& api)
{
    const auto held = api->heldMasterPassword();
    if (!held) return;
    if (preparing_ && isHeldPassword(password_, held)) return;
    password_ = held;
    preparing_.emplace(prepareQuietly(api));
}

QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>>
NextUploadEncryption::take(std::shared_ptr<LockWrenProApi> api)
{
    std::optional<QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>>> preparing = std::move(preparing_);
    preparing_.reset();
    const std::weak_ptr<const SecretBytes> password = password_;
    password_.reset();
    if (preparing && isHeldPassword(password, api->heldMasterPassword())) {
        auto prepared = co_await std::move(*preparing);
        // The password may have changed while the derivation ended.
        if (prepared && isHeldPassword(password, api->heldMasterPassword())) co_return prepared;
    }
    auto deriving = api->prepareMasterPasswordEncryption(true);
    auto fresh = co_await std::move(deriving);
    co_return fresh;
}

void NextUploadEncryption::discard()
{
    preparing_.reset();
    password_.reset();
}

} // namespace lockwren
