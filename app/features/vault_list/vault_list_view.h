#pragma once

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/components/page_frame.h"
#include "app/l10n/app_localizations.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/model/vault_description.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace lockwren::app {

// The index of the vault a description describes.
int indexOfDescription(const VaultPublicDescription& description);

// One vault of the list: a full-width button with the vault's name (personal) or organisation and
// e-mail (professional); with a delete action, a menu button beside it.
class VaultTile : public QWidget {
    Q_OBJECT
public:
    VaultTile(const VaultPublicDescription& description, const AppLocalizations& l10n,
              std::function<void()> onTap, std::function<void()> onDelete, QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }

private:
    QPushButton* button_;
};

class VersionWithHiddenActions;

// What the home screen lays out: the settings button of the corner, the logo, one tile per vault,
// the migration entry, "Add a vault" and the version line with its hidden settings. It shows what
// it is given and tells what the user asks for; the page decides.
class VaultListView : public PageFrame {
    Q_OBJECT
public:
    explicit VaultListView(const AppLocalizations& l10n, QWidget* parent = nullptr);

    // Shows `list`: tiles of vaults that show the same are kept (with the keyboard), others made
    // or removed; the keyboard stays on the same vault's tile.
    void showList(const VaultDescriptionList& list);
    void showMigrationEntry(bool shown);
    // The version line (empty while unknown) and the duplicated-vaults message above it (none: hidden).
    void showVersion(const QString& version, const std::optional<QString>& duplicatedMessage);
    void setVersionTappable(bool tappable);
    // Whether a vault of the list is open now, asked each time a screen reader reads its tile.
    void setOpenQuery(std::function<bool(bool isPro, int index)> isOpen) { isOpen_ = std::move(isOpen); }

Q_SIGNALS:
    void settingsRequested();
    void migrationRequested();
    void addVaultRequested();
    void versionTapped();
    void vaultChosen(bool isPro, int index);
    void deletionRequested(bool isPro, int index);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    std::vector<QWidget*> tabOrder() const;
    void setTileLook(VaultTile& tile, bool isPro, int index);

    const AppLocalizations& l10n_;
    QVBoxLayout* tiles_;
    QLabel* welcome_ = nullptr; // the welcome text of an empty list
    VersionWithHiddenActions* version_;
    QPushButton* migrate_;
    QPushButton* add_;
    QToolButton* settings_;
    std::function<bool(bool isPro, int index)> isOpen_;
};

} // namespace lockwren::app
