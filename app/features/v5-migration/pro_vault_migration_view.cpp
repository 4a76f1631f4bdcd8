/*
 * Shows one row per vault to migrate and runs what its buttons start. Migrating and opening
 * read-only are coroutines on the same path: challenges are fetched first, then a master password
 * comes from biometry or the dialog, and only then is the vault converted or unlocked. They hold
 * the vault by shared pointer and the row by PageScope, which is asked whether the row is still
 * shown before the next visible step. Failures along that path are collected as outcomes and told
 * as notifications; a vault with an unknown user or a revoked device can be removed from this
 * device on the way.
 */
#include "app/features/v5-migration/pro_vault_migration_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/components/dialogs.h"
#include "app/components/secret_field.h"
#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/v5-migration/pro_vault_reset_password_v5_screen.h"
#include "app/features/v5-migration/v5_migration_flows.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault/vault_widgets.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/utils/outcome.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_v5_list_operations.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5_forgotten_password.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5_read_only.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

using Failure = std::shared_ptr<const LockWrenCoreException>;

// The forgotten-password operations of a vault being migrated, keeping the vault alive with them.
std::shared_ptr<ProVaultV5ForgottenPasswordInterface> forgottenPasswordOf(std::shared_ptr<ProVaultV5> vault)
{
    // Members are destroyed in reverse order, so the operations go before the vault they were
    // built on. Swapping the two would end the vault first.
    struct Held {
        std::shared_ptr<ProVaultV5> vault;
        ProVaultV5ForgottenPassword operations;
    };
    auto held = std::make_shared<Held>(Held{vault, ProVaultV5ForgottenPassword(*vault)});
    // The returned pointer points at the operations but shares ownership of the whole Held, so
    // both live until its last copy is gone.
    return {held, &held->operations};
}

// The read-only vault implements the interface itself, so the pointer only needs converting.
// Having both overloads under one name lets passwordForV5 open the reset page for either vault
// type.
std::shared_ptr<ProVaultV5ForgottenPasswordInterface>
forgottenPasswordOf(std::shared_ptr<ProVaultV5ReadOnly> vault)
{
    return vault;
}

