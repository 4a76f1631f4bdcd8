#pragma once

// The creation and edition screens of a secure code. The creation makes one call on the open vault;
// the edition one call per changed field, then a full synchronisation it does not wait for. Both go
// to the vault screen when done and stay, with the failure's toast, when a call fails.

#include "app/components/page_frame.h"
#include "app/features/secure_code/secure_code_form.h"
#include "app/features/secure_code/secure_code_vault.h"
#include "app/routing/page_scope.h"
#include "app/routing/route_pages.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

namespace lockwren::app {

class CredentialFilterState;
class CredentialListsState;
class CredentialSearchQuery;
class CredentialTreeState;

// The secure code of one identifier in the open vault, as its lists change. `value()` raises
// "No secure code with id <id>" when the vault has none; several codes with that identifier are
// reported to the error reporter, and the first is taken.
class SecureCodeHolder : public QObject {
    Q_OBJECT
public:
    SecureCodeHolder(VaultContentSource& source, std::string id, QObject* parent = nullptr);
    SecureCodeState value() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<VaultContentSource> source_;
    std::string id_;
};

// Both screens: the page, the open vault's calls and lists, and the form.
class SecureCodeScreen : public PageFrame {
    Q_OBJECT
public:
    SecureCodeForm* form() const { return form_; }

protected:
    SecureCodeScreen(const ScreenContext& context, const QString& objectName, const QString& title,
                     std::shared_ptr<SecureCodeVault> vault);
    // Places the form (with its Save button pinned at the bottom) in the page.
    void setForm(SecureCodeForm* form);
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    PageScope scope() { return PageScope(this, context_); }

    ScreenContext context_;
    std::shared_ptr<SecureCodeVault> vault_;
    std::unique_ptr<VaultContentSource> source_;
    SecureCodeForm* form_ = nullptr;

private:
    bool busy_ = false;
};

class SecureCodeCreationScreen : public SecureCodeScreen {
    Q_OBJECT
public:
    // `vault`: the open vault's calls (none: the form cannot be saved).
    SecureCodeCreationScreen(const ScreenContext& context, std::shared_ptr<SecureCodeVault> vault);

private:
    QCoro::Task<void> create(SecureCodeFormValues values);

    // The code an earlier Save queued, changed by the next Save.
    KeptCreation kept_;
    CredentialListsState* lists_ = nullptr;
    CredentialFilterState* filter_ = nullptr;
    CredentialSearchQuery* search_ = nullptr;
    CredentialTreeState* tree_ = nullptr;
};

class SecureCodeEditionScreen : public SecureCodeScreen {
    Q_OBJECT
public:
    SecureCodeEditionScreen(const ScreenContext& context, std::shared_ptr<SecureCodeVault> vault,
                            std::string id);

private:
    QCoro::Task<void> edit(SecureCodeFormValues values);

    std::string id_;
    SecureCodeHolder* holder_ = nullptr;
    // The code as the form showed it, when its creation was still queued (see `listedAs`).
    std::optional<KeptElement> shown_;
};

// The calls of the vault open in `context`, or none when it cannot be reached.
std::shared_ptr<SecureCodeVault> openSecureCodeVault(const ScreenContext& context);

// A Save of the creation screen: the creation; or, once an earlier Save of the screen queued a code
// that the vault still lists, that code's edits, sent at once (its creation may still be queued), or
// for another folder that code's deletion, then the creation there.
QCoro::Task<void> saveSecureCodeCreation(std::shared_ptr<SecureCodeVault> vault, KeptCreation kept,
                                         SecureCodeFormValues values);

// Starts every edit at once and waits for them all; raises the first failure.
QCoro::Task<void> applySecureCodeEdits(std::shared_ptr<SecureCodeVault> vault, std::string id,
                                       SecureCodeEdits edits);

} // namespace lockwren::app
