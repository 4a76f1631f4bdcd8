#pragma once

// What the browser authorisation screens read and do, without widgets: the set-up code of one
// browser and its verification, and the list of authorised browsers with their revocation.

#include "app/features/links/lockwren_links.h"
#include "core/features/browser_extension_channel/browser_extension_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace lockwren {

// The set-up of one browser: its code, shown until the user leaves; `verified` once the browser
// proved it knows the code (its authorisation is then stored).
class BrowserSetupState : public QObject {
    Q_OBJECT
public:
    using Generate = std::function<std::pair<std::string, std::shared_ptr<CompletionSignal>>(
        std::string name, std::string authorizationId, std::string secretKey,
        std::int64_t authorizerVaultIndex)>;

    // The key comes from the set-up link kept in memory; without one for this browser there is no
    // set-up (isValid false) and the screen leaves.
    BrowserSetupState(QString name, QString authorizationId, std::int64_t authorizerVaultIndex,
                      links::PendingBrowserSetup& pending, Generate generate, std::function<void()> cancel,
                      QObject* parent = nullptr);

    bool isValid() const { return !code_.isEmpty(); }
    const QString& code() const { return code_; }
    const QString& name() const { return name_; }
    // The user confirmed leaving the page: the set-up ends.
    void cancel();

Q_SIGNALS:
    void verified();

private:
    QString name_;
    QString code_;
    std::function<void()> cancel_;
};

// The authorised browsers as the list screen shows them, refreshed with the channel's state.
class BrowserExtensionListState : public QObject {
    Q_OBJECT
public:
    using Revoke = std::function<QCoro::Task<void>(std::string authorizationId)>;

    BrowserExtensionListState(Observable<LockWrenSocketServerState>& server, Revoke revoke,
                              QObject* parent = nullptr);

    const LockWrenSocketServerState& state() const { return server_.value(); }
    // Fails with the channel's failure.
    QCoro::Task<void> revoke(QString authorizationId);

Q_SIGNALS:
    void changed();

private:
    Observable<LockWrenSocketServerState>& server_;
    Revoke revoke_;
    ObserverHandle observer_;
};

} // namespace lockwren
