#pragma once

#include <QHBoxLayout>
#include <QToolButton>
#include <QWidget>

#include <vector>

#include "app/routing/screen_context.h"
#include "app/theme/icons.h"

// The tab selector of an open vault, shared by the vault screen and the Android autofill account
// list: one segment per tab, with the warning badges of the devices and contacts tabs.
namespace lockwren {
class ProVaultLabel;
}

namespace lockwren::app {

enum class VaultTab { credentials, payment, devices, contacts };

// A tab's title in the interface language.
QString vaultTabTitle(VaultTab tab, const AppLocalizations& l10n);
// "credentials", "payment", "devices" or "contacts".
const char* vaultTabName(VaultTab tab);

// One segment: the tab's icon in a rounded box (white on blue while selected). A disabled segment
// shows only its faded icon and can be neither focused nor chosen. Either draws an orange dot on the
// icon while its warning is set.
class VaultTabSegment : public QToolButton {
    Q_OBJECT
public:
    VaultTabSegment(VaultTab tab, const AppLocalizations& l10n, bool disabled, QWidget* parent = nullptr);

    VaultTab tab() const { return tab_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool warning() const { return warning_; }
    void setWarning(bool warning);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    void setLook(const QString& look);

    VaultTab tab_;
    bool disabled_;
    bool selected_ = false;
    bool warning_ = false;
};

// The row of segments for the open vault (contacts for a personal vault only), following
// `needsMoreDeviceProvider` for the devices badge and the contact list with the vault's password for
// the contacts badge. With `onlyCredentials` every other segment is disabled.
class VaultTabSelector : public QWidget {
    Q_OBJECT
public:
    VaultTabSelector(const ScreenContext& context, bool isPro, bool onlyCredentials,
                     QWidget* parent = nullptr);

    void setSelected(VaultTab tab);
    VaultTabSegment* segment(VaultTab tab) const;
    const std::vector<VaultTabSegment*>& segments() const { return segments_; }
    // Reads the vault's password again (it is not part of the vault's published state).
    void refreshContactsBadge();

Q_SIGNALS:
    // A segment was chosen (clicked, or Enter while it had the focus).
    void tabChosen(VaultTab tab);

private:
    ScreenContext context_;
    bool isPro_;
    std::vector<VaultTabSegment*> segments_;
};

// The open vault's title at the start of its header bar: the vault's name for a personal vault, the
// PRO label then the organisation with the user's e-mail address below it for a professional one.
// For a known vault it follows renames and changes of the vault's description. Answers the PRO
// label of a professional vault (null for a personal one).
ProVaultLabel* addVaultTitle(QHBoxLayout& bar, QWidget& header, state::ProviderContainer& container,
                             bool isPro, bool known);

// An icon button of the open vault's header bar (synchronise, settings, lock), with its tooltip as
// its accessible name; Enter presses it.
QToolButton* vaultHeaderButton(Icon icon, const QString& tip, const QString& name, QWidget* parent);

} // namespace lockwren::app
