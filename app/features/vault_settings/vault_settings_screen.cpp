/*
 * Builds the settings page of the vault that is open and carries out what its rows ask for: the
 * auto-lock delay, clipboard clearing, renaming, CSV export and deletion, with the global settings
 * below. The constructor reads the current vault once and decides from it which rows exist or are
 * enabled, while the heading, delay and clipboard switch follow their providers through watches.
 * Clicks start coroutines that copy what they need from the page before suspending, then use a
 * PageScope to learn whether the page still stands. Exporting goes through writeVaultExport, which
 * takes a text generator for either kind of vault, so that choosing the vault and writing the file
 * stay separate.
 */
#include "app/features/vault_settings/vault_settings_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <memory>

#include "app/components/dialog_card.h"
#include "app/components/dialogs.h"
#include "app/components/file_chooser.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/features/settings/setting_rows.h"
#include "app/features/settings/settings_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/theme/theme.h"
#include "core/cryptography/secret_bytes.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_import_export_methods.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "platform/runtime/worker.h"

namespace lockwren::app {
namespace {

// The order here is the order of the drop-down's rows, and the seconds become their item data, so
// the label is for display only: "3h" carries 10800. The array size must follow the number of
// entries, since a missing one would become an entry with a null label and 0 seconds.
constexpr std::array<AutoLockChoice, 10> kAutoLockChoices{{
    {"0s", 0},
    {"30s", 30},
    {"1min", 60},
    {"5min", 300},
    {"15min", 900},
    {"30min", 1800},
    {"1h", 3600},
    {"3h", 10800},
    {"6h", 21600},
    {"12h", 43200},
}};

const QColor kDeleteColour(0xB0, 0x00, 0x20);

LockWrenCore& vaultCore(const ScreenContext& context)
{
    return context.container->read(vaultServicesProvider).facade();
}

// The CSV text of personal vault `index`, through the operations of that vault kept for the call.
QCoro::Task<std::string> persoExport(LockWrenCore* core, int index)
{
    // The generator runs across suspensions, so the operations stay in this coroutine's frame
    // until the text has been returned.
    auto operations = persoVaultOperations(*core, index);
    auto generating = operations->csv.generateExport();
    std::string text = co_await std::move(generating);
    co_return text;
}

// The vault is taken by value: the coroutine frame then shares its ownership, and the orchestrator
// outlives the await even if the list drops it meanwhile.
QCoro::Task<std::string> proExport(std::shared_ptr<ProVaultOrchestrator> vault)
{
    // A vault without an orchestrator arrives here as a null pointer. The throw surfaces where the
    // task is awaited, so an export fails before its file is touched.
    if (!vault) throw VaultLockedException(ExceptionError::stack());
    auto methods =
        std::make_shared<ProImportExportMethods>(vault, ServiceLocator::global().find<ErrorReporter>());
    auto generating = methods->generateExport();
    std::string text = co_await std::move(generating);
    co_return text;
}

// The alert of a professional vault whose organisation forbids exports.
QCoro::Task<void> showExportNotAllowed(DialogContext context)
{
    auto* card = new DialogCard(QStringLiteral("exportNotAllowedDialog"), context.l10n.cant_export());
    card->addText(context.l10n.cant_export_message(), QStringLiteral("dialogMessage"));
    ui::LayerHost& host = context.host;
    // Closing the card from its only button, with no result, is what lets the openDialog await
    // below finish. The card is the connection's context object, so the handler goes away with it.
    QObject::connect(card->addAction({context.l10n.ok(), std::nullopt}, QStringLiteral("okButton"), true),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, std::nullopt); });
    co_await host.openDialog(card, true);
}

// The drop-down shows the delay in force, without reporting it as a choice.
void showAutoLockDelay(QComboBox* box, std::int64_t seconds)
{
    const QSignalBlocker quiet(box);
    // The lookup compares item data, so the value is wrapped as the same qint64 type the
    // constructor stored: 300 finds row 3, "5min". A delay that is not among the choices gives -1,
    // which leaves the box with nothing selected rather than a wrong row.
    box->setCurrentIndex(box->findData(QVariant::fromValue<qint64>(seconds)));
}

