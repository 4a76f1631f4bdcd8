/*
 * Builds the page that imports a CSV of saved passwords into the open vault, and runs its two
 * flows. The constructor lays out the widgets and ties clicks to coroutines started with
 * fireAndForget. The choose button starts importFile, which passes from the file chooser to a
 * worker that reads the file, then to the personal or the pro import, and leaves the page on
 * success. A source card starts showInstructions, which shows that source's export steps in a
 * dialog. Both flows copy context_ into their own frame first, because the page may be gone when
 * an awaited step returns.
 */
#include "app/features/import/import_credentials_screen.h"

#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "app/components/dialog_card.h"
#include "app/components/file_chooser.h"
#include "app/components/lockwren_notifications.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/icon_view.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/import/csv_import_file.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/features/vault/vault_widgets.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/routing/route_pages.h"
#include "app/theme/theme.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_import_export_methods.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "platform/runtime/worker.h"
#include "platform/ui/layer_host.h"

namespace lockwren::app {
namespace {

// The chosen file read on a worker: a file of tens of megabytes must not stall the window.
QCoro::Task<std::shared_ptr<CsvImportFile>> readOnWorker(QString path)
{
    // The work captures its own copy of the path, since it runs on another thread. It builds the
    // result straight into a shared pointer, so the text of a large file is not copied again on
    // its way back through the awaits.
    auto work = [path] { return std::make_shared<CsvImportFile>(readCsvImportFile(path)); };
    std::shared_ptr<CsvImportFile> read = co_await runOnWorker(std::move(work));
    co_return read;
}

// The import of the file's text into personal vault `index`, through the operations of that vault
// kept for the call.
QCoro::Task<void> persoImport(LockWrenCore* core, int index, std::shared_ptr<const CsvImportFile> file)
{
    // The operations stay in this coroutine's frame until the import has ended. As a temporary
    // inside the next line they would be destroyed once the import had been started, before it was
    // awaited. The file parameter, taken by value, keeps the text alive for the same span.
    auto operations = persoVaultOperations(*core, index);
    auto importing = operations->csv.importDataFromCSV(file->text);
    co_await std::move(importing);
}

// The pro counterpart of persoImport. A null vault throws inside the coroutine, so the exception
// is kept in the task and reaches whoever awaits it, instead of escaping from the call to
// proImport itself.
QCoro::Task<void> proImport(std::shared_ptr<ProVaultOrchestrator> vault,
                            std::shared_ptr<const CsvImportFile> file)
{
    if (!vault) throw VaultLockedException(ExceptionError::stack());
    // Held in the frame across the await below, like the operations in persoImport.
    auto methods =
        std::make_shared<ProImportExportMethods>(vault, ServiceLocator::global().find<ErrorReporter>());
    auto importing = methods->importDataFromCSV(file->text);
    co_await std::move(importing);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* paragraphLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

// A bold heading, larger than the text around it (the theme's section look).
QLabel* sectionHeading(const QString& text, const QString& objectName, QWidget* parent)
{
    QLabel* label = paragraphLabel(text, objectName, parent);
    label->setProperty("section", true);
    return label;
}

// The enum's value is the index into the table, so the names must stand in the order in which
// PasswordManager declares its values: edge has the value 5 and finds "edge". A source added to
// the enum needs its name at the same position, or the lookup reads past the end.
QString managerObjectName(PasswordManager source)
{
    static const char* const names[] = {"chromeDesktop", "chromeMobile", "brave", "safariDesktop",
                                        "firefox",       "edge",         "opera"};
    return QString::fromLatin1(names[static_cast<int>(source)]);
}

} // namespace

// A tile is one button with a picture and a name laid out inside it. The button has no text of its
// own, so the accessible name is set on it explicitly for screen readers.
PasswordManagerCard::PasswordManagerCard(const PasswordManagerData& data, QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setFixedHeight(160);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(data.displayName);
    setProperty("sourceCard", true);
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    // An asset name without a matching icon falls back to the browser icon, so a tile has a
    // picture in either case.
    const Icon icon = iconForAsset(data.iconAsset).value_or(Icon::browser);
    auto* picture = new IconView(icon, theme::primary, data.iconSize, this);
    picture->setObjectName(QStringLiteral("managerIcon"));
    // Mouse events skip the picture, and the name below it, and go to the button, so the whole
    // tile acts as one click target.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* name = plainLabel(data.displayName, this);
    name->setObjectName(QStringLiteral("managerName"));
    QFont font = name->font();
    font.setBold(true);
    name->setFont(font);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(name, 0, Qt::AlignHCenter);
    pressOnEnter(this);
}

// Lays the page out from top to bottom: introduction and choose button, the expected columns, then
// the export cards. No file or vault is touched here; that begins with a click.
ImportCredentialsScreen::ImportCredentialsScreen(const ScreenContext& context)
    : PageFrame(QStringLiteral("ImportCredentialsScreen"), Look::vault), context_(context)
{
    const AppLocalizations& l10n = *context.l10n;
    setBackControl(l10n.back(), QStringLiteral("importBackButton"));
    setTitle(l10n.import_credentials_title(), QStringLiteral("pageTitle"));
    // The router pointer is captured by itself, so the handler reads no member of the page.
    connect(this, &PageFrame::backRequested, this, [router = context.router] { router->pop(); });

    QWidget* inner = content();
    QVBoxLayout* column = this->column();
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(12);
    column->addWidget(paragraphLabel(l10n.import_credentials_intro(), QStringLiteral("importIntro"), inner));
    QPushButton* choose =
        makeButton(l10n.import_credentials_choose_file(), QStringLiteral("chooseCsvButton"), inner);
    connect(choose, &QPushButton::clicked, this, [this] { fireAndForget(importFile()); });
    column->addWidget(choose, 0, Qt::AlignLeft);
    // Focus given to the page lands on the choose button, so the keyboard can start the import at
    // once.
    setFocusProxy(choose);

    column->addWidget(divider(inner));
    column->addWidget(
        sectionHeading(l10n.import_credentials_not_working(), QStringLiteral("notWorkingHeading"), inner));
    column->addWidget(
        paragraphLabel(l10n.import_credentials_columns(), QStringLiteral("columnsExplanation"), inner));
    column->addWidget(paragraphLabel(importColumnLines(l10n).join(QLatin1Char('\n')),
                                     QStringLiteral("columnNames"), inner));

    column->addWidget(divider(inner));
    column->addWidget(
        sectionHeading(l10n.import_credentials_how_to_export(), QStringLiteral("howToExportHeading"), inner));
    column->addWidget(
        paragraphLabel(l10n.import_credentials_procedures(), QStringLiteral("proceduresText"), inner));
    auto* grid = new QGridLayout();
    grid->setSpacing(12);
    // Cards fill a grid of two columns from left to right. Position 4 goes to row 2, column 0; the
    // seventh card, at position 6, stands alone in row 3.
    int position = 0;
    for (const auto& [source, data] : getPasswordManagersMap(l10n)) {
        auto* card = new PasswordManagerCard(data, inner);
        card->setObjectName(managerObjectName(source) + QStringLiteral("Card"));
        // A plain copy for the click handler, which runs long after the list built for this loop
        // is gone.
        const PasswordManager shown = source;
        connect(card, &QPushButton::clicked, this, [this, shown] { fireAndForget(showInstructions(shown)); });
        grid->addWidget(card, position / 2, position % 2);
        ++position;
    }
    column->addLayout(grid);
    column->addStretch(1);
}

// Finds the source's entry, turns its instructions into widgets in their given order, and then
// waits on the dialog.
QCoro::Task<void> ImportCredentialsScreen::showInstructions(PasswordManager source)
{
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    // Rebuilt at each display: the texts follow the language of the moment.
    PasswordManagerData data;
    // The loop walks a temporary list that belongs to this call, so the matching entry can be
    // moved out of it. Without a match, data stays default-built and the dialog would show no
    // instructions.
    for (auto& [key, entry] : getPasswordManagersMap(l10n))
        if (key == source) data = std::move(entry);
    auto* card =
        new DialogCard(QStringLiteral("exportInstructionsDialog"), l10n.import_credentials_dialog_title());
    LockWrenNotifications* notifications = context.notifications;
    // The addresses are no secret: a plain copy, confirmed by a toast.
    CopyAction copy = [&l10n, notifications](const QString& value, const QString& label, bool) {
        QGuiApplication::clipboard()->setText(value);
        notifications->info(l10n.copiedToClipBoard(label));
    };
    // Counts paragraphs only, so the copy buttons leave no gap in the object names. Brave's three
    // items become instruction1, a copyAddressButton and instruction2.
    int paragraphs = 0;
    for (const InstructionItem& item : data.instructions) {
        if (item.kind == InstructionItem::Kind::copyButton) {
            QAbstractButton* button = makeClipboardButton(item.text, l10n.import_credentials_link(), false,
                                                          l10n, copy, item.text, card);
            button->setObjectName(QStringLiteral("copyAddressButton"));
            // Outlined: the dialog's white card shows the address in the button's colour.
            button->setProperty("outlined", true);
            button->setIcon(makeIcon(Icon::copy, theme::secondary, 20));
            button->setFocusPolicy(Qt::StrongFocus);
            button->setAccessibleName(l10n.copy(item.text));
            card->column()->addWidget(button, 0, Qt::AlignLeft);
            continue;
        }
        const QString name = QStringLiteral("instruction%1").arg(++paragraphs);
        // Plain text goes to the card directly. Text with an icon needs a row of its own, where
        // the stretch of 1 gives the text the spare width and leaves the icon at the end of the
        // line.
        if (!item.trailingIcon) {
            card->addText(item.text, name);
            continue;
        }
        auto* line = new QHBoxLayout();
        QLabel* text = paragraphLabel(item.text, name, card);
        line->addWidget(text, 1);
        auto* icon = new IconView(*item.trailingIcon, theme::primary, 24, card);
        icon->setObjectName(QStringLiteral("menuIcon"));
        line->addWidget(icon, 0, Qt::AlignVCenter);
        card->column()->addLayout(line);
    }
    card->column()->addSpacing(64);
    ui::LayerHost& host = *context.host;
    co_await host.openDialog(card, true);
}

// Runs three awaited stages: choosing, reading and importing. The page may have been left during
// any of them, so scope.shown() is tested after each before going on. The early returns all come
// before the vault call, so nothing has been imported when one of them is taken.
QCoro::Task<void> ImportCredentialsScreen::importFile()
{
    const ScreenContext context = context_;
    const PageScope scope(this, context);
    const AppLocalizations& l10n = *context.l10n;
    const std::shared_ptr<FileChooser> chooser = context.container->read(fileChooserProvider);
    CallToasts choosing(ToastPolicy::whilePageShown);
    const QString noFile = l10n.export_no_files_selected();
    // Any failure of the chooser is worded as "no file selected", whatever the exception. The text
    // is captured by value, so the handler does not depend on this frame.
    choosing.failure = [noFile](const LockWrenCoreException&, const QString&) {
        return std::optional(noFile);
    };
    const QString title = l10n.import_credentials_choose_file();
    const QStringList filters{QStringLiteral("CSV (*.csv)")};
    auto asking = awaitCall(scope, chooser->chooseFileToOpen(title, filters), std::move(choosing));
    // The outcome wraps an optional path, so the test below goes layer by layer: failure before
    // value() is read, presence before the string is looked into, then emptiness, then whether the
    // page is still shown.
    const auto chosen = co_await std::move(asking);
    // Cancelled (or no path came back), or the page was left meanwhile: nothing is read.
    if (chosen.isFailure() || !chosen.value() || chosen.value()->isEmpty() || !scope.shown()) co_return;

    auto reading = runWithLoading(context.loading(), readOnWorker(*chosen.value()));
    const auto read = co_await std::move(reading);
    // Tested before the error is reported, so a page that was left shows no message about its
    // file.
    if (!scope.shown()) co_return;
    if (read.isFailure()) {
        context.notifications->error(exceptionMessage(read.exception(), l10n).value_or(QString()));
        co_return;
    }
    // The file's text, wiped when the last holder (this flow or the vault's call) lets it go.
    const std::shared_ptr<const CsvImportFile> file = read.value();
    // Reading can end without an exception and still not give usable text. That case is told by
    // the status, not by the outcome, and has its own message.
    if (file->status != CsvImportFile::Status::read) {
        context.notifications->error(l10n.csv_import_bad_encoding());
        co_return;
    }

    // Read only now, after both waits, so the import goes into the vault that is current at this
    // moment and not the one that was current at the click.
    const CurrentVault vault = context.container->read(currentVaultProvider);
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    CallToasts importing(ToastPolicy::whilePageShown);
    importing.success = l10n.import_data_success();
    const AppLocalizations* texts = context.l10n;
    importing.failure = [texts](const LockWrenCoreException&, const QString& reason) {
        return std::optional(texts->cannot_import_data_error(reason));
    };
    // Empty until one of the two branches fills it. Both branches assign it, so it can be
    // dereferenced after them without a test.
    std::optional<Outcome<Unit>> outcome;
    if (vault.isPro) {
        // The orchestrator is not tested for null here. proImport does that inside its task, so a
        // locked vault arrives through awaitCall like any other import error.
        auto call = awaitCall(scope, proImport(core.proVault(vault.vaultIndex).orchestrator(), file),
                              std::move(importing));
        outcome = co_await std::move(call);
    } else {
        auto call = awaitCall(scope, persoImport(&core, vault.vaultIndex, file), std::move(importing));
        outcome = co_await std::move(call);
    }
    // Leaving is tied to success: after a failure the page stays, ready for another file. If the
    // user has already left, a pop here would remove some other page.
    if (outcome->isSuccess() && scope.shown()) context.router->pop();
}

// The route carries no data and is unnamed: its type selects this overload. The page is created
// without a parent, so the caller has to take it over.
QWidget* buildPage(const ImportCredentialsRoute&, const ScreenContext& context)
{
    return new ImportCredentialsScreen(context);
}

} // namespace lockwren::app
