/*
 * Turns the known vaults into chooser rows and runs the unlocking of the chosen one. A choice
 * first locks everything, then takes the personal path or the professional one, which needs a
 * challenge fetched beforehand; both end in the same callback.
 */
#include "app/features/links/choose_vault_state.h"

#include <variant>

namespace lockwren::links {

ChooseVaultState::ChooseVaultState(std::shared_ptr<VaultChooserInteractions> interactions,
                                   bool showOnlyPersonalVaults, bool doNotKeepVaultUnlocked,
                                   OnVaultUnlocked onVaultUnlocked, QObject* parent)
    : QObject(parent), interactions_(std::move(interactions)),
      showOnlyPersonalVaults_(showOnlyPersonalVaults), doNotKeepVaultUnlocked_(doNotKeepVaultUnlocked),
      onVaultUnlocked_(std::move(onVaultUnlocked))
{}

// Built afresh from the interactions at each call, so the rows follow the current vaults.
std::vector<ChooserRow> ChooseVaultState::rows() const
{
    std::vector<ChooserRow> rows;
    for (const auto& vault : interactions_->vaults()) {
        if (const auto* pro = std::get_if<ProVaultPublicDescription>(&vault)) {
            if (showOnlyPersonalVaults_) continue;
            rows.push_back({pro->index(), true,
                            QString::fromStdString(pro->config().bankName()) + QStringLiteral(" - ") +
                                QString::fromStdString(pro->email())});
        } else {
            const auto& perso = std::get<PersoVaultPublicDescription>(vault);
            rows.push_back({perso.index(), false, QString::fromStdString(perso.name())});
        }
    }
    return rows;
}

QCoro::Task<void> ChooseVaultState::choose(std::int64_t index)
{
    // Copied into the coroutine's frame because this object may be destroyed while a step below is
    // awaited. After the first suspension no member may be used.
    const auto interactions = interactions_;
    const bool doNotKeep = doNotKeepVaultUnlocked_;
    const auto onUnlocked = onVaultUnlocked_;
    bool pro = false;
    // An index without a row keeps pro false and takes the personal path.
    for (const auto& row : rows())
        if (row.index == index) pro = row.isPro;
    auto lock = interactions->lockAllVaults();
    co_await std::move(lock);
    // The vaults stay locked when the chooser has gone in the meantime.
    if (!interactions->isMounted()) co_return;
    bool unlocked = false;
    if (!pro) {
        auto unlock = interactions->unlockPersoVault(index, doNotKeep);
        unlocked = co_await std::move(unlock);
    } else {
        if (interactions->isJailbroken()) {
            interactions->notifyProUnlockForbidden();
            co_return;
        }
        auto fetch = interactions->fetchProChallenges(index);
        const auto challenges = co_await std::move(fetch);
        // No challenges ends the attempt without a notice from here. The two kinds tested below
        // end it with one, and any other kind goes on to the unlock.
        if (!challenges) co_return;
        if (std::holds_alternative<DeviceChallenge>(*challenges)) {
            interactions->notify(BrowserEventNotice::proVaultNotReady);
            co_return;
        }
        if (std::holds_alternative<DeviceAndPasswordChallengeV5>(*challenges)) {
            interactions->notify(BrowserEventNotice::migrationNeeded);
            co_return;
        }
        auto unlock = interactions->unlockProVault(index, *challenges, doNotKeep);
        unlocked = co_await std::move(unlock);
    }
    if (!unlocked || !interactions->isMounted()) co_return;
    if (onUnlocked) {
        auto then = onUnlocked(index, pro);
        co_await std::move(then);
    }
}

} // namespace lockwren::links