// Asks whether the vault may leave this device. The overlay is held weakly because this runs from
// a callback stored in the vault's services, which must not keep the overlay alive. A flow without
// an overlay passes an empty pointer: lock() then gives null and nothing is hidden.
QCoro::Task<bool> confirmLocalRemoval(ScreenContext context, std::weak_ptr<FlowOverlay> overlay)
{
    // The dialog shows under the overlay: the overlay goes first.
    if (const auto shown = overlay.lock()) shown->hide();
    auto asking =
        showDeletionConfirmationDialog(context.dialogs(), context.l10n->pro_vault_v5_removal_prompt());
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

// What the vault objects of an action reach: the previous version's list, the device's key store,
// the current vault list, and the user, who is asked before the vault leaves this device.
ProVaultV5Services servicesFor(const ScreenContext& context, std::weak_ptr<FlowOverlay> overlay)
{
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    ProVaultV5Services services;
    // The list, the persistence and the orchestrator captured below are borrowed from the core, so
    // the services must not outlive it. The context and the weak overlay pointer are copied into
    // their callback, which runs after this function has returned.
    services.vaultListV5 = &core.vaultListV5();
    services.persistence = &core.persistence();
    services.confirmLocalRemoval = [context, overlay] { return confirmLocalRemoval(context, overlay); };
    services.addProVaultFromV5 = [&list = core.vaultListOrchestrator()](
                                     ProVaultPublicDescriptionV5 description, Base64KeyPair signingKeys,
                                     Base64KeyPair backupKeys) {
        return addProVaultFromV5(list, std::move(description), std::move(signingKeys), std::move(backupKeys));
    };
    return services;
}

// The vault is of no more use on this device (the server no longer knows its user, or revoked the
// device): it goes from this device once the user agrees, then `reason` is told.
QCoro::Task<void> forgetVault(ScreenContext context, std::int64_t id, QString reason)
{
    const AppLocalizations& l10n = *context.l10n;
    auto asking = showDeletionConfirmationDialog(context.dialogs(), l10n.pro_vault_v5_removal_prompt());
    const bool remove = co_await std::move(asking);
    if (remove) {
        LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
        auto deleting = detail::awaitOutcome(core.vaultListV5().deleteVaultV5(id));
        const auto deleted = co_await std::move(deleting);
        // When the deletion fails, its own error is told in place of `reason`, and the entry may
        // still be there.
        if (deleted.isFailure()) {
            context.notifications->error(l10n.vault_delete_error());
            co_return;
        }
    }
    // Also reached when the user declined: the vault stays, but the reason is told all the same.
    context.notifications->error(reason);
}

// Goes by dynamic type, so an exception derived from the revoked one counts too. The password
// dialog closes on this test and checkTypedPassword sets its flag on it; if the two differed, the
// dialog could close on a revocation that the flow takes for the user giving up.
bool isRevocation(const LockWrenCoreException& failure)
{
    return dynamic_cast<const ProDeviceRevokedException*>(&failure) != nullptr;
}

// One attempt with challenges of its own, so a retry in the dialog does not reuse those of the
// attempt before. Success is a normal return and everything else an exception: the empty answer
// for an unknown user is turned into one, so that the caller has a single kind of failure to
// handle. The password is taken by value and wiped on return and on throw alike.
template <typename Vault>
QCoro::Task<void> authenticateWithFreshChallenges(std::shared_ptr<Vault> vault, std::string password)
{
    const WipedAtScopeEnd wipe(password);
    // A revocation is not asked about here: the password dialog and its overlay still cover the window.
    auto asking = vault->getProVaultChallengesV5(RevokedVaultRemoval::leftToCaller);
    auto challenges = co_await std::move(asking);
    if (!challenges) throw UnauthorizedEmailAddressException();
    auto trying = vault->tryAuthenticationWithMasterPassword(std::move(*challenges), password);
    co_await std::move(trying);
}

// The dialog's check of a typed password: the server accepts it against fresh challenges, or its
// refusal comes back to the dialog, which shows it and stays open; a revocation closes the dialog
// and is noted in `revoked` for the flow.
template <typename Vault>
QCoro::Task<Failure> checkTypedPassword(std::shared_ptr<Vault> vault, SecretBytes typed,
                                        std::shared_ptr<bool> revoked)
{
    // The attempt below receives its own copy of this text, and each of the two coroutines wipes
    // the one it holds.
    std::string text = secretText(typed);
    const WipedAtScopeEnd wipeText(text);
    auto checking = detail::awaitOutcome(authenticateWithFreshChallenges(vault, text));
    const auto outcome = co_await std::move(checking);
    // Stays null when the password was accepted, which is how the dialog learns of success.
    Failure failure;
    if (outcome.isFailure()) failure = outcome.failurePointer();
    if (failure && isRevocation(*failure)) *revoked = true;
    co_return failure;
}

// The master password the server accepted: the one kept behind biometry in the previous version,
// else the one the user types. None when the user gave up or left for the reset page.
template <typename Vault, typename Challenges>
QCoro::Task<std::optional<SecretBytes>> passwordForV5(ScreenContext context, std::shared_ptr<Vault> vault,
                                                      Challenges challenges)
{
    const AppLocalizations& l10n = *context.l10n;
    auto prompting = detail::awaitOutcome(vault->authenticateWithBiometryV5(
        l10n.vault_unlock_title().toStdString(), l10n.cancel().toStdString()));
    const auto biometric = co_await std::move(prompting);
    // The repair follows any prompt that succeeded or failed for another reason than biometry not
    // being in use. Success is tested first because there is an exception to look at only after a
    // failure.
    if (biometric.isSuccess() || !dynamic_cast<const BiometryNotUsedException*>(&biometric.exception()))
        context.container->read(vaultServicesProvider).biometrySource().repairTextInput();
    if (biometric.isSuccess()) {
        std::string password = biometric.value();
        const WipedAtScopeEnd wipe(password);
        // A kept password that does not pass is not reported: the outcome is dropped and the
        // dialog below asks the user instead.
        auto trying = detail::awaitOutcome(vault->tryAuthenticationWithMasterPassword(challenges, password));
        const auto tried = co_await std::move(trying);
        // The result is copied before the scope ends, so it is complete when `password` is wiped.
        if (tried.isSuccess()) co_return SecretBytes::copyOf(password);
    }
    const ProVaultPublicDescriptionV5& description = vault->descriptionV5();
    PasswordDialogOptions dialog;
    dialog.title = l10n.master_password_input();
    dialog.vaultNameDescriptors = {QString::fromStdString(description.displayName),
                                   QString::fromStdString(description.email)};
    // Shared between this coroutine and the dialog's check, which sets it while the dialog is
    // open; it is read here once the dialog has returned.
    const auto revoked = std::make_shared<bool>(false);
    dialog.onCheckPassword = [vault, revoked](SecretBytes typed) {
        return checkTypedPassword(vault, std::move(typed), revoked);
    };
    dialog.closesOnFailure = isRevocation;
    dialog.onForgotPasswordPressed = [context, vault] {
        openProVaultResetPasswordV5Page(context, forgottenPasswordOf(vault));
    };
    const std::int64_t id = description.id;
    auto asking = showPasswordDialog(context, std::move(dialog));
    std::optional<SecretBytes> typed = co_await std::move(asking);
    // Revoked while the password was checked: asked now that the dialog and its overlay are gone.
    if (*revoked) {
        // Only the flag came back from the check, not the failure, so an exception of the same
        // type is made to look up its text.
        const QString told = migrationFailureText(ProDeviceRevokedException(), l10n);
        auto forgetting = forgetVault(context, id, told);
        co_await std::move(forgetting);
    }
    co_return std::move(typed);
}

// The vault is initialised before it is asked for challenges. A throw from either step ends this
// task and reaches challengesOrEnd as a failed outcome, while an empty result passes through as
// the answer for an unknown user. Unlike the dialog's check, this request does not leave the
// removal of a revoked vault to the caller.
QCoro::Task<std::optional<AuthenticationChallenges>> challengesForMigration(std::shared_ptr<ProVaultV5> vault)
{
    auto initialising = vault->initVaultForDeviceAndDataMigration();
    co_await std::move(initialising);
    auto asking = vault->getProVaultChallengesV5();
    co_return co_await std::move(asking);
}

// The same two steps for the read-only vault, with its own initialisation and its own challenge
// type. That difference in type is why challengesOrEnd and passwordForV5 are templates.
QCoro::Task<std::optional<DeviceAndPasswordChallengeV5>>
challengesForReadOnly(std::shared_ptr<ProVaultV5ReadOnly> vault)
{
    auto initialising = vault->initVaultForReadOnly();
    co_await std::move(initialising);
    auto asking = vault->getProVaultChallengesV5();
    co_return co_await std::move(asking);
}

// The challenges of an action's first request. None once the action has ended: its failure told,
// or the vault of a user the server no longer knows handled. The overlay goes before anything shows.
template <typename Challenges>
QCoro::Task<std::optional<Challenges>> challengesOrEnd(ScreenContext context, std::int64_t id,
                                                       QCoro::Task<std::optional<Challenges>> asking,
                                                       std::shared_ptr<FlowOverlay> overlay)
{
    auto preparing = detail::awaitOutcome(std::move(asking));
    const auto prepared = co_await std::move(preparing);
    if (overlay) overlay->hide();
    // Two different ends: a failure is only told and the vault is kept, whereas an empty answer
    // means the server does not know the user, so removal is offered through forgetVault.
    if (prepared.isFailure()) {
        context.notifications->error(migrationFailureText(prepared.exception(), *context.l10n));
        co_return std::nullopt;
    }
    if (!prepared.value()) {
        const QString told = migrationFailureText(UnauthorizedEmailAddressException(), *context.l10n);
        auto forgetting = forgetVault(context, id, told);
        co_await std::move(forgetting);
    }
    // After forgetVault this is still empty, whatever the user chose there, so both callers stop
    // on the same test.
    co_return prepared.value();
}

// Migrates the device and the data of `description` to the current version; the row leaves the
// list once the previous entry is marked migrated.
QCoro::Task<void> migrateProVault(PageScope row, ProVaultPublicDescriptionV5 description)
{
    const ScreenContext context = row.context();
    const AppLocalizations& l10n = *context.l10n;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    const QString name = proVaultV5Name(description);
    auto overlay = std::make_shared<FlowOverlay>(context.loading());
    // Shown before the vault is set up, because a QCoro task starts running at the call: the first
    // request is already under way when challengesOrEnd receives it.
    overlay->show(l10n.migrating_vault(name));
    auto vault =
        std::make_shared<ProVaultV5>(description, core.persistence().files, servicesFor(context, overlay));

    auto preparing = challengesOrEnd(context, description.id, challengesForMigration(vault), overlay);
    const std::optional<AuthenticationChallenges> prepared = co_await std::move(preparing);
    overlay->hide();
    // The row is asked again after the wait. Once it is no longer shown, no password prompt should
    // appear for it.
    if (!prepared || !row.shown()) co_return;
    const AuthenticationChallenges challenges = *prepared;
    auto asking = passwordForV5(context, vault, challenges);
    const std::optional<SecretBytes> typed = co_await std::move(asking);
    if (!typed) co_return;

    // The overlay was down so that the prompt and the dialog could be used; it returns for the
    // conversion itself.
    overlay->show(l10n.migrating_vault(name));
    std::string password = secretText(*typed);
    const WipedAtScopeEnd wipe(password);
    auto migrating = detail::awaitOutcome(vault->migrateDeviceAndDataFromV5ToV6(password, challenges));
    const auto migrated = co_await std::move(migrating);
    overlay->hide();
    // Three ends: a failure is told, a true value is announced as success, and a false one ends
    // without a notification.
    if (migrated.isFailure())
        context.notifications->error(migrationFailureText(migrated.exception(), l10n));
    else if (migrated.value())
        context.notifications->success(l10n.vault_successfully_migrated(name));
}

// Opens `description` on the vault screen without migrating it: its data, converted in memory, in
// a vault that refuses every change.
QCoro::Task<void> openProVaultReadOnly(PageScope row, ProVaultPublicDescriptionV5 description)
{
    const ScreenContext context = row.context();
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    // This flow has no overlay. The empty weak pointer given to the services and the null one
    // given to challengesOrEnd make both skip their hiding step.
    auto vault =
        std::make_shared<ProVaultV5ReadOnly>(description, core.persistence().files, servicesFor(context, {}));
    auto preparing = challengesOrEnd(context, description.id, challengesForReadOnly(vault), nullptr);
    const std::optional<DeviceAndPasswordChallengeV5> prepared = co_await std::move(preparing);
    if (!prepared || !row.shown()) co_return;
    auto asking = passwordForV5(context, vault, *prepared);
    const std::optional<SecretBytes> typed = co_await std::move(asking);
    if (!typed) co_return;

    // The toasts travel with the call into awaitCall, so this function shows no error of its own
    // when the unlocking fails.
    CallToasts toasts(ToastPolicy::always);
    auto opening = awaitCall(row, core.unlockProVaultV5ForReadOnly(vault), std::move(toasts));
    const auto opened = co_await std::move(opening);
    if (opened.isFailure() || !row.shown()) co_return;
    // The vault is set before the route changes, so it is already the current one when the vault
    // screen opens.
    currentVaultProvider.set(*context.container, CurrentVault{true, opened.value()});
    go(VaultRoute{false, false}, context);
}

// The accessible name is separate from the text because the visible words are the same on every
// row; callers add the vault's name to tell the rows apart.
QPushButton* textButton(const QString& text, const QString& objectName, const QString& accessibleName,
                        QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(accessibleName);
    pressOnEnter(button);
    return button;
}

} // namespace

