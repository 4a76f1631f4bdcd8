#pragma once

// The two bulk operations on the selection of the credentials tab: move every selected credential
// into one folder, and delete them. Each queues one event per credential without synchronising
// and without rebuilding the vault's state, then lets one synchronisation (or, when nothing is
// synchronised after moves, one rebuild) publish the result: a selection of thousands of
// credentials rebuilds the state once.

#include "app/features/credentials/selected_credentials.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lockwren {
class AppLocalizations;
class PersoEventMethods;
class PersoMoveMethods;
class PersoVaultOrchestrator;
class PersoVaultSync;
class ProVaultOrchestrator;
} // namespace lockwren

namespace lockwren::app {

// What the bulk operations ask of the open vault's orchestrator.
class CredentialBulkTarget {
public:
    virtual ~CredentialBulkTarget() = default;

    // Whether the user may write into the folder or element (always, outside shared vaults).
    virtual bool amIOwner(const std::string& id) const = 0;
    // One credential queued for a move or a deletion; no synchronisation, no rebuild.
    virtual QCoro::Task<void> moveCredential(ElementRef element, std::string folderId) = 0;
    virtual QCoro::Task<void> moveSharedVaultIntoFolder(std::string elementId, std::string folderId) = 0;
    virtual QCoro::Task<void> deleteCredential(ElementRef element) = 0;
    // Publishes what was queued, without a synchronisation.
    virtual void rebuildState() = 0;
    // The full synchronisation (shared vaults included), and the own vault's synchronisation
    // followed by a rebuild; both publish the state once.
    virtual QCoro::Task<void> launchFullSynchro() = 0;
    virtual QCoro::Task<void> launchOwnSynchroThenRefreshState() = 0;
};

enum class BulkNotice { success, error, info };

// The dialogs, notifications and busy overlay of the bulk operations; the screens answer with
// widgets, tests with their own answers.
class CredentialBulkUi {
public:
    virtual ~CredentialBulkUi() = default;
    // The folder picker; none when closed without a choice.
    virtual QCoro::Task<std::optional<FolderForDisplay>> pickFolder(bool canPickSharedFolders) = 0;
    // The deletion confirmation; true only when confirmed.
    virtual QCoro::Task<bool> confirmDeletion(QString message) = 0;
    virtual void showLoading() = 0;
    virtual void hideLoading() = 0;
    virtual void notify(BulkNotice kind, QString text) = 0;
    // Several notifications shown together, in order.
    virtual void notifyAll(std::vector<std::pair<QString, BulkNotice>> notices) = 0;
};

// Moves the selection into a folder the user picks. On success one synchronisation starts (not
// awaited) and the mode ends; when a move fails, the moves done stay, the state is rebuilt once,
// nothing is synchronised and the selection stays.
QCoro::Task<void> moveSelectedCredentials(SelectedCredentials& selection, CredentialBulkTarget& vault,
                                          CredentialBulkUi& ui, const AppLocalizations& l10n);

// Deletes the selection once confirmed. Unless every deletion failed, one synchronisation runs
// (awaited) and the mode ends; failures are listed one by one.
QCoro::Task<void> deleteSelectedCredentials(SelectedCredentials& selection, CredentialBulkTarget& vault,
                                            CredentialBulkUi& ui, const AppLocalizations& l10n);

// The translated text of a failure, for the notifications that quote it.
QString failureText(std::exception_ptr failure, const AppLocalizations& l10n);
// The deletion prompt for n credentials.
QString deletionPrompt(const AppLocalizations& l10n, std::size_t count);
// Which synchronisation follows: the full one when a credential or the destination lies in a
// shared vault.
bool needsFullSynchro(const std::vector<ElementRef>& selected, const FolderForDisplay* destination);

// A personal vault as the bulk operations use it. Ownership of shared-vault folders and the move
// of a credential shared alone come from the shared-vault operations; without them, folders of
// shared vaults are not writable and such a move is refused.
class PersoCredentialBulkTarget final : public CredentialBulkTarget {
public:
    using OwnerCheck = std::function<bool(const std::string& id)>;
    using SharedVaultMove = std::function<QCoro::Task<void>(std::string elementId, std::string folderId)>;

    PersoCredentialBulkTarget(PersoVaultOrchestrator& vault, PersoEventMethods& methods, PersoVaultSync& sync,
                              OwnerCheck ownerCheck = {}, SharedVaultMove sharedVaultMove = {});
    // With the vault's shared vaults: ownership from the vault's shared-vault list, moves into and out
    // of shared vaults and the move of a credential shared alone through `moves`.
    PersoCredentialBulkTarget(PersoVaultOrchestrator& vault, PersoEventMethods& methods,
                              PersoMoveMethods& moves, PersoVaultSync& sync);

    bool amIOwner(const std::string& id) const override;
    QCoro::Task<void> moveCredential(ElementRef element, std::string folderId) override;
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string elementId, std::string folderId) override;
    QCoro::Task<void> deleteCredential(ElementRef element) override;
    void rebuildState() override;
    QCoro::Task<void> launchFullSynchro() override;
    QCoro::Task<void> launchOwnSynchroThenRefreshState() override;

private:
    PersoVaultOrchestrator& vault_;
    PersoEventMethods& methods_;
    PersoVaultSync& sync_;
    OwnerCheck ownerCheck_;
    SharedVaultMove sharedVaultMove_;
    PersoMoveMethods* moves_ = nullptr;
};

// A professional vault as the bulk operations use it: its element operations and moves, its
// ownership of shared-vault folders (the manager flag) and its synchronisations.
class ProCredentialBulkTarget final : public CredentialBulkTarget {
public:
    explicit ProCredentialBulkTarget(ProVaultOrchestrator& vault) : vault_(vault) {}

    bool amIOwner(const std::string& id) const override;
    QCoro::Task<void> moveCredential(ElementRef element, std::string folderId) override;
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string elementId, std::string folderId) override;
    QCoro::Task<void> deleteCredential(ElementRef element) override;
    void rebuildState() override;
    QCoro::Task<void> launchFullSynchro() override;
    QCoro::Task<void> launchOwnSynchroThenRefreshState() override;

private:
    ProVaultOrchestrator& vault_;
};

} // namespace lockwren::app
