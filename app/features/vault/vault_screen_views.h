#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

#include "app/features/vault/vault_tabs.h"
#include "app/routing/screen_context.h"

// The views that the vault screens show but that belong to other screens (the credential screens,
// the device and contact lists, the biometry onboarding). Each comes through this table, so that a
// screen's own work replaces its placeholder in one place; tests put their own.
namespace lockwren::app {

struct VaultScreenViews {
    // The view of a tab of the open vault.
    std::function<QWidget*(VaultTab tab, const ScreenContext& context)> tab;
    // The header that replaces the vault screen's header while credentials are selected; it reads
    // the selection from `selectedCredentialsProvider`.
    std::function<QWidget*(const ScreenContext& context)> selectionAppBar;
    // The credentials tab in its Android autofill mode.
    std::function<QWidget*(const ScreenContext& context)> autofillCredentials;
    // The offer to unlock the open vault with biometry; completes when it closes.
    std::function<QCoro::Task<void>(ScreenContext context)> biometryOnboarding;
};

// The biometry offer, and placeholders for what is not there yet.
VaultScreenViews placeholderVaultScreenViews();

extern const state::Provider<VaultScreenViews> vaultScreenViewsProvider;

} // namespace lockwren::app
