/*
 * Decides whether the toast that ends an awaited call may still show, then shows it. showCallToast
 * asks the scope for the page's state when the call has ended, not when it began, and mayShowToast
 * weighs that against the policy.
 */
#include "app/routing/page_scope.h"

#include "app/l10n/exception_messages.h"

namespace lockwren::app {

bool PageScope::shown() const
{
    QWidget* page = page_.data();
    if (!page || !context_.router) return false;
    QWidget* top = context_.router->topPage();
    // A page nested at any depth inside the top one, within the same window, counts as shown too.
    return top && (top == page || top->isAncestorOf(page));
}

bool mayShowToast(ToastPolicy policy, bool pageAlive, bool pageShown)
{
    switch (policy) {
    case ToastPolicy::whilePageAlive:
        return pageAlive;
    case ToastPolicy::whilePageShown:
        return pageAlive && pageShown;
    case ToastPolicy::always:
        return true;
    }
    return false;
}

void showCallToast(const PageScope& scope, const CallToasts& toasts, const LockWrenCoreException* failure)
{
    const ScreenContext& context = scope.context();
    if (!context.notifications || !context.l10n) return;
    if (!mayShowToast(toasts.policy, scope.alive(), scope.shown())) return;
    try {
        if (!failure) {
            if (toasts.success) context.notifications->success(*toasts.success);
            return;
        }
        const QString reason = exceptionMessage(*failure, *context.l10n).value_or(QString());
        // With no failure function set the reason itself is the text, even when empty; a function
        // that returns none shows nothing.
        if (const std::optional<QString> text = toasts.failure ? toasts.failure(*failure, reason) : reason)
            context.notifications->error(*text);
    } catch (...) {
        // A toast that cannot be made is left out: the flow's outcome stands.
    }
}

} // namespace lockwren::app