QLabel* headingLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: 700; padding: 16px 16px 8px 16px;"));
    return label;
}

} // namespace

std::span<const AutoLockChoice> autoLockChoices()
{
    // The span points into a constant with static storage, so callers may keep it.
    return kAutoLockChoices;
}

VaultSettingsRows vaultSettingsRows(bool isPro, bool compatibilityMode)
{
    // Compatibility mode counts only for a professional vault: (true, true) gives no rename row
    // and disables password and export, whereas (false, true) leaves a personal vault with the
    // three flags set.
    const bool compatible = !(isPro && compatibilityMode);
    return {.rename = !isPro, .passwordEnabled = compatible, .exportEnabled = compatible};
}

AutoLockTitle autoLockTitle(PlatformName platform, const AppLocalizations& l10n)
{
    // The subtitle exists for desktop platforms only; elsewhere the empty optional makes the
    // constructor leave the label out.
    if (isDesktopPlatform(platform))
        return {l10n.auto_lock_delay_desktop(), l10n.auto_lock_delay_desktop_subtext()};
    return {l10n.auto_lock_delay_smartphone(), std::nullopt};
}

QCoro::Task<bool> writeVaultExport(std::function<QCoro::Task<std::string>()> generate, QString path,
                                   FileSaver save, std::function<bool()> stillWanted)
{
    auto generating = generate();
    // The text sits behind a shared pointer because the write job reads it on another thread
    // through a view that copies nothing; the job's own reference keeps the buffer valid. If the
    // generator throws, nothing below runs.
    auto text = std::make_shared<std::string>(co_await std::move(generating));
    // The wipe happens when this frame's scope ends, thus after the awaited write, and also on the
    // early return or when saving throws. Starting the write without awaiting it would let the
    // wipe run under the worker's feet.
    const WipedAtScopeEnd wipeText(*text);
    // This is the last point at which the export can be dropped; once the worker has the job,
    // leaving the page no longer stops it.
    if (!stillWanted()) co_return false;
    auto write = [text, path, save] { save(path, QByteArrayView(text->data(), qsizetype(text->size()))); };
    co_await runOnWorker(std::move(write));
    co_return true;
}

