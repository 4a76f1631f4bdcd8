#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/local_persistors/lockwren_files.h"
#include "core/migrations/from_v5_to_v6/vault_description_v5.h"
#include "platform/runtime/async_mutex.h"
#include "platform/runtime/observable.h"

namespace lockwren {

using VaultListV5Entries = std::vector<VaultDescriptionV5>;

// The previous version's "USERS" text read into entries; JsonReadError (naming a position or a key,
// never the text) when it is not an array of readable entries.
VaultListV5Entries decodeVaultListV5(std::string_view text);
// The entries written back in that version's form, in list order.
std::string encodeVaultListV5(const VaultListV5Entries& entries);

// The entries with every entry of `id` marked migrated, or with its e-mail replaced, or without it.
VaultListV5Entries markedAsMigrated(const VaultListV5Entries& entries, std::int64_t id);
VaultListV5Entries withEmail(const VaultListV5Entries& entries, std::int64_t id, const std::string& email);
VaultListV5Entries withoutVault(const VaultListV5Entries& entries, std::int64_t id);

// The previous-version keychain items that go with vault `id` when it is deleted, in deletion
// order. The shared "oidcCache" is one of them only when the deletion takes away the last entry
// that used it (a professional entry with a single sign-on set-up): the other vaults keep theirs.
std::vector<std::string> keychainItemsToDelete(const VaultListV5Entries& before, std::int64_t id);

// How the list reaches the previous version's files and keychain.
struct VaultListV5Sources {
    LockWrenFiles files;
    // Deletes one previous-version keychain item; by default through the platform keychain.
    std::function<QCoro::Task<void>(std::string key)> deleteKeychainItem;
    // Whether a previous-version keychain item has a value; by default through the platform keychain.
    std::function<QCoro::Task<bool>(std::string key)> hasKeychainItem;
    // Whether the keychain check applies (the Windows plugin's items lie in the files directory).
    bool checksKeychainItems = false;
};

// The vaults of the previous major version still on the device, read at start-up from "USERS" and
// published to whoever watches (the vault list's migration offer, the migration). Without sources
// (a test that sets the value itself) nothing is read. Every read and rewrite runs in one queue, so
// two changes never overwrite each other; each rewrite replaces the file atomically and the list is
// published only once the file holds it.
class VaultListV5 : public Observable<VaultListV5Entries> {
public:
    VaultListV5() = default;
    virtual ~VaultListV5() = default;
    VaultListV5(const VaultListV5&) = delete;
    VaultListV5& operator=(const VaultListV5&) = delete;

    // Missing callbacks take the platform keychain's.
    void useSources(VaultListV5Sources sources);
    bool hasSources() const { return sources_.has_value(); }

    // Reads the previous version's list; no file means no such vaults. A file that cannot be read
    // is reported and the application starts without previous-version vaults (the file is left as
    // it is: nothing rewrites an unread list).
    virtual QCoro::Task<void> fetchVaultList();
    // std::logic_error before a successful read; a failed write leaves file, list and value as they were.
    QCoro::Task<void> markVaultAsMigrated(std::int64_t id);
    QCoro::Task<void> updateEmail(std::int64_t id, std::string email);
    // Rewrites the list without the vault, deletes its files ("user<id>." ...) and starts the
    // deletion of its keychain items without waiting (their failures are ignored).
    QCoro::Task<void> deleteVaultV5(std::int64_t id);
    // Whether a not-yet-migrated entry lacks the keychain item it needs. False where the keychain is
    // not checked, and when the device has no previous-version list.
    QCoro::Task<bool> hasAnyMissingKeychainItemOnWindows();

    // The path of the list file, for the migration's own files beside it.
    QCoro::Task<QString> listFile() const;
    bool wasRead() const { return raw_.has_value(); }

private:
    // Replaces the file, then the kept list; publishing is the caller's last step.
    QCoro::Task<void> writeList(VaultListV5Entries next);

    std::optional<VaultListV5Sources> sources_;
    std::optional<VaultListV5Entries> raw_;
    AsyncMutex queue_;
};

} // namespace lockwren
