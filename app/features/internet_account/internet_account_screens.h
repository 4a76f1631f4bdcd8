#pragma once

// The internet account creation and edition screens, and the holder that gives the edition screen
// its account.

#include "app/components/page_frame.h"
#include "app/features/credentials/credential_menu_rules.h"
#include "app/features/credentials/kept_creation.h"
#include "app/features/credentials/vault_content_source.h"
#include "app/features/internet_account/internet_account_rules.h"
#include "app/routing/screen_context.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lockwren {
class ProVaultOrchestrator;
}

namespace lockwren::app {

class InternetAccountForm;

// The account with one element id in the open vault's list, followed as the list changes. None
// when there is no such account; the first of several, each time reporting the doubled id.
class InternetAccountHolder : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(std::exception_ptr)>;
    InternetAccountHolder(VaultContentSource& source, std::string id, Report report = {},
                          QObject* parent = nullptr);

    const std::optional<InternetAccountState>& value() const { return value_; }

Q_SIGNALS:
    void changed();

private:
    void read();

    QPointer<VaultContentSource> source_;
    std::string id_;
    Report report_;
    std::optional<InternetAccountState> value_;
};

// The open vault's lists for a screen of its own (the engine kept alive as long as the source).
std::shared_ptr<VaultContentSource> openVaultContent(const ScreenContext& context);

// Whether the user owns an element of the open vault (owner of a personal shared vault, manager of
// a professional one): only then may its content change. Empty when no vault is open.
OwnerCheck openVaultOwnerCheck(const ScreenContext& context);

// A Save of the creation screen on a professional vault: the creation; or, once an earlier Save of
// the screen queued an account that the vault still lists, that account's edits, sent at once (its
// creation may still be queued), or for another folder that account's deletion, then the creation
// there. A personal creation raises only before it queues: it leaves nothing to keep.
QCoro::Task<void> saveProAccountCreation(std::shared_ptr<ProVaultOrchestrator> pro, KeptCreation kept,
                                         AccountSubmission s);

class InternetAccountScreen : public PageFrame {
    Q_OBJECT
public:
    // No id: the creation screen; an id: the edition of that account.
    InternetAccountScreen(const ScreenContext& context, std::optional<std::string> editedId,
                          QWidget* parent = nullptr);
    ~InternetAccountScreen() override;

    InternetAccountForm* form() const { return form_; }

private:
    void buildForm(const std::optional<InternetAccountState>& account);
    void save(AccountSubmission submission);
    void setBusy(bool busy);

    ScreenContext context_;
    std::optional<std::string> editedId_;
    // The account an earlier Save of the creation screen queued, changed by the next Save.
    KeptCreation kept_;
    // The edited account as the form showed it, when its creation was still queued (see `listedAs`).
    std::optional<KeptElement> shown_;
    std::shared_ptr<VaultContentSource> source_;
    OwnerCheck ownerCheck_;
    InternetAccountHolder* holder_ = nullptr;
    InternetAccountForm* form_ = nullptr;
    QObject* states_ = nullptr;
    bool busy_ = false;
};

} // namespace lockwren::app