VaultSettingsScreen::VaultSettingsScreen(const ScreenContext& context, QWidget* parent)
    : PageFrame(QStringLiteral("VaultSettingsScreen"), Look::plain, parent), context_(context)
{
    const AppLocalizations& l10n = *context.l10n;
    const CurrentVault current = context.container->read(currentVaultProvider);
    isPro_ = current.isPro;
    vaultIndex_ = current.vaultIndex;
    bool compatibilityMode = false;
    if (isPro_) {
        try {
            // Without an orchestrator, or after an exception, the defaults stand: no compatibility
            // mode and exports allowed. The export itself checks for a null orchestrator again.
            if (const auto vault = vaultCore(context).proVault(vaultIndex_).orchestrator()) {
                compatibilityMode = vault->v5CompatMode();
                exportAllowed_ = vault->allowedToExport();
            }
        } catch (const std::exception&) {
            // The vault left the list: the page goes back to the list at once (below).
        }
    }
    // Computed once, while the page is built: a later change of compatibility mode does not alter
    // the rows of a page already open.
    const VaultSettingsRows rows = vaultSettingsRows(isPro_, compatibilityMode);

    // The column's parent widget is the content inside the frame, and the rows below are created
    // as its children.
    QVBoxLayout* column = setting_rows::framePage(this, QStringLiteral("VaultSettingsScreen"),
                                                  l10n.settings_bar_title(), context);
    QWidget* content = column->parentWidget();
    // The list always allows scrolling.
    scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The label starts empty because its text comes from the watch below. That is also why
    // rename() never touches the heading itself.
    heading_ = headingLabel(QStringLiteral("vaultSettingsHeading"), QString(), content);
    column->addWidget(heading_);
    column->addWidget(setting_rows::divider(content));
    context.container->watch(currentVaultNameProvider, heading_,
                             [label = heading_, &l10n](const QString& name) {
                                 label->setText(l10n.vault_settings_page_vault_settings(name));
                             });

    auto* password = setting_rows::actionRow(QStringLiteral("vaultPasswordRow"),
                                             l10n.master_password_manage(), content, Icon::lock);
    password->setEnabled(rows.passwordEnabled);
    connect(password, &QPushButton::clicked, this,
            [context] { fireAndForget(push(VaultPasswordRoute{}, context)); });
    column->addWidget(password);
    column->addWidget(setting_rows::divider(content));

    // The auto-lock row: its title (and subtitle on the desktop), then the drop-down.
    const AutoLockTitle lockTitle = autoLockTitle(currentPlatformName(), l10n);
    auto* lockRow = new QWidget(content);
    lockRow->setObjectName(QStringLiteral("autoLockRow"));
    auto* lockLayout = new QHBoxLayout(lockRow);
    lockLayout->setContentsMargins(16, 10, 16, 10);
    lockLayout->setSpacing(setting_rows::kRowGap);
    lockLayout->addWidget(setting_rows::leadingPlace(lockRow, Icon::lock));
    auto* lockTexts = new QVBoxLayout();
    lockTexts->addWidget(setting_rows::rowTitle(QStringLiteral("autoLockRow"), lockTitle.title, lockRow));
    if (lockTitle.subtitle) {
        auto* subtitle = plainLabel(*lockTitle.subtitle, lockRow);
        subtitle->setObjectName(QStringLiteral("autoLockRowSubtitle"));
        subtitle->setWordWrap(true);
        subtitle->setStyleSheet(QStringLiteral("font-size: 13px; color: #5F6368;"));
        lockTexts->addWidget(subtitle);
    }
    lockLayout->addLayout(lockTexts, 1);
    autoLock_ = new QComboBox(lockRow);
    autoLock_->setObjectName(QStringLiteral("autoLockDelay"));
    autoLock_->setAccessibleName(lockTitle.title);
    for (const AutoLockChoice& choice : autoLockChoices())
        autoLock_->addItem(QString::fromLatin1(choice.label), QVariant::fromValue<qint64>(choice.seconds));
    lockLayout->addWidget(autoLock_);
    column->addWidget(lockRow);
    column->addWidget(setting_rows::divider(content));
    context.container->watch(autoLockDelayProvider, autoLock_,
                             [box = autoLock_](std::int64_t seconds) { showAutoLockDelay(box, seconds); });
    // The activated signal comes from the user's choices only, not from setCurrentIndex, so a
    // provider update is not written back as a new setting. It also fires when the row already
    // shown is picked again.
    connect(autoLock_, &QComboBox::activated, this, [this](int row) {
        const QVariant seconds = autoLock_->itemData(row);
        if (seconds.isValid()) fireAndForget(setAutoLockDelay(seconds.toLongLong()));
    });

    auto* clipboard = new QCheckBox(content);
    clipboard->setObjectName(QStringLiteral("secureClipboardSwitch"));
    clipboard->setAccessibleName(l10n.automatically_clear_clipboard());
    column->addWidget(setting_rows::textRow(QStringLiteral("secureClipboardRow"),
                                            l10n.automatically_clear_clipboard(), clipboard, content,
                                            Icon::copy));
    column->addWidget(setting_rows::divider(content));
    // Unlike activated on the drop-down, toggled also fires when the code changes the state.
    // Without the blocker, showing the provider's value would send it straight back to the
    // provider through the handler below.
    context.container->watch(shouldUseSecureClipboardProvider, clipboard, [clipboard](bool activated) {
        const QSignalBlocker quiet(clipboard);
        clipboard->setChecked(activated);
    });
    connect(clipboard, &QCheckBox::toggled, this, [container = context.container](bool activated) {
        shouldUseSecureClipboardProvider.notifier(*container).set(activated);
    });

    if (rows.rename) {
        auto* renameRow = setting_rows::actionRow(QStringLiteral("renameVaultRow"), l10n.vault_rename(),
                                                  content, Icon::edit);
        connect(renameRow, &QPushButton::clicked, this, [this] { fireAndForget(rename()); });
        column->addWidget(renameRow);
        column->addWidget(setting_rows::divider(content));
    }

    auto* exportRow =
        setting_rows::actionRow(QStringLiteral("exportDataRow"), l10n.export_data(), content, Icon::download);
    // Only compatibility mode disables this row. When the organisation forbids exports the row
    // stays clickable, and exportData() answers with an alert that explains why.
    exportRow->setEnabled(rows.exportEnabled);
    connect(exportRow, &QPushButton::clicked, this, [this] { fireAndForget(exportData()); });
    column->addWidget(exportRow);
    column->addWidget(setting_rows::divider(content));

    auto* deleteRow = setting_rows::actionRow(QStringLiteral("deleteVaultRow"), l10n.vault_delete(), content,
                                              Icon::deleteForever, kDeleteColour);
    // The title is looked up by object name, so renaming the row means changing this string too;
    // if no label is found, the title simply keeps its ordinary style. The style sheet receives
    // the colour as "#b00020".
    if (auto* label = deleteRow->findChild<QLabel*>(QStringLiteral("deleteVaultRowTitle")))
        label->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(kDeleteColour.name()));
    connect(deleteRow, &QPushButton::clicked, this, [this] { fireAndForget(deleteVault()); });
    column->addWidget(deleteRow);
    column->addWidget(setting_rows::divider(content));

    column->addSpacing(24);
    column->addWidget(
        headingLabel(QStringLiteral("globalSettingsHeading"), l10n.global_settings_title(), content));
    column->addWidget(new GlobalSettingsView(context, content));
    column->addStretch(1);

    // The vault left the list (whatever removed it): back to the list.
    context.container->watch(currentVaultDTOProvider, this,
                             [context](const std::optional<VaultPublicDescription>& description) {
                                 if (!description) go(VaultListRoute{}, context);
                             });
}

