/*
 * Builds the cards that show an internet account's login, password, addresses and note, plus the
 * page of its past passwords, and runs the actions behind them. The factory at the end turns a
 * list element into tile content; that content opens the history page and hands it callbacks for
 * copying and restoring. A restore checks the right to edit, changes the password in the open
 * vault, starts a full synchronisation, then updates the tile's own copy of the password. Slow
 * work runs in coroutines that can outlast the widgets, so these take their data by value and
 * reach the tile and pages through guarded pointers.
 */
#include "app/features/internet_account/internet_account_tile.h"

#include "app/components/dialog_card.h"
#include "app/components/dialogs.h"
#include "app/components/lockwren_notifications.h"
#include "app/components/page_frame.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/internet_account/internet_account_rules.h"
#include "app/features/internet_account/internet_account_screens.h"
#include "app/features/links/external_links.h"
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/page_scope.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "core/model/password_history_entry.h"
#include "platform/routing/router.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/layer_host.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lockwren::app {
namespace {

// Looked up through the container at each call, so callers keep the context and not a reference to
// the core.
LockWrenCore& tileCore(const ScreenContext& context)
{
    return context.container->read(vaultServicesProvider).facade();
}

QLabel* cardTitle(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 600; color: #2C5384;"));
    return label;
}

QLabel* cardSubtitle(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #202124;"));
    return label;
}

} // namespace

