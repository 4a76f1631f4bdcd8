/*
 * Decides what the vault list shows, opens or does next from the arguments alone, with no state
 * kept between calls. The migration entry builds on the migration offer, while firstDisplay takes
 * an offer that is already decided.
 */
#include "app/features/vault_list/vault_list_conditions.h"

#include <QString>

#include <algorithm>

namespace lockwren::app {

bool shouldOfferMigration(const std::vector<VaultDescriptionV5>& previous, PlatformName platform)
{
    // Every platform value other than linux counts, including one added later.
    const bool previousVersionRanHere = platform != PlatformName::linux;
    return previousVersionRanHere && std::ranges::any_of(previous, isMigratable);
}

bool showsMigrationEntry(const std::vector<VaultDescriptionV5>& previous, PlatformName platform,
                         bool hiddenSettingsUnlocked)
{
    return hiddenSettingsUnlocked || shouldOfferMigration(previous, platform);
}

FirstDisplay firstDisplay(bool showJailbreakWarning, bool offerMigration)
{
    if (showJailbreakWarning) return FirstDisplay::jailbreakWarning;
    return offerMigration ? FirstDisplay::migrationDialog : FirstDisplay::nothing;
}

bool showsDuplicatedVaultsMessage(const VaultDescriptionList& vaults,
                                  const std::vector<VaultDescriptionV5>& previous)
{
    std::vector<QString> names;
    for (const auto& vault : vaults)
        if (const auto* perso = std::get_if<PersoVaultPublicDescription>(&vault))
            names.push_back(QString::fromStdString(perso->name()));
    const auto anyNameEndsWith = [&](const QString& suffix) {
        return std::ranges::any_of(names, [&](const QString& name) { return name.endsWith(suffix); });
    };
    // This mark is enough by itself, even on a single vault.
    if (anyNameEndsWith(QStringLiteral("(recovered)"))) return true;
    const bool remigrated = std::ranges::any_of(previous, [](const VaultDescriptionV5& entry) {
        const auto* perso = std::get_if<PersoVaultPublicDescriptionV5>(&entry);
        return perso && (perso->hasBeenReMigrated || perso->hasBeenReReMigrated);
    });
    // The French mark needs more evidence. "A" and "A (récupéré)" with a re-migrated personal
    // entry give true; "A (récupéré)" alone gives false.
    return names.size() > 1 && remigrated && anyNameEndsWith(QStringLiteral("(récupéré)"));
}

ChallengeFailureStep afterChallengeFailure(const LockWrenCoreException& failure)
{
    if (dynamic_cast<const TestExpiredException*>(&failure)) return ChallengeFailureStep::stop;
    if (dynamic_cast<const PendingAuthorizationException*>(&failure))
        return ChallengeFailureStep::confirmEmail;
    // The default for any failure not named above, so a new exception type leads to the offline
    // copy.
    return ChallengeFailureStep::tryOffline;
}

} // namespace lockwren::app