QCoro::Task<void> VaultSettingsScreen::setAutoLockDelay(std::int64_t seconds)
{
    // The context is copied into the coroutine frame, as the page may be destroyed while the call
    // is pending; members may be used after the await only once scope.alive() has confirmed the
    // page. The drop-down already shows the user's pick at this point, which is why a failure has
    // to put the old row back.
    const ScreenContext context = context_;
    const PageScope scope(this, context);
    auto setting = awaitCall(scope, autoLockDelayProvider.notifier(*context.container).set(seconds),
                             CallToasts(ToastPolicy::whilePageShown));
    const auto outcome = co_await std::move(setting);
    // A delay that could not be stored is not in force: the drop-down shows the one that is.
    if (outcome.isFailure() && scope.alive())
        showAutoLockDelay(autoLock_, context.container->read(autoLockDelayProvider));
}

QCoro::Task<void> VaultSettingsScreen::rename()
{
    const ScreenContext context = context_;
    // Taken before the first suspension, so that nothing is read from the page after the dialog
    // closes.
    const int index = vaultIndex_;
    const PageScope scope(this, context);
    const AppLocalizations& l10n = *context.l10n;
    const QString current = context.container->read(currentVaultNameProvider);
    auto asking = showTextEditionDialog(context.dialogs(), l10n.vault_edit_new_vault_name(), current);
    const std::optional<QString> name = co_await std::move(asking);
    // A cancelled dialog, an unchanged name and a page that went away end here, before the vault
    // list is asked for anything.
    if (!name || *name == current || !scope.alive()) co_return;
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = l10n.vault_edit_new_vault_name_success();
    auto renaming = awaitCall(
        scope, vaultCore(context).vaultListOrchestrator().editPersoVaultName(index, name->toStdString()),
        std::move(toasts));
    // The outcome is not examined, since the toasts report it and the new name reaches the heading
    // through its provider.
    co_await std::move(renaming);
}

