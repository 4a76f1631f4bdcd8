#pragma once

// The links of the application's URL scheme: the pending link, its dispatch by kind, and what
// happens once the user chose (and authenticated to) a vault for it. The screens implement the
// interactions; the decisions live here.

#include "app/features/links/lockwren_uri.h"
#include "core/features/trusted_contacts/trusted_contact_message.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lockwren::links {

// The link waiting to be handled (none once handled). The vault list screen watches it.
class AppLinksListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QUrl>& pendingLink() const { return pending_; }
    // A link opened while the application runs (or the one it was started with).
    void receive(const QUrl& link);
    void clear();

Q_SIGNALS:
    void pendingLinkChanged();

private:
    std::optional<QUrl> pending_;
};

// The secret key of the browser set-up link being handled: kept in memory only, so that no page
// location (which the router may log) ever holds it. Wiped when taken or replaced.
class PendingBrowserSetup {
public:
    ~PendingBrowserSetup() { clear(); }
    void keep(BrowserSetupLink link);
    // The kept link when its id is `authorizationId`; it is forgotten here.
    std::optional<BrowserSetupLink> take(const QString& authorizationId);
    void clear();

private:
    std::optional<BrowserSetupLink> link_;
};

// A read trusted-contact invitation waiting for its naming page. It holds the inviter's secret key,
// so it is handed over in memory and never in a page location (which the router may log); the
// location names the relationship only. Wiped when taken, replaced or cleared.
class PendingContactInvitation {
public:
    ~PendingContactInvitation() { clear(); }
    void keep(TrustedContactData data);
    // The kept invitation when its relationship is `relationshipID`; it is forgotten here.
    std::optional<TrustedContactData> take(const QString& relationshipID);
    void clear();

private:
    std::optional<TrustedContactData> data_;
};

// Overwrites the invitation's secret key in place and empties it.
void wipeContactData(TrustedContactData& data);

enum class LinkNotice {
    invalidFormat,     // error "Invalid format"
    connectorPaused,   // info: the partner feature is paused
    proSetupForbidden, // error: rooted / jailbroken phone
    invalidCode,       // error "Invalid code"
};

// What the dispatch needs of the interface.
class LinkInteractions {
public:
    virtual ~LinkInteractions() = default;
    virtual bool isMounted() const = 0;
    virtual void notify(LinkNotice notice) = 0;
    // An error notification with a message already translated.
    virtual void notifyError(const QString& message) = 0;
    virtual void go(const QString& location) = 0;
    virtual void closeChooser() = 0;
    virtual QCoro::Task<void> lockAllVaults() = 0;
    virtual bool isJailbroken() const { return false; }
    // Reads the invitation behind a trusted-contact code in personal vault `index`; fails with the
    // core's exception.
    virtual QCoro::Task<TrustedContactData> readContactInvitation(std::int64_t index, QString code) = 0;
    // Hands a read invitation to the naming page, in memory.
    virtual void keepContactInvitation(TrustedContactData data) = 0;
    // The translated message of a core exception ("Invalid code" unless it is a self-invitation).
    virtual QString contactFailureMessage(std::exception_ptr failure) = 0;
    virtual void setCurrentVault(bool isPro, std::int64_t index) = 0;
};

class LockWrenLinks {
public:
    // Carries out a connector link once its vault is unlocked (filled by the connector screens).
    using ConnectorLinkHook =
        std::function<QCoro::Task<void>(QUrl link, std::int64_t vaultIndex, bool isPro)>;

    LockWrenLinks(AppLinksListener& listener, LinkInteractions& interactions, PendingBrowserSetup& pending)
        : listener_(listener), interactions_(interactions), pending_(pending)
    {}

    void setConnectorLinkHook(ConnectorLinkHook hook) { connectorHook_ = std::move(hook); }

    QCoro::Task<void> handleLink(QUrl link);
    QCoro::Task<void> showChooseVaultToUnlockPage(QUrl link, bool showOnlyPersonalVaults,
                                                  bool doNotKeepVaultUnlocked = false);
    // What the vault chooser calls once a vault is unlocked for `link`.
    QCoro::Task<void> onVaultUnlocked(QUrl link, std::int64_t vaultIndex, bool isPro);
    void onChooseVaultForBrowserSetupLink(const QUrl& link, std::int64_t vaultIndex);
    QCoro::Task<void> onChooseVaultForContactProtocolLink(QUrl link, std::int64_t vaultIndex);

private:
    AppLinksListener& listener_;
    LinkInteractions& interactions_;
    PendingBrowserSetup& pending_;
    ConnectorLinkHook connectorHook_;
};

} // namespace lockwren::links