// The button shows an icon without text, so the tip doubles as its accessible name. The object
// name is a fixed identifier and is not translated.
QToolButton* cardButton(Icon icon, const QString& tip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(makeIcon(icon, theme::primary, 20));
    button->setIconSize({20, 20});
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

namespace {

// One star per UTF-16 unit: an 8-letter password gives 8 stars, and a character outside the basic
// plane gives two. An empty text stays empty in both states.
QString maskedText(const QString& text, bool masked)
{
    return masked ? QString(text.size(), u'*') : text;
}

// The advice's look by strength; "transparent" is the tile's own white (the advice card's style
// takes no alpha).
struct AdviceLook {
    QColor background;
    Icon icon;
    QColor iconColour;
    QColor text;
    int padding;
};

// The switch has no default, so a compiler that checks enum switches can point out a strength
// added later. Unknown breaks out to the final return, which also serves any value outside the
// enum.
AdviceLook adviceLook(Strength strength)
{
    switch (strength) {
    case Strength::weak:
        return {theme::error, Icon::warning, Qt::white, Qt::white, 8};
    case Strength::medium:
        return {theme::orange, Icon::warning, Qt::white, Qt::white, 8};
    case Strength::strong:
        // The one look with no padding: on the plain background the strong advice reads as a line
        // of the tile, not as a coloured box.
        return {theme::background, Icon::check, theme::secondary, theme::primary, 0};
    case Strength::unknown:
        break;
    }
    return {theme::background, Icon::info, Qt::gray, theme::primary, 8};
}

// Follows the same cases as `adviceLook`, with the same fall to unknown; a new strength needs an
// entry in both, or its text and its colours will disagree.
QString strengthDescription(Strength strength, const AppLocalizations& l10n)
{
    switch (strength) {
    case Strength::weak:
        return l10n.account_strength_weak();
    case Strength::medium:
        return l10n.account_strength_medium();
    case Strength::strong:
        return l10n.account_strength_strong();
    case Strength::unknown:
        break;
    }
    return l10n.account_strength_unknown();
}

// Whether the user may change the account: in a shared vault, only its owner or manager does (the
// edit would reach every recipient).
bool mayEditAccount(const ScreenContext& context, const std::string& id)
{
    // The check is fetched at each call, so the answer follows the vault that is open now.
    const OwnerCheck owns = openVaultOwnerCheck(context);
    // An empty check, as when no vault is open, counts as no right; the short circuit also keeps
    // it from being called.
    return owns && owns(id);
}

// The restore: the password edit, then the same full synchronisation as the edition screen (so
// that the restored password reaches the list, the file and the server at once).
QCoro::Task<void> restorePassword(ScreenContext context, std::string id, std::string password)
{
    // The right is read again: it may have been withdrawn since the history was opened.
    if (!mayEditAccount(context, id)) {
        // The password was taken by value, so this clears the coroutine's own copy and leaves the
        // caller's string alone.
        wipe(password.data(), password.size());
        // Thrown inside the coroutine, so it reaches whoever awaits the restore, and neither the
        // edit nor the synchronisation is started.
        throw std::logic_error("The account's shared vault is not the user's to change");
    }
    // The vault is read when the restore runs, and its kind picks the path: a professional vault
    // takes the edit as an event on its orchestrator, a personal one as an awaited operation.
    const CurrentVault vault = context.container->read(currentVaultProvider);
    if (vault.isPro) {
        const auto pro = tileCore(context).proVault(vault.vaultIndex).orchestrator();
        if (!pro) throw std::runtime_error("The professional vault is not open");
        pro->events().editInternetAccountPassword(id, password);
        wipe(password.data(), password.size());
        // Not awaited: the restore counts as done once the edit is made, so the history page need
        // not wait for the synchronisation, and a later failure of it does not turn the restore
        // into a failure.
        fireAndForget(pro->launchFullSynchro());
        co_return;
    }
    const auto operations = persoVaultOperations(tileCore(context), vault.vaultIndex);
    auto editing = operations->elements.editInternetAccountPassword(id, password);
    // Awaited before the wipe below, since the pending edit may still be reading the characters.
    // An exception from the edit leaves here, before any synchronisation starts.
    co_await std::move(editing);
    wipe(password.data(), password.size());
    // The synchronisation keeps the operations it runs on.
    auto syncing = [operations]() -> QCoro::Task<void> { co_await operations->sync.launchFullSynchro(); };
    // The closure itself is handed over, not the task from calling it: a lambda coroutine's
    // captures live in the closure, so `operations` must stay there until the synchronisation has
    // ended.
    fireAndForget(std::move(syncing));
}

// The parameters are values on purpose: the coroutine's frame holds them across the await, so the
// check does not depend on a tile that may be destroyed meanwhile.
QCoro::Task<QUrl> checkBasicAuthentication(ScreenContext context, QUrl url, QString login, QString password)
{
    auto checking = tileCore(context).handleHTTPBasic(url, login, password);
    QUrl result = co_await std::move(checking);
    co_return result;
}

// Opens a web address of the account, with its credentials in it where the site asks for HTTP Basic
// authentication (as the user asks; over plain http only after a warning). The address is never
// logged: it may carry the credentials.
QCoro::Task<void> openWithBasicCheck(PageScope scope, QUrl url, QString login, QString password)
{
    // A reference into `scope`, which is itself a by-value parameter and so lives in the frame
    // through both awaits below.
    const ScreenContext& context = scope.context();
    const AppLocalizations& l10n = *context.l10n;
    auto checking = checkBasicAuthentication(context, url, login, password);
    auto running = runWithLoading(context.loading(), std::move(checking), l10n.verifying_url());
    const auto outcome = co_await std::move(running);
    // A failed check ends here with a toast; the address is not opened without its credentials as
    // a fallback.
    if (outcome.isFailure()) {
        showCallToast(scope, CallToasts(ToastPolicy::always), &outcome.exception());
        co_return;
    }
    const QUrl target = outcome.value();
    // Both conditions are needed for the warning. An https address with credentials opens at once,
    // and so does an http address without user info; http with user info would send the login and
    // password unencrypted.
    if (target.scheme().toLower() == QStringLiteral("http") && !target.userInfo().isEmpty()) {
        ConfirmationOptions options;
        options.title = l10n.warning();
        auto asking = showConfirmationDialog(context.dialogs(), {l10n.cancel(), std::nullopt},
                                             l10n.opening_http_basic_url_without_encryption(),
                                             {l10n.proceed(), theme::orange}, options);
        const bool proceed = co_await std::move(asking);
        // Anything but a clear yes stops here, and nothing is opened.
        if (!proceed) co_return;
    }
    openAccountAddress(target);
}

} // namespace

// Adds up to four cards, in the order login, password with its advice, address, note; a field with
// nothing to show gets no card. The handlers work from members or from copies made here, so none
// of them refers to `account` once the constructor has returned.
InternetAccountTileContent::InternetAccountTileContent(const ScreenContext& context,
                                                       const InternetAccountState& account,
                                                       LockWrenCoreSecureClipboard* clipboard,
                                                       QWidget* parent)
    : QWidget(parent), context_(context), clipboard_(clipboard), id_(account.id()),
      login_(QString::fromStdString(account.login())), password_(QString::fromStdString(account.password()))
{
    setObjectName(QStringLiteral("internetAccountTile"));
    const AppLocalizations& l10n = *context.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(6);

    if (!login_.isEmpty()) {
        auto* title = cardTitle(l10n.account_login_long(), this);
        // The login is given to the button as a fixed value, unlike the password below, which a
        // restore can change while the tile is displayed.
        auto* copyButton = makeClipboardButton(login_, l10n.account_login_long(), true, l10n,
                                               [this](const QString& value, const QString& label,
                                                      bool sensitive) { copy(value, label, sensitive); });
        copyButton->setObjectName(QStringLiteral("copyLoginButton"));
        auto* card = new TileCard(title, cardSubtitle(login_, this), QList<QWidget*>{copyButton}, this);
        card->setObjectName(QStringLiteral("loginCard"));
        connect(card, &TileCard::tapped, this,
                [this, label = l10n.account_login_long()] { copy(login_, label, true); });
        column->addWidget(card);
    }

    if (!password_.isEmpty()) {
        // True means hidden, so the password starts as stars. The eye button switches this flag
        // and the label follows its signal; the two widgets do not know each other.
        auto* masked = new ObservableFlag(true, this);
        auto* shown = cardSubtitle(maskedText(password_, true), this);
        shown->setObjectName(QStringLiteral("shownPassword"));
        connect(masked, &ObservableFlag::changed, shown,
                [this, shown](bool hidden) { shown->setText(maskedText(password_, hidden)); });
        auto* eye = new ObscureTextButton(masked, l10n, l10n.account_password().toLower(), 20, this);
        eye->setObjectName(QStringLiteral("passwordCardEye"));
        // The button gets an empty value and the handler ignores it, reading `password_` at the
        // click instead. After a restore it therefore copies the new password without the tile
        // being rebuilt.
        auto* copyButton = makeClipboardButton(QString(), l10n.account_password(), true, l10n,
                                               [this](const QString&, const QString& label, bool sensitive) {
                                                   copy(password_, label, sensitive);
                                               });
        copyButton->setObjectName(QStringLiteral("copyPasswordButton"));
        QList<QWidget*> trailing{eye, copyButton};
        // Stays false for a personal vault, and for a professional one whose orchestrator is not
        // there, so the history button is left out only when an open professional vault reports
        // this mode.
        bool compat = false;
        const CurrentVault vault = context.container->read(currentVaultProvider);
        if (vault.isPro) {
            const auto pro = tileCore(context).proVault(vault.vaultIndex).orchestrator();
            compat = pro && pro->v5CompatMode();
        }
        if (!compat) {
            auto* history = cardButton(Icon::keys, l10n.credential_action_password_history(),
                                       QStringLiteral("passwordHistoryButton"), this);
            connect(history, &QToolButton::clicked, this, [this] { openHistory(); });
            trailing.push_back(history);
        }
        auto* card = new TileCard(cardTitle(l10n.account_password(), this), shown, trailing, this);
        card->setObjectName(QStringLiteral("passwordCard"));
        connect(card, &TileCard::tapped, this,
                [this, label = l10n.account_password()] { copy(password_, label, true); });
        column->addWidget(card);
        // An account with no computed strength gets the unknown advice, so a password card is
        // always followed by an advice line.
        column->addWidget(makePasswordAdvice(account.strength().value_or(Strength::unknown), l10n, this));
    }

    if (showsLinkCard(account.urls())) {
        const QString urlLabel = l10n.connector_account_url();
        // Taking `front()` needs at least one address, so `showsLinkCard` must be false for an
        // empty list. The string is shared because the choice writes it while the open button, the
        // copy button and the card read it at each click: with two addresses, picking the second
        // changes what all three use.
        auto chosen = std::make_shared<QString>(QString::fromStdString(account.urls().front()));
        QWidget* subtitle = nullptr;
        if (account.urls().size() == 1) {
            auto* link = new QPushButton(*chosen, this);
            link->setObjectName(QStringLiteral("accountAddress"));
            link->setFlat(true);
            link->setStyleSheet(
                QStringLiteral("QPushButton { font-size: 12px; font-weight: 700; color: #202124;"
                               " background: transparent; text-align: left; padding: 0; }"));
            connect(link, &QPushButton::clicked, this, [this, chosen] { openAddress(*chosen); });
            subtitle = link;
        } else {
            auto* choice = new QComboBox(this);
            choice->setObjectName(QStringLiteral("accountAddressChoice"));
            choice->setAccessibleName(urlLabel);
            for (const std::string& url : account.urls())
                choice->addItem(QString::fromStdString(url));
            // Connected after the list is filled. Adding the first item already makes it the
            // current one, which matches the first address held in `chosen`, so no signal is
            // missed.
            connect(choice, &QComboBox::currentTextChanged, this,
                    [chosen](const QString& text) { *chosen = text; });
            subtitle = choice;
        }
        auto* open =
            cardButton(Icon::browser, l10n.open_in_browser(), QStringLiteral("openAddressButton"), this);
        connect(open, &QToolButton::clicked, this, [this, chosen] { openAddress(*chosen); });
        // As with the password, the value passed is empty and the handler reads the address chosen
        // at that moment. The address is marked as not sensitive, unlike the login and password.
        auto* copyButton =
            makeClipboardButton(QString(), urlLabel, false, l10n,
                                [this, chosen](const QString&, const QString& label, bool sensitive) {
                                    copy(*chosen, label, sensitive);
                                });
        copyButton->setObjectName(QStringLiteral("copyAddressButton"));
        auto* card =
            new TileCard(cardTitle(urlLabel, this), subtitle, QList<QWidget*>{open, copyButton}, this);
        card->setObjectName(QStringLiteral("linkCard"));
        connect(card, &TileCard::tapped, this, [this, chosen] { openAddress(*chosen); });
        column->addWidget(card);
    }

    // A missing note and an empty one are treated alike: no card.
    if (account.note() && !account.note()->empty()) {
        const QString note = QString::fromStdString(*account.note());
        auto* see = cardButton(Icon::edit, l10n.account_see_note(), QStringLiteral("seeNoteButton"), this);
        auto* card = new TileCard(cardTitle(l10n.note(), this), nullptr, QList<QWidget*>{see}, this);
        card->setObjectName(QStringLiteral("noteCard"));
        const ScreenContext shown = context;
        // Each call builds a new dialog from its own copies of the context and the note, so the
        // same closure can serve both the button and the card, any number of times.
        const auto showNote = [shown, note] {
            auto* dialog = new DialogCard(QStringLiteral("noteDialog"), shown.l10n->note());
            auto* text = new QPlainTextEdit(note);
            text->setObjectName(QStringLiteral("noteText"));
            text->setReadOnly(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            dialog->column()->addWidget(text);
            ui::LayerHost* host = shown.host;
            // The dialog is the connection's context object, so the handler goes away with it and
            // cannot run on a destroyed dialog. It closes with no result, as nothing waits for
            // one.
            QObject::connect(dialog->addAction({shown.l10n->close(), std::nullopt},
                                               QStringLiteral("closeNoteButton"), true),
                             &QPushButton::clicked, dialog,
                             [host, dialog] { host->closeDialog(dialog, std::nullopt); });
            fireAndForget(host->openDialog(dialog, true));
        };
        connect(see, &QToolButton::clicked, this, showNote);
        connect(card, &TileCard::tapped, this, showNote);
        column->addWidget(card);
    }
}

void InternetAccountTileContent::copy(const QString& value, const QString& label, bool sensitive)
{
    // The copy is asynchronous and may report after the notifications widget is gone. The guarded
    // pointer then reads null and the message is dropped.
    QPointer<LockWrenNotifications> notifications(context_.notifications);
    ClipboardFeedback feedback{[notifications](const QString& text) {
                                   if (notifications) notifications->error(text);
                               },
                               [notifications](const QString& text) {
                                   if (notifications) notifications->info(text);
                               }};
    fireAndForget(copyWithVaultClipboardChoice(*context_.container, value, context_.l10n->language(), label,
                                               sensitive, clipboard_, std::move(feedback)));
}

// Runs for the address button, the link and the card. Only a web address goes on to the check that
// uses the login and password; any other kind takes the early return without them.
void InternetAccountTileContent::openAddress(const QString& address)
{
    const QUrl url(address);
    if (!isWebAddress(url)) {
        // Shown in the card, never handed to another program.
        openAccountAddress(url);
        return;
    }
    fireAndForget(openWithBasicCheck(PageScope(this, context_), url, login_, password_));
}

// Reads the history and the right to restore first, then opens the page with what it found. If
// either read throws, no page is opened.
void InternetAccountTileContent::openHistory()
{
    std::vector<PasswordHistoryEntry> entries;
    bool restorable = false;
    try {
        // Inside the try so that a failure here is handled like a failure to read the entries. It
        // decides only whether the restore buttons exist; `restorePassword` checks the right
        // again.
        restorable = mayEditAccount(context_, id_);
        const CurrentVault vault = context_.container->read(currentVaultProvider);
        if (vault.isPro) {
            const auto pro = tileCore(context_).proVault(vault.vaultIndex).orchestrator();
            // Without an orchestrator the entries stay empty and the page opens with no tiles.
            if (pro) entries = pro->getPasswordEditionHistory(id_);
        } else {
            entries = tileCore(context_).personalVault(vault.vaultIndex).getPasswordEditionHistory(id_);
        }
    } catch (const LockWrenCoreException& failure) {
        // Failures of the core are shown to the user; anything else goes to the general failure
        // report below, with no toast from here.
        showCallToast(PageScope(this, context_), CallToasts(ToastPolicy::always), &failure);
        return;
    } catch (...) {
        reportUnhandledFailure(std::current_exception());
        return;
    }
    // The page's callbacks can outlive this tile, for instance when the list behind is rebuilt, so
    // they hold a guarded pointer and their own copies of the context and id.
    QPointer<InternetAccountTileContent> self(this);
    const ScreenContext context = context_;
    const std::string id = id_;
    // Left empty when the user may not edit: the page tests it and then makes no restore buttons.
    std::function<void(QString)> restore;
    if (restorable)
        restore = [self, context, id](QString password) {
            CallToasts toasts(ToastPolicy::always);
            toasts.success = context.l10n->account_edit_success();
            // Remembered at the click, while the history page is on top, so that the end of the
            // flow can tell whether the user is still there.
            QWidget* page = context.router->topPage();
            auto flow = [self, context, id, password, toasts,
                         page = QPointer<QWidget>(page)]() -> QCoro::Task<void> {
                auto restoring = restorePassword(context, id, password.toStdString());
                auto awaiting = awaitCall(PageScope(page.data(), context), std::move(restoring), toasts);
                const auto outcome = co_await std::move(awaiting);
                // On failure the history page stays open and the tile keeps its former password.
                if (!outcome.isSuccess()) co_return;
                // Brings the tile up to date at once: its copy actions, its eye button and the
                // address check all read this member. A tile already destroyed is skipped.
                if (self) self->password_ = password;
                // Pops only if the page of the click still exists and is still on top. If the user
                // went back during the wait, an unconditional pop would close some other page.
                if (page && context.router->topPage() == page) context.router->pop();
            };
            // Passes the closure, not a started task, because the captured id, password and page
            // must live until the coroutine has finished.
            fireAndForget(std::move(flow));
        };
    // Copies through the tile, to share its clipboard and its feedback; once the tile is gone, the
    // page's copy actions do nothing.
    auto copyEntry = [self](const QString& value, const QString& label, bool sensitive) {
        if (self) self->copy(value, label, sensitive);
    };
    routing::Router* router = context_.router;
    fireAndForget(
        router->push(router->location(), [context, entries, restore, copyEntry](const routing::RouteMatch&) {
            return makePasswordHistoryPage(context, entries, restore, copyEntry);
        }));
}

QWidget* makePasswordAdvice(Strength strength, const AppLocalizations& l10n, QWidget* parent)
{
    const AdviceLook look = adviceLook(strength);
    auto* advice = new AdviceTile(look.background, look.icon, look.iconColour,
                                  strengthDescription(strength, l10n), look.text, look.padding, parent);
    return advice;
}

QString historyDate(const PasswordHistoryEntry& entry, Language language)
{
    // French gets the formats of France, and every other language those of the United States.
    const QLocale locale(language == Language::fr ? QLocale::French : QLocale::English,
                         language == Language::fr ? QLocale::France : QLocale::UnitedStates);
    const DateTime local = entry.date().toLocal();
    const QDate date(static_cast<int>(local.year()), local.month(), local.day());
    // Seconds are left out, so two changes within the same minute carry the same title.
    const QTime time(local.hour(), local.minute());
    // A short pattern such as "M/d/yy" becomes "M/d/yyyy". The test before the replacement
    // matters: in a pattern that already has "yyyy", each "yy" would be doubled and give eight
    // letters.
    QString numeric = locale.dateFormat(QLocale::ShortFormat);
    // The numeric date with the whole year.
    if (!numeric.contains(QStringLiteral("yyyy")))
        numeric.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return locale.toString(date, numeric) + u' ' + locale.toString(time, QLocale::ShortFormat);
}

// Makes one tile per entry, in the order received. With no entries the page still has its title
// and back control. An empty `restore` means a read-only history.
QWidget* makePasswordHistoryPage(const ScreenContext& context,
                                 const std::vector<PasswordHistoryEntry>& entries,
                                 std::function<void(QString password)> restore,
                                 std::function<void(const QString&, const QString&, bool)> copy)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* page = new PageFrame(QStringLiteral("PasswordHistory"), PageFrame::Look::vault);
    page->setBackControl(l10n.back(), QStringLiteral("historyBackButton"));
    QObject::connect(page, &PageFrame::backRequested, page, [router = context.router] { router->pop(); });
    page->setTitle(l10n.credential_action_password_history(), QStringLiteral("historyTitle"));
    page->column()->setContentsMargins(16, 8, 16, 16);
    page->column()->setSpacing(8);
    QWidget* first = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QString password = QString::fromStdString(entries[i].password());
        const bool last = i + 1 == entries.size();
        QWidget* content = page->content();
        // One flag per entry, so revealing a password leaves the others hidden.
        auto* masked = new ObservableFlag(true, content);
        auto* shown = cardSubtitle(maskedText(password, true), content);
        shown->setObjectName(QStringLiteral("historyPassword"));
        QObject::connect(masked, &ObservableFlag::changed, shown,
                         [shown, password](bool hidden) { shown->setText(maskedText(password, hidden)); });
        auto* eye = new ObscureTextButton(masked, l10n, l10n.account_password().toLower(), 20, content);
        // A past password does not change, so the value is given to the button directly, where the
        // tile's own password button reads its member at the click.
        auto* copyButton =
            makeClipboardButton(password, l10n.account_password(), true, l10n, copy, {}, content);
        QList<QWidget*> trailing{eye, copyButton};
        if (restore) {
            auto* restoreButton = cardButton(Icon::arrowBack, l10n.account_restore_password(),
                                             QStringLiteral("restoreButton"), content);
            // The last entry cannot be restored: of three entries, those at index 0 and 1 have an
            // active button and index 2 a disabled one. A single entry is also the last, so its
            // button is disabled.
            restoreButton->setEnabled(!last);
            QObject::connect(restoreButton, &QToolButton::clicked, content,
                             [restore, password] { restore(password); });
            trailing.push_back(restoreButton);
        }
        auto* tile = new TileCard(cardTitle(historyDate(entries[i], l10n.language()), content), shown,
                                  trailing, content);
        tile->setObjectName(QStringLiteral("historyTile"));
        // Here a tap on the tile shows or hides the password, whereas a tap on the account's
        // password card copies it.
        QObject::connect(tile, &TileCard::tapped, masked, &ObservableFlag::toggle);
        page->column()->addWidget(tile);
        if (!first) first = eye;
    }
    page->column()->addStretch(1);
    // Focus given to the page goes to the first entry's eye button; with no entries the page keeps
    // its default focus.
    if (first) page->setFocusProxy(first);
    return page;
}

// The factory may meet any kind of credential element; a null result tells the caller that this
// one is not an internet account. The context is captured by value but the clipboard as a bare
// pointer, so the clipboard must outlive the factory and the tiles it makes.
TileContentFactory internetAccountTileContent(ScreenContext context, LockWrenCoreSecureClipboard* clipboard)
{
    return [context, clipboard](const CredentialElementState& element, QWidget* parent) -> QWidget* {
        const auto* account = dynamic_cast<const InternetAccountState*>(&element);
        if (!account) return nullptr;
        return new InternetAccountTileContent(context, *account, clipboard, parent);
    };
}

} // namespace lockwren::app
