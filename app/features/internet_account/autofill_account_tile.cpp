/*
 * Gives an unfolded internet account its content in the autofill list and sends the chosen
 * credentials to the platform. autofillTileContent returns a factory that wraps the platform
 * channel in an AutofillAnswer and builds the tile around it. A press on the tile's button calls
 * fill, which starts answerAutofill with copies of everything it needs, and that coroutine drives
 * the loading overlay and reports a refusal or an error.
 */
#include "app/features/internet_account/autofill_account_tile.h"

#include "app/components/lockwren_notifications.h"
#include "app/components/widgets/tiles.h"
#include "app/features/android_autofill/android_autofill_pages.h"
#include "app/features/vault/vault_widgets.h"
#include "app/l10n/app_localizations.h"
#include "app/routing/page_scope.h"
#include "app/utils/outcome.h"
#include "core/cryptography/secret_bytes.h"
#include "core/model/credential_element_state.h"
#include "platform/runtime/fire_and_forget.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace lockwren::app {
namespace {

// A coroutine function: what the answer needs is copied into its frame, so the tile may go while
// the platform answers.
QCoro::Task<void> answerAutofill(PageScope scope, AutofillAnswer answer, std::string login,
                                 std::string password, std::string name)
{
    // The overlay goes up before the request is sent; the id of this run is kept so that the later
    // hide takes down this one.
    LoadingNotifier& loading = scope.context().loading();
    const LoadingNotifier::RunId run = loading.show();
    // The strings are handed over as copies, not moved, and the call takes those copies before the
    // next step wipes the local password. Wiped first, the platform would receive cleared bytes.
    auto sending = answer(login, password, name);
    // A copy of a short text keeps its bytes when moved: wiped where it lies.
    wipe(password.data(), password.size());
    auto awaiting = detail::awaitOutcome(std::move(sending));
    // A failure arrives here as a value rather than an exception, so the code below can tell three
    // endings apart: accepted, failed with an exception, and refused (a success holding false).
    const Outcome<bool> outcome = co_await std::move(awaiting);
    if (outcome.isSuccess() && outcome.value()) co_return;
    loading.hide(run);
    if (outcome.isFailure()) {
        showCallToast(scope, CallToasts(ToastPolicy::always), &outcome.exception());
        co_return;
    }
    if (LockWrenNotifications* notifications = scope.context().notifications)
        notifications->error(scope.context().l10n->unknown_error());
}

// The platform's side of the request, as the start-up supplies it (none: no native side).
QCoro::Task<bool> answerThroughChannel(std::shared_ptr<AndroidAutofillResponseChannel> channel,
                                       std::string login, std::string password, std::string name)
{
    // Thrown inside the coroutine, so the missing channel is met at the await in answerAutofill
    // and takes the path of any other failure.
    if (!channel) throw std::runtime_error("No autofill service on this platform");
    auto sending =
        channel->sendAutofillServiceResponseAndQuit(std::move(login), std::move(password), std::move(name));
    const bool accepted = co_await std::move(sending);
    co_return accepted;
}

} // namespace

// Copies the login, password and name out of the account, so the tile does not refer to the
// account once it is built. An empty login or password leaves out its own line, but the button is
// there in either case.
AutofillAccountTileContent::AutofillAccountTileContent(const ScreenContext& context,
                                                       const InternetAccountState& account,
                                                       AutofillAnswer answer, QWidget* parent)
    : QWidget(parent), context_(context), answer_(std::move(answer)), login_(account.login()),
      password_(account.password()), name_(account.name())
{
    setObjectName(QStringLiteral("autofillAccountTile"));
    const AppLocalizations& l10n = *context.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(6);
    if (!login_.empty())
        column->addWidget(new PassiveCard(l10n.account_login_long(), QString::fromStdString(login_), this));
    if (!password_.empty())
        column->addWidget(makePasswordAdvice(account.strength().value_or(Strength::unknown), l10n, this));
    auto* fillButton = new QPushButton(l10n.android_autofill_choose_account(), this);
    fillButton->setObjectName(QStringLiteral("fillWithCredentialsButton"));
    fillButton->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(fillButton);
    connect(fillButton, &QPushButton::clicked, this, &AutofillAccountTileContent::fill);
    column->addWidget(fillButton, 0, Qt::AlignHCenter);
    setFocusProxy(fillButton);
}

AutofillAccountTileContent::~AutofillAccountTileContent()
{
    // The password stays in the member as long as the tile lives, because the button can be
    // pressed again after a refusal. It is cleared with the tile.
    wipe(password_.data(), password_.size());
}

void AutofillAccountTileContent::fill()
{
    fireAndForget(answerAutofill(PageScope(this, context_), answer_, login_, password_, name_));
}

TileContentFactory autofillTileContent(ScreenContext context)
{
    return [context](const CredentialElementState& element, QWidget* parent) -> QWidget* {
        // An element that is not an internet account gets no content, so the caller has to expect
        // null.
        const auto* account = dynamic_cast<const InternetAccountState*>(&element);
        if (!account) return nullptr;
        // Read each time a tile is built, not when the factory is made.
        const std::shared_ptr<AndroidAutofillResponseChannel> channel =
            context.container->read(androidAutofillChannelProvider);
        // An ordinary lambda that calls a coroutine function: the captured channel is passed on as
        // an argument and so lives in that coroutine's frame, even if the tile and its answer are
        // gone before the platform replies.
        AutofillAnswer answer = [channel](std::string login, std::string password, std::string name) {
            return answerThroughChannel(channel, std::move(login), std::move(password), std::move(name));
        };
        return new AutofillAccountTileContent(context, *account, std::move(answer), parent);
    };
}

} // namespace lockwren::app
