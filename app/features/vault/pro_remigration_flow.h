#pragma once

// The recovery of changes made with the previous major version after a professional vault's
// migration, asked for from the vault's PRO badge.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/routing/page_scope.h"
#include "core/migrations/from_v5_to_v6/pro_remigration_v5.h"

namespace lockwren::app {

// The error toast that ends a recovery, when one shows: for a run that failed or that the vault's
// password could not open. Pure.
std::optional<QString> remigrationToastText(RemigrationOutcome outcome, const AppLocalizations& l10n);

// Asks whether to recover the changes; confirmed, runs the recovery of professional vault
// `vaultIndex` under the blocking loading overlay, then shows its toast while the page is on show.
// Never raises.
QCoro::Task<void> offerRemigration(PageScope scope, int vaultIndex);

} // namespace lockwren::app
