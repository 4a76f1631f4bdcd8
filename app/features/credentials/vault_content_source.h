#pragma once

// The open vault's element lists as the credential screens read them, following the vault's
// published state: empty lists while it is locked. The screens' holders take one of these, so that
// they never need to know which kind of vault is open.

#include "app/features/credentials/folder_tree.h"
#include "platform/runtime/observable.h"

#include <QObject>

#include <cstdint>
#include <string>

namespace lockwren {
class PersoVaultOrchestrator;
class PersoVaultState;
class ProVaultOrchestrator;
class ProVaultState;
} // namespace lockwren

namespace lockwren::app {

class VaultContentSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The lists of the state last published (empty lists while locked).
    virtual CredentialListsPtr lists() const = 0;
    // How many internet accounts of the vault use `password` (the account itself included).
    virtual int passwordOccurrences(const std::string& password) const = 0;

Q_SIGNALS:
    // A new state was published (an edit, a synchronisation, a lock or an unlock).
    void changed();
};

// The lists of a published personal vault state.
CredentialListsPtr credentialListsOf(const PersoVaultState& state);
CredentialListsPtr credentialListsOf(const ProVaultState& state);

// An open personal vault; the orchestrator outlives the source.
class PersoVaultContentSource final : public VaultContentSource {
    Q_OBJECT
public:
    explicit PersoVaultContentSource(PersoVaultOrchestrator& vault, QObject* parent = nullptr);

    CredentialListsPtr lists() const override { return lists_; }
    int passwordOccurrences(const std::string& password) const override;

private:
    PersoVaultOrchestrator& vault_;
    CredentialListsPtr lists_;
    ObserverHandle observer_;
};

// An open professional vault; the orchestrator outlives the source.
class ProVaultContentSource final : public VaultContentSource {
    Q_OBJECT
public:
    explicit ProVaultContentSource(ProVaultOrchestrator& vault, QObject* parent = nullptr);

    CredentialListsPtr lists() const override { return lists_; }
    int passwordOccurrences(const std::string& password) const override;

private:
    ProVaultOrchestrator& vault_;
    CredentialListsPtr lists_;
    ObserverHandle observer_;
};

} // namespace lockwren::app
