#pragma once

// The vault chooser of a link: a close button, the title, and one row per vault that a tap (or
// Enter) chooses.

#include "app/features/links/choose_vault_state.h"
#include "app/l10n/app_localizations.h"

#include <QWidget>

class QVBoxLayout;

namespace lockwren::links {

class ChooseVaultToUnlockView : public QWidget {
    Q_OBJECT
public:
    ChooseVaultToUnlockView(ChooseVaultState& state, const AppLocalizations& l10n, QWidget* parent = nullptr);

    // Rebuilds the rows (the vault list changed).
    void rebuild();

Q_SIGNALS:
    void closeRequested();
    void vaultChosen(qint64 index);

private:
    ChooseVaultState& state_;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace lockwren::links
