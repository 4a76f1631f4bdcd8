#pragma once

// The open vault as the credential and folder menus use it: one operation per menu action, each
// synchronising by itself. The personal and professional vaults answer it from their engines.

#include "app/features/credentials/folder_tree.h"

#include <QCoro/QCoroTask>

#include <string>

namespace lockwren {
class PersoVaultOrchestrator;
class PersoEventMethods;
class PersoMoveMethods;
class SharedVaultMethods;
class ProVaultOrchestrator;
} // namespace lockwren

namespace lockwren::app {

class CredentialMenuVault {
public:
    virtual ~CredentialMenuVault() = default;

    virtual bool isPro() const = 0;
    // True outside shared vaults; inside one, whether the user owns (or manages) it.
    virtual bool amIOwner(const std::string& id) const = 0;

    // A credential's move and deletion raise their failure, so that no success follows one.
    virtual QCoro::Task<void> moveCredential(ElementRef credential, std::string folderId) = 0;
    virtual QCoro::Task<void> deleteCredential(ElementRef credential) = 0;
    // The shared vault that holds `id` placed in the folder.
    virtual QCoro::Task<void> moveSharedVaultIntoFolder(std::string id, std::string folderId) = 0;
    // A shared vault of its own for the credential, in the folder where it lies. `displayName` is
    // the user's name among the recipients (personal vaults only).
    virtual QCoro::Task<void> shareCredential(ElementRef credential, std::string displayName) = 0;
    // The credential back into its folder of the own vault; its shared vault is deleted for all.
    virtual QCoro::Task<void> unshareCredential(ElementRef credential) = 0;
    // The user leaves, or deletes for every recipient, the shared vault that holds `id`.
    virtual QCoro::Task<void> leaveSharedVault(std::string id) = 0;
    virtual QCoro::Task<void> deleteSharedVault(std::string id) = 0;

    virtual QCoro::Task<void> renameFolder(std::string id, std::string name) = 0;
    virtual QCoro::Task<void> moveFolder(std::string id, std::string folderId) = 0;
    // The folder with everything below it.
    virtual QCoro::Task<void> deleteFolder(std::string id) = 0;
    // The folder becomes a shared vault in its place (`displayName`: personal vaults only).
    virtual QCoro::Task<void> shareFolder(std::string id, std::string name, std::string parentId,
                                          std::string displayName) = 0;
};

// A personal vault through its element, move and shared-vault operations.
class PersoCredentialMenuVault final : public CredentialMenuVault {
public:
    PersoCredentialMenuVault(PersoVaultOrchestrator& vault, PersoEventMethods& elements,
                             PersoMoveMethods& moves, SharedVaultMethods& shares)
        : vault_(vault), elements_(elements), moves_(moves), shares_(shares)
    {}

    bool isPro() const override { return false; }
    bool amIOwner(const std::string& id) const override;
    QCoro::Task<void> moveCredential(ElementRef credential, std::string folderId) override;
    QCoro::Task<void> deleteCredential(ElementRef credential) override;
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string id, std::string folderId) override;
    QCoro::Task<void> shareCredential(ElementRef credential, std::string displayName) override;
    QCoro::Task<void> unshareCredential(ElementRef credential) override;
    QCoro::Task<void> leaveSharedVault(std::string id) override;
    QCoro::Task<void> deleteSharedVault(std::string id) override;
    QCoro::Task<void> renameFolder(std::string id, std::string name) override;
    QCoro::Task<void> moveFolder(std::string id, std::string folderId) override;
    QCoro::Task<void> deleteFolder(std::string id) override;
    QCoro::Task<void> shareFolder(std::string id, std::string name, std::string parentId,
                                  std::string displayName) override;
    // The add menu's shared folder: done once the vault holds it, even when its synchronisation
    // then fails.
    QCoro::Task<void> createSharedFolder(std::string name, std::string displayName);

private:
    PersoVaultOrchestrator& vault_;
    PersoEventMethods& elements_;
    PersoMoveMethods& moves_;
    SharedVaultMethods& shares_;
};

// A professional vault through its events and shared-vault operations.
class ProCredentialMenuVault final : public CredentialMenuVault {
public:
    explicit ProCredentialMenuVault(ProVaultOrchestrator& vault) : vault_(vault) {}

    bool isPro() const override { return true; }
    bool amIOwner(const std::string& id) const override;
    QCoro::Task<void> moveCredential(ElementRef credential, std::string folderId) override;
    QCoro::Task<void> deleteCredential(ElementRef credential) override;
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string id, std::string folderId) override;
    QCoro::Task<void> shareCredential(ElementRef credential, std::string displayName) override;
    QCoro::Task<void> unshareCredential(ElementRef credential) override;
    QCoro::Task<void> leaveSharedVault(std::string id) override;
    QCoro::Task<void> deleteSharedVault(std::string id) override;
    QCoro::Task<void> renameFolder(std::string id, std::string name) override;
    QCoro::Task<void> moveFolder(std::string id, std::string folderId) override;
    QCoro::Task<void> deleteFolder(std::string id) override;
    QCoro::Task<void> shareFolder(std::string id, std::string name, std::string parentId,
                                  std::string displayName) override;

private:
    ProVaultOrchestrator& vault_;
};

} // namespace lockwren::app
