#pragma once

// What the vault list shows beside the tiles, decided from values: the migration offer and entry,
// what its first display opens, the message about vaults a re-migration may have doubled, and where
// opening a professional vault goes when its challenges could not be had.

#include <vector>

#include "app/features/platform_name.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/migrations/from_v5_to_v6/vault_description_v5.h"

namespace lockwren::app {

// The previous version's data is offered for migration where that version ran: phones, macOS and
// Windows.
bool shouldOfferMigration(const std::vector<VaultDescriptionV5>& previous, PlatformName platform);

// The "Vaults to (re)migrate" entry: with an offer, or whenever the hidden settings are unlocked.
bool showsMigrationEntry(const std::vector<VaultDescriptionV5>& previous, PlatformName platform,
                         bool hiddenSettingsUnlocked);

// What the list opens after its first frame: the device-integrity warning wins over the offer.
enum class FirstDisplay { nothing, jailbreakWarning, migrationDialog };
FirstDisplay firstDisplay(bool showJailbreakWarning, bool offerMigration);

// Whether to say that a re-migration may have left two identical personal vaults: a name marked
// "(recovered)", or a French "(récupéré)" one among several personal vaults when the previous
// version's list shows a personal re-migration.
bool showsDuplicatedVaultsMessage(const VaultDescriptionList& vaults,
                                  const std::vector<VaultDescriptionV5>& previous);

// After the challenges of a professional vault failed: an expired test licence stops there (its
// message said why); an enrolment waiting for its e-mail confirmation goes to that page, without a
// message; any other failure is told, then the offline copy is tried.
enum class ChallengeFailureStep { stop, confirmEmail, tryOffline };
ChallengeFailureStep afterChallengeFailure(const LockWrenCoreException& failure);

} // namespace lockwren::app
