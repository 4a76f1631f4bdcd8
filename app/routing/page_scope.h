#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/routing/screen_context.h"
#include "app/utils/outcome.h"

namespace lockwren::app {

// What a flow started by a page may still do once it resumes: the page may be gone (closed), or
// still there but under another page. A flow checks its scope after every await instead of keeping
// a pointer of its own. Copied into the flow's frame: it holds the page weakly.
class PageScope {
public:
    PageScope(QWidget* page, const ScreenContext& context) : page_(page), context_(context) {}

    // The page still exists.
    bool alive() const { return !page_.isNull(); }
    // The page exists and is the one on show (a dialog over it does not count as another page).
    bool shown() const;
    QWidget* page() const { return page_.data(); }
    const ScreenContext& context() const { return context_; }

private:
    QPointer<QWidget> page_;
    ScreenContext context_;
};

// When the toast that ends an awaited call shows: while the page that made the call exists, only
// while it is the page on show, or always (the toast belongs to the window).
enum class ToastPolicy { whilePageAlive, whilePageShown, always };

bool mayShowToast(ToastPolicy policy, bool pageAlive, bool pageShown);

// The toasts that end an awaited call. The policy has no default: each flow says which it keeps.
struct CallToasts {
    explicit CallToasts(ToastPolicy when) : policy(when) {}

    // The failure toast's text, given the failure and the catalogue's text for it (empty for a kind
    // without one); none shows no toast.
    using FailureText =
        std::function<std::optional<QString>(const LockWrenCoreException& failure, const QString& reason)>;

    ToastPolicy policy;
    std::optional<QString> success;
    FailureText failure = [](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(reason);
    };
};

// Shows the toast `toasts` give for how a call ended (`failure` null: success), when its policy
// allows it on `scope` now. Never raises.
void showCallToast(const PageScope& scope, const CallToasts& toasts, const LockWrenCoreException* failure);

// The one way a page awaits an engine call: under the loading overlay, then the success or failure
// toast by `toasts`' policy. Never raises: a failure comes back in the outcome. After it the
// caller checks `scope` before it touches its page again.
template <typename T>
QCoro::Task<Outcome<typename detail::ValueOf<T>::type>> awaitCall(PageScope scope, QCoro::Task<T> call,
                                                                  CallToasts toasts)
{
    auto running = runWithLoading(scope.context().loading(), std::move(call));
    auto outcome = co_await std::move(running);
    showCallToast(scope, toasts, outcome.isFailure() ? &outcome.exception() : nullptr);
    co_return outcome;
}

} // namespace lockwren::app
