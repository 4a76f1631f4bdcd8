/*
 * Runs both sides of making a trusted contact. The inviter goes from NewContactScreen, which has
 * an invitation generated, to NewContactQRScreen, which displays it; the invitee goes from
 * NewContactScanScreen, which exchanges a code for the invitation data, to
 * NewContactSetNameScreen, which accepts it under a chosen name. That data passes between the last
 * two through pendingContactInvitationProvider, with only its relationship id in the route. Each
 * submit() is a coroutine that its screen may not outlive, so it works on local copies and asks
 * its PageScope before going on after the wait.
 */
#include "app/features/contacts/new_contact_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "app/features/app_build_settings.h"
#include "app/features/contacts/contact_operations.h"
#include "app/features/contacts/contact_rules.h"
#include "app/features/links/link_pages.h"
#include "app/features/vault_list/join_vault_screens.h"
#include "app/features/vault_list/transfer_code_form.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "core/exceptions/core_exceptions.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

// The same word as the host in the text made by invitationQrText. The two are separate literals,
// so a change to one has to be made in the other.
inline constexpr const char* kContactProtocolHost = "contact-protocol";

// Clears a screen's running flag when its flow ends, if the screen is still there.
template <typename Screen> struct ContactFlowRunning {
    QPointer<Screen> screen;
    bool Screen::*flag;
    ~ContactFlowRunning()
    {
        if (screen) (*screen).*flag = false;
    }
};

std::vector<Contact> currentContacts(const ScreenContext& context)
{
    return context.container->read(contactListProvider);
}

} // namespace

// Requires exactly one match because a name does not identify a contact: with two contacts called
// "Bob" there is no telling which relationship is meant, so neither is reused.
std::optional<std::string> reinvitedRelationship(const std::optional<QString>& initialName,
                                                 const std::vector<Contact>& contacts)
{
    if (!initialName) return std::nullopt;
    const std::string name = initialName->toStdString();
    const auto named = [&](const Contact& c) { return c.name == name; };
    if (std::count_if(contacts.begin(), contacts.end(), named) != 1) return std::nullopt;
    return std::find_if(contacts.begin(), contacts.end(), named)->id;
}

QString contactCodeFailureText(const LockWrenCoreException& failure, const QString& reason,
                               const AppLocalizations& l10n)
{
    // The pointer form of dynamic_cast gives null for another type instead of throwing, and it
    // also matches classes derived from the self-invitation.
    if (dynamic_cast<const SelfInvitationException*>(&failure)) return reason;
    return l10n.physical_data_transfer_bad_code();
}

NewContactScreen::NewContactScreen(const ScreenContext& context, std::optional<QString> initialName)
    : ContactPage(context, QStringLiteral("NewContactScreen"), context.l10n->new_contact_screen_title()),
      initialName_(std::move(initialName))
{
    const AppLocalizations& l10n = *context.l10n;
    name_ =
        addField(l10n.newContactNameLabel(), l10n.newContactNameHint(), QStringLiteral("contactNameField"));
    if (initialName_) name_.edit->setText(*initialName_);
    displayName_ = addField(l10n.new_contact_invitation_display_name_label(), QString(),
                            QStringLiteral("displayNameField"));
    // The vault name is only a suggestion for the display name, so a failed read must not keep the
    // screen from opening.
    try {
        displayName_.edit->setText(context.container->read(currentVaultNameProvider));
    } catch (const std::exception&) {
        // No vault list to read (the vault went meanwhile): the field starts empty.
    }
    column()->addStretch(1);
    QPushButton* next = addWideButton(l10n.next(), QStringLiteral("nextButton"));
    // One lambda serves the button and the Enter key of both fields, so each path goes through the
    // same checks in submit().
    const auto start = [this] { fireAndForget(submit()); };
    connect(next, &QPushButton::clicked, this, start);
    connect(name_.edit, &QLineEdit::returnPressed, this, start);
    connect(displayName_.edit, &QLineEdit::returnPressed, this, start);
    setFocusProxy(name_.edit);
}

