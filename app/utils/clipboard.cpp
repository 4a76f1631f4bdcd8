/*
 * Copies a value through the secure clipboard plugin, waits for the outcome and reports it by
 * exactly one of the two feedback callbacks, or by neither when there is no value.
 */
#include "app/utils/clipboard.h"

#include "app/l10n/exception_messages.h"

namespace lockwren {

namespace {

// The user message of whatever the copy raised; a failure outside the family counts as unhandled.
QString failureMessage(std::exception_ptr failure, const AppLocalizations& l10n)
{
    std::optional<QString> message;
    try {
        std::rethrow_exception(failure);
    } catch (const LockWrenCoreException& e) {
        message = exceptionMessage(e, l10n);
    } catch (...) {
        message = exceptionMessage(UnhandledException(ExceptionError(describeFailure(failure))), l10n);
    }
    // A failure without a message of its own still gets the general text.
    return message.value_or(l10n.unknown_error());
}

} // namespace

// Value, label and callbacks are taken by value, so they outlive the suspension; `clipboard` is
// not owned and must stay alive until the task ends.
QCoro::Task<void> copyToClipboard(std::optional<QString> value, Language language, QString label,
                                  bool sensitive, bool useSecure, LockWrenCoreSecureClipboard* clipboard,
                                  ClipboardFeedback feedback)
{
    if (!value) co_return;
    const auto l10n = makeAppLocalizations(language);
    std::exception_ptr failure;
    try {
        co_await clipboard->setClipboard(value->toStdString(), sensitive, useSecure);
    } catch (...) {
        failure = std::current_exception();
    }
    // Still null when the copy succeeded.
    if (failure) {
        feedback.showError(l10n->clipboard_error() + QStringLiteral(": ") + failureMessage(failure, *l10n));
        co_return;
    }
    feedback.showInfo(l10n->copiedToClipBoard(label));
}

} // namespace lockwren