// The display name "Team" with the email E gives "Team - E". The separator stays even when one of
// the two is empty.
QString proVaultV5Name(const ProVaultPublicDescriptionV5& vault)
{
    return QString::fromStdString(vault.displayName) + QStringLiteral(" - ") +
           QString::fromStdString(vault.email);
}

// Builds one row: label, the two lines of text, then the three buttons. The description is moved
// into `vault_`, so the body reads the member and not the parameter. The id goes into the object
// name to keep rows distinct: id 7 gives "proVaultToMigrate_7".
ProVaultToMigrate::ProVaultToMigrate(const ScreenContext& context, ProVaultPublicDescriptionV5 vault,
                                     QWidget* parent)
    : QWidget(parent), context_(context), vault_(std::move(vault))
{
    const AppLocalizations& l10n = *context.l10n;
    setObjectName(QStringLiteral("proVaultToMigrate_%1").arg(vault_.id));
    const QString name = proVaultV5Name(vault_);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new ProVaultLabel(this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = plainLabel(QString::fromStdString(vault_.displayName), this);
    title->setObjectName(QStringLiteral("proVaultTitle"));
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* subtitle = plainLabel(QString::fromStdString(vault_.email), this);
    subtitle->setObjectName(QStringLiteral("proVaultSubtitle"));
    subtitle->setWordWrap(true);
    // A long organisation or address gives way to the buttons rather than widen the page.
    for (QLabel* text : {title, subtitle}) {
        // Ignored drops the text's preferred width from the layout's reckoning, which leaves the
        // minimum of 80 as the only floor. With word wrap on, a long text then grows in height.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->setMinimumWidth(80);
        texts->addWidget(text);
    }
    // The stretch of 1 gives this column the width that the label and the buttons leave over.
    line->addLayout(texts, 1);

    QPushButton* remove = textButton(l10n.delete_(), QStringLiteral("proDeleteButton"),
                                     l10n.delete_() + QStringLiteral(" ") + name, this);
    remove->setProperty("tone", QStringLiteral("error"));
    const QString readOnly = l10n.open_in_read_only_mode();
    // The button's text may hold line breaks, which do not belong in a spoken name:
    // "Open\nread-only" becomes "Open read-only" before the vault's name is added. The replacement
    // works on a copy, since replace() changes the string in place.
    QPushButton* open = textButton(
        readOnly, QStringLiteral("proReadOnlyButton"),
        QString(readOnly).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QStringLiteral(" ") + name, this);
    migrate_ = makeButton(l10n.migrate_button(), QStringLiteral("proMigrateButton"), this);
    migrate_->setAccessibleName(l10n.migrate_button() + QStringLiteral(" ") + name);
    pressOnEnter(migrate_);
    for (QPushButton* button : {remove, open, migrate_})
        line->addWidget(button, 0, Qt::AlignVCenter);

    connect(remove, &QPushButton::clicked, this, [this] {
        fireAndForget(deleteVaultV5AfterConfirmation(PageScope(this, context_),
                                                     context_.l10n->vault_delete_prompt(), vault_.id));
    });
    // The flows take the scope and the description by value, so one that is still waiting does not
    // read the row's members after the row is gone.
    connect(open, &QPushButton::clicked, this,
            [this] { fireAndForget(openProVaultReadOnly(PageScope(this, context_), vault_)); });
    connect(migrate_, &QPushButton::clicked, this,
            [this] { fireAndForget(migrateProVault(PageScope(this, context_), vault_)); });
}

// The rows keep the order of `vaults`. An empty list still gives the heading, with no row under
// it.
ProVaultMigrationView::ProVaultMigrationView(const ScreenContext& context,
                                             const std::vector<ProVaultPublicDescriptionV5>& vaults,
                                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("proVaultMigrationView"));
    // No scrolling of its own: the page's column scrolls.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 12, 6, 0);
    rows->setSpacing(16);
    auto* heading = new QLabel(context.l10n->following_vaults_need_to_be_migrated(), this);
    heading->setObjectName(QStringLiteral("followingProVaultsText"));
    heading->setWordWrap(true);
    rows->addWidget(heading);
    for (const ProVaultPublicDescriptionV5& vault : vaults) {
        auto* row = new ProVaultToMigrate(context, vault, this);
        rows->addWidget(row);
        // Only the first row's button is kept: with three vaults, the test fails for the second
        // and the third.
        if (!first_) first_ = row->migrateButton();
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    rows->addStretch(1);
}

} // namespace lockwren::app
