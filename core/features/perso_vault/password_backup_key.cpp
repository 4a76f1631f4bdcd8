/*
 * Finds the vault's password backup key by scanning the accepted events in index order, then the
 * queue, and returns nothing when neither holds one.
 */
#include "core/features/perso_vault/password_backup_key.h"

namespace lockwren {

std::optional<std::string> firstPasswordBackupKey(const RawPersoVaultContent& content)
{
    for (const auto& [index, event] : content.eventList.events)
        if (const auto* key = event.as<PasswordBackupKeyGenerationEvent>()) return key->passwordBackupKey();
    for (const auto& event : content.eventQueue)
        if (const auto* key = event.as<PasswordBackupKeyGenerationEvent>()) return key->passwordBackupKey();
    return std::nullopt;
}

} // namespace lockwren