QCoro::Task<void> NewContactScreen::submit()
{
    // Copied because the screen, and its own context with it, may be gone when the coroutine
    // resumes.
    const ScreenContext ctx = context();
    const std::vector<Contact> contacts = currentContacts(ctx);
    const QString name = name_.edit->text();
    const auto error = contactNameError(name, contacts, *ctx.l10n, initialName_);
    showFieldError(name_, error);
    // The name the invitation shows is required too: an empty one names no page to go to, after
    // the invitation was already made at the server.
    const QString displayName = displayName_.edit->text();
    // Both errors are computed and shown before any return, so one press marks both fields when
    // both are wrong.
    const auto displayNameError = requiredFieldError(displayName, *ctx.l10n);
    showFieldError(displayName_, displayNameError);
    // The running check and the assignment below it have no suspension between them, so a second
    // click or Enter during the call cannot create a second invitation.
    if (running_ || error || displayNameError) co_return;
    running_ = true;
    ContactFlowRunning<NewContactScreen> running{this, &NewContactScreen::running_};
    // Looked up by the name the screen was opened with, not the one typed. Opened for "Bob" and
    // changed to "Bobby", it still reuses Bob's relationship, and the new name goes along in the
    // call.
    const std::optional<std::string> reused = reinvitedRelationship(initialName_, contacts);
    auto call = withOperations<PhysicalDataTransferDTO>(
        currentPersoVaultOperations(ctx),
        [own = displayName.toStdString(), contact = name.toStdString(), reused](PersoVaultOperations& ops) {
            return ops.contacts.generateTrustedContactInvitation(own, contact, reused);
        });
    const PageScope pageScope = scope();
    auto waiting = awaitCall(pageScope, std::move(call), CallToasts(ToastPolicy::whilePageShown));
    const auto outcome = co_await std::move(waiting);
    // Navigation happens only while this page is still the one shown; otherwise a late answer
    // would pull the user away from wherever they went meanwhile.
    if (!pageScope.shown() || outcome.isFailure()) co_return;
    go(ContactInvitationRoute{.code = QString::fromStdString(outcome.value().physicalTransferCodes),
                              .name = name,
                              .displayInvitationName = displayName,
                              .expiryDate = outcome.value().expirationDate},
       ctx);
}

NewContactQRScreen::NewContactQRScreen(const ScreenContext& context, const ContactInvitationRoute& route)
    : ContactPage(context, QStringLiteral("NewContactQRScreen"), context.l10n->contact_invitation_title()),
      message_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    addText(l10n.contact_invitation_show_qr(route.name), QStringLiteral("showQrText"));
    addCode(invitationQrText(route.code), route.code);
    addText(l10n.contact_invitation_send_message(route.name), QStringLiteral("sendMessageText"));
    const QString link =
        invitationLink(QString::fromLatin1(build::kWebOrigin), route.displayInvitationName, route.code);
    message_ = addText(invitationMessage(link, route.expiryDate, l10n), QStringLiteral("invitationMessage"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setStyleSheet(QStringLiteral("background: #F0F0F0; border-radius: 8px; padding: 12px;"));
    auto* row = new QHBoxLayout();
    auto* copyLabel = new QLabel(l10n.contact_invitation_copy_message(), content());
    copyLabel->setObjectName(QStringLiteral("copyMessageText"));
    row->addWidget(copyLabel);
    // The button is given the label's finished text, so what is copied is the message as
    // displayed, including its link and expiry.
    auto* copy = makeClipboardButton(message_->text(), l10n.contact_invitation_message_label(), true, l10n,
                                     copyAction(), {}, content());
    copy->setObjectName(QStringLiteral("copyMessageButton"));
    copy->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(copy);
    row->addStretch(1);
    column()->addLayout(row);
    column()->addStretch(1);
    QPushButton* finish = addWideButton(l10n.finish(), QStringLiteral("finishButton"));
    // The context is captured by value because the constructor's reference does not last until the
    // click.
    connect(finish, &QPushButton::clicked, this, [context] { returnToVaultScreen(context); });
    setFocusProxy(finish);
}

NewContactScanScreen::NewContactScanScreen(const ScreenContext& context)
    : ContactPage(context, QStringLiteral("NewContactScanScreen"), context.l10n->new_contact_scan_title()),
      code_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    addText(l10n.type_or_scan_code(), QStringLiteral("typeOrScanText"));
    code_ = new TransferCodeRow(context, kContactProtocolHost, content());
    column()->addWidget(code_);
    column()->addStretch(1);
    QPushButton* validate = addWideButton(l10n.validate(), QStringLiteral("validateButton"));
    const auto start = [this] { fireAndForget(submit()); };
    connect(validate, &QPushButton::clicked, this, start);
    connect(code_->field(), &QLineEdit::returnPressed, this, start);
    setFocusProxy(code_->field());
}

