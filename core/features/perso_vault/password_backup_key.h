#pragma once

#include "core/features/perso_vault/perso_vault_content.h"

#include <optional>
#include <string>

namespace lockwren {

// The vault's password backup key: the "passwordBackupKey" of the FIRST "generatePasswordBackupKey"
// event of the log read in order (accepted events by ascending index, then the queue).
//
// Every writer and reader of what this key protects uses this one rule: line 2 of the vault file,
// the key entrusted to a trusted contact as the master-password backup, pairing and restoration.
// The first key is the one that stays put: a vault holds two keys when two devices made one each
// (a migration, a creation raced with a pairing), and once both are accepted the first of them is
// the same on every device and never changes again. Writing line 2 under the newest key instead
// would move it off the key a contact already holds, and recovery through that contact would fail.
std::optional<std::string> firstPasswordBackupKey(const RawPersoVaultContent& content);

} // namespace lockwren