QCoro::Task<void> VaultSettingsScreen::exportData()
{
    const ScreenContext context = context_;
    const PageScope scope(this, context);
    const AppLocalizations& l10n = *context.l10n;
    // Checked before the file dialog opens, so nobody picks a destination for an export that will
    // be refused.
    if (!exportAllowed_) {
        auto alerting = showExportNotAllowed(context.dialogs());
        co_await std::move(alerting);
        co_return;
    }
    const bool isPro = isPro_;
    const int index = vaultIndex_;

    const std::shared_ptr<FileChooser> chooser = context.container->read(fileChooserProvider);
    CallToasts choosing(ToastPolicy::whilePageShown);
    const QString noFile = l10n.export_no_files_selected();
    // Whatever the chooser's failure was, the user reads that no file was selected. The lambda
    // holds its own copy of the text, as do the other failure handlers.
    choosing.failure = [noFile](const LockWrenCoreException&, const QString&) {
        return std::optional(noFile);
    };
    const QString title = l10n.export_dialog_title();
    const QString proposed = QString::fromLatin1(kExportFileName);
    auto asking = awaitCall(scope, chooser->chooseFileToSave(title, proposed), std::move(choosing));
    const auto chosen = co_await std::move(asking);
    // Cancelled, or the page was left meanwhile: no file is touched.
    if (chosen.isFailure() || !chosen.value() || !scope.shown()) co_return;

    LockWrenCore* core = &vaultCore(context);
    std::function<QCoro::Task<std::string>()> generate;
    if (isPro) {
        // Fetched after the file dialog rather than before it, because the vault may have been
        // locked while the dialog was open. A null result is passed on, and proExport turns it
        // into a failure of the awaited call.
        const std::shared_ptr<ProVaultOrchestrator> vault = core->proVault(index).orchestrator();
        generate = [vault] { return proExport(vault); };
    } else {
        generate = [core, index] { return persoExport(core, index); };
    }
    // The scope is copied into the function, so writeVaultExport can ask about the page without
    // holding a pointer to it.
    std::function<bool()> stillWanted = [scope] { return scope.shown(); };
    CallToasts writing(ToastPolicy::whilePageShown);
    const QString failed = l10n.export_data_error();
    writing.failure = [failed](const LockWrenCoreException&, const QString&) {
        return std::optional(failed);
    };
    auto exporting = awaitCall(scope,
                               writeVaultExport(std::move(generate), *chosen.value(),
                                                core->persistence().files.saver(), stillWanted),
                               std::move(writing));
    const auto written = co_await std::move(exporting);
    // Success of the call is not enough: an export abandoned because the page was left also
    // succeeds, but with the value false, and must not be announced as written.
    if (written.isSuccess() && written.value() && scope.shown())
        context.notifications->success(l10n.export_data_success());
}

QCoro::Task<void> VaultSettingsScreen::deleteVault()
{
    const ScreenContext context = context_;
    const PageScope scope(this, context);
    const AppLocalizations& l10n = *context.l10n;
    const bool isPro = isPro_;
    const int index = vaultIndex_;
    const QString message = isPro ? l10n.vault_delete_pro_warning() : l10n.vault_deletion_warning_perso();
    auto asking = showDeletionConfirmationDialog(context.dialogs(), message, l10n.vault_delete_prompt());
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !scope.alive()) co_return;
    LockWrenCore& core = vaultCore(context);
    // Deletion uses the alive policy where the other actions here use the shown one, matching the
    // alive() check after the confirmation.
    CallToasts toasts(ToastPolicy::whilePageAlive);
    const QString failed = l10n.vault_delete_error();
    toasts.failure = [failed](const LockWrenCoreException&, const QString&) { return std::optional(failed); };
    // Optional so that it can be declared empty and filled by whichever branch runs; one of them
    // always does, so reading it below is valid.
    std::optional<Outcome<Unit>> outcome;
    if (isPro) {
        auto deleting = awaitCall(scope, core.revokeAndDeleteProVault(index, false), std::move(toasts));
        outcome = co_await std::move(deleting);
    } else {
        auto deleting =
            awaitCall(scope, core.vaultListOrchestrator().deletePersoVault(index), std::move(toasts));
        outcome = co_await std::move(deleting);
    }
    // On failure the page stays where it is, and the toast has already carried the message.
    if (outcome->isFailure()) co_return;
    // From here on only the local context is used, never a member, because the page may be gone by
    // the time the deletion returns or once the route changes.
    go(VaultListRoute{}, context);
    context.notifications->success(l10n.vault_delete_success());
}

QWidget* buildPage(const VaultSettingsRoute&, const ScreenContext& context)
{
    // The page is created without a parent, so whoever calls this has to place it in a widget tree
    // or delete it.
    return new VaultSettingsScreen(context);
}

} // namespace lockwren::app
