/*
 * Turns a pending set-up link into the code to show and relays its completion as a signal, while
 * the list state relays changes of a server observable it does not own. A set-up whose link is
 * absent or carries another name ends its construction without a code, and so stays invalid.
 */
#include "app/features/browser-extension/browser_setup_state.h"

#include <QPointer>

namespace lockwren {

BrowserSetupState::BrowserSetupState(QString name, QString authorizationId, std::int64_t authorizerVaultIndex,
                                     links::PendingBrowserSetup& pending, Generate generate,
                                     std::function<void()> cancel, QObject* parent)
    : QObject(parent), name_(std::move(name)), cancel_(std::move(cancel))
{
    auto link = pending.take(authorizationId);
    if (!link || link->name != name_) return;
    auto [code, signal] = generate(link->name.toStdString(), link->authorizationId.toStdString(),
                                   std::move(link->secretKey), authorizerVaultIndex);
    code_ = QString::fromStdString(code);
    // The completion callback may run after this object is gone; the QPointer is null by then, so
    // nothing is emitted on a dead object.
    const QPointer<BrowserSetupState> self(this);
    signal->onDone([self](bool completed) {
        if (completed && self) Q_EMIT self->verified();
    });
}

void BrowserSetupState::cancel()
{
    if (cancel_) cancel_();
}

BrowserExtensionListState::BrowserExtensionListState(Observable<LockWrenSocketServerState>& server,
                                                     Revoke revoke, QObject* parent)
    : QObject(parent), server_(server), revoke_(std::move(revoke))
{
    observer_ = server_.observe([this](const LockWrenSocketServerState&) { Q_EMIT changed(); });
}

QCoro::Task<void> BrowserExtensionListState::revoke(QString authorizationId)
{
    auto revoke = revoke_(authorizationId.toStdString());
    co_await std::move(revoke);
}

} // namespace lockwren