QCoro::Task<void> NewContactScanScreen::submit()
{
    if (running_ || !code_->validate()) co_return;
    running_ = true;
    ContactFlowRunning<NewContactScanScreen> running{this, &NewContactScanScreen::running_};
    const ScreenContext ctx = context();
    auto call = withOperations<TrustedContactData>(
        currentPersoVaultOperations(ctx), [code = code_->code().toStdString()](PersoVaultOperations& ops) {
            return ops.contacts.retrieveContactDataFromPairingCode(code);
        });
    CallToasts toasts(ToastPolicy::whilePageShown);
    // The failure handler captures this pointer by value and so does not depend on the coroutine's
    // locals.
    const AppLocalizations* l10n = ctx.l10n;
    toasts.failure = [l10n](const LockWrenCoreException& failure, const QString& reason) {
        return std::optional<QString>(contactCodeFailureText(failure, reason, *l10n));
    };
    const PageScope pageScope = scope();
    auto waiting = awaitCall(pageScope, std::move(call), std::move(toasts));
    auto outcome = co_await std::move(waiting);
    if (outcome.isFailure()) co_return;
    TrustedContactData data = outcome.value();
    // Read before the data is moved into the provider below, since the route needs the id
    // afterwards.
    const QString relationship = QString::fromStdString(data.contactRelationshipID);
    // With the page no longer shown, no naming screen will follow to take the invitation, so it is
    // wiped here and never put in the provider.
    if (!pageScope.shown()) {
        links::wipeContactData(data);
        co_return;
    }
    // Must come before go(): building the naming page takes the invitation from the provider under
    // this same id. The wipe that follows clears whatever the move left in the local variable.
    ctx.container->read(pendingContactInvitationProvider)->keep(std::move(data));
    links::wipeContactData(data);
    go(NewContactSetNameRoute{.contactData = relationship}, ctx);
}

NewContactSetNameScreen::NewContactSetNameScreen(const ScreenContext& context, TrustedContactData invitation)
    : ContactPage(context, QStringLiteral("NewContactSetNameScreen"), context.l10n->newContactNameTitle()),
      invitation_(std::move(invitation))
{
    const AppLocalizations& l10n = *context.l10n;
    name_ =
        addField(l10n.newContactNameLabel(), l10n.newContactNameHint(), QStringLiteral("contactNameField"));
    name_.edit->setText(QString::fromStdString(invitation_.name));
    column()->addStretch(1);
    QPushButton* validate = addWideButton(l10n.validate(), QStringLiteral("validateButton"));
    const auto start = [this] { fireAndForget(submit()); };
    connect(validate, &QPushButton::clicked, this, start);
    connect(name_.edit, &QLineEdit::returnPressed, this, start);
    setFocusProxy(name_.edit);
    if (!holdsInvitation()) {
        // Nothing in memory to accept (the invitation was used, or the location opened again).
        showFieldError(name_, l10n.physical_data_transfer_bad_code());
        // Disabling the button does not stop Enter in the field, which still calls submit(); the
        // holdsInvitation() test there covers that path.
        validate->setEnabled(false);
    }
}

NewContactSetNameScreen::~NewContactSetNameScreen()
{
    // Covers leaving the screen without accepting; after an acceptance submit() has already wiped
    // the data.
    links::wipeContactData(invitation_);
}

QCoro::Task<void> NewContactSetNameScreen::submit()
{
    const ScreenContext ctx = context();
    const QString name = name_.edit->text();
    // No initial name is passed, unlike on the inviter's screen: the prefilled name comes from the
    // invitation, and if a contact already has it the user must choose another.
    const auto error = contactNameError(name, currentContacts(ctx), *ctx.l10n);
    showFieldError(name_, error);
    if (running_ || error || !holdsInvitation()) co_return;
    running_ = true;
    ContactFlowRunning<NewContactSetNameScreen> running{this, &NewContactSetNameScreen::running_};
    auto call = withOperations<std::string>(
        currentPersoVaultOperations(ctx),
        [data = invitation_, contact = name.toStdString()](PersoVaultOperations& ops) {
            return ops.contacts.acceptTrustedContactRelationship(data, contact);
        });
    const PageScope pageScope = scope();
    auto waiting = awaitCall(pageScope, std::move(call), CallToasts(ToastPolicy::whilePageShown));
    const auto outcome = co_await std::move(waiting);
    // Tests alive() and not shown(), because the steps below are due even when another page covers
    // this one. If the screen is gone, its destructor has wiped the invitation and the member must
    // not be touched. After a failure the invitation is kept, so the user can try again.
    if (!pageScope.alive() || outcome.isFailure()) co_return;
    links::wipeContactData(invitation_);
    ctx.notifications->success(ctx.l10n->trustedContactAdded(QString::fromStdString(outcome.value())));
    // Comes last because leaving may destroy this screen; nothing after it uses a member.
    if (pageScope.shown()) returnToVaultScreen(ctx);
}

} // namespace lockwren::app
