/*
 * Lays out the two browser authorisation screens and keeps the list of authorised browsers
 * current. The set-up screen is built once from the state's code and reports only the wish to
 * leave. The list screen rebuilds its rows in refresh, called at construction, whenever the state
 * changes and once a minute so that the ages stay right. Neither screen acts on a browser itself:
 * leaving, downloading and revoking go out as signals for the owning page. The two free functions
 * supply the age phrase and the download address.
 */
#include "app/features/browser-extension/browser_extension_screens.h"

#include "app/components/lists/keyed_list_model.h"
#include "app/components/lists/keyed_list_view.h"
#include "app/components/lists/list_actions.h"
#include "app/components/lists/list_row_delegate.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/vault/vault_widgets.h"
#include "app/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lockwren {

namespace {

// The object name lets style sheets and findChild reach the label. Turning text interaction off
// keeps the text from being selected with mouse or keyboard, which the set-up code depends on.
QLabel* centredLabel(const QString& text, QWidget* parent, const char* name)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// Used for both the delegate and the fitting of the list's height; the two must agree, or the list
// would be too tall or cut off rows.
constexpr int kBrowserRowHeight = 64;

} // namespace

// Gives the age in the largest unit that fits at least once, rounded down. With 7,300 seconds the
// year, month and day counts are 0 and the hour count is 2, so the result is "2 hours ago" or "il
// y a 2 heures".
QString relativeTimePhrase(const QDateTime& when, const QDateTime& now, Language language)
{
    // A time later than now, as after a clock change, counts as zero and reads "just now". The
    // same goes for an invalid date, for which secsTo returns 0.
    const qint64 seconds = std::max<qint64>(0, when.secsTo(now));
    struct Unit {
        qint64 seconds;
        const char* en;
        const char* enPlural;
        const char* fr;
        const char* frPlural;
    };
    // Must run from the largest unit to the smallest, since the loop stops at the first that fits.
    // Months count as 30 days and years as 365, so 364 days reads "12 months ago" and 365 days "1
    // year ago".
    static const Unit kUnits[] = {{365 * 86400, "year", "years", "an", "ans"},
                                  {30 * 86400, "month", "months", "mois", "mois"},
                                  {86400, "day", "days", "jour", "jours"},
                                  {3600, "hour", "hours", "heure", "heures"},
                                  {60, "minute", "minutes", "minute", "minutes"}};
    const bool fr = language == Language::fr;
    for (const auto& unit : kUnits) {
        const qint64 count = seconds / unit.seconds;
        if (count < 1) continue;
        // Both languages take the plural from 2 upwards; a count of 0 never gets here.
        const QString word = QString::fromUtf8(fr ? (count > 1 ? unit.frPlural : unit.fr)
                                                  : (count > 1 ? unit.enPlural : unit.en));
        return fr ? QStringLiteral("il y a %1 %2").arg(count).arg(word)
                  : QStringLiteral("%1 %2 ago").arg(count).arg(word);
    }
    // Reached below 60 seconds, where even the minute count is 0.
    return fr ? QStringLiteral("à l'instant") : QStringLiteral("just now");
}

// The locale name goes in unchanged as a path segment, so it must be one for which the site has a
// download page.
QString extensionDownloadPage(const QString& localeName)
{
    return QStringLiteral("https://lockwren.com/") + localeName + QStringLiteral("/download/");
}

// Reads the state's code once and does not follow later changes, so the code has to be there
// before the screen is built. The back control only emits leaveRequested; the page decides whether
// to ask first.
BrowserSetupScreen::BrowserSetupScreen(BrowserSetupState& state, const AppLocalizations& l10n,
                                       QWidget* parent)
    : PageFrame(QStringLiteral("BrowserSetupView"), Look::plain, parent)
{
    bar()->setContentsMargins(32, 16, 32, 0);
    setBackControl(l10n.close(), QStringLiteral("browserSetupBack"));
    bar()->addStretch();
    connect(this, &PageFrame::backRequested, this, &BrowserSetupScreen::leaveRequested);
    QWidget* page = content();
    QVBoxLayout* layout = column();
    layout->setContentsMargins(32, 6, 32, 32);
    // Together with the stretch at the end, this keeps the block vertically centred however tall
    // the window is.
    layout->addStretch();

    auto* title = centredLabel(l10n.browser_setup(), page, "browserSetupTitle");
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addWidget(centredLabel(l10n.browser_setup_type_code(), page, "browserSetupTypeCode"));
    layout->addSpacing(12);
    // Plain text: it cannot be selected and there is no copy action.
    auto* code = centredLabel(state.code(), page, "browserSetupCode");
    code->setStyleSheet(QStringLiteral("font-size: 34px; font-weight: 700; letter-spacing: 6px;"));
    // Stops the label from offering a context menu of its own, the other way to a copy action
    // besides selecting.
    code->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(code);
    layout->addSpacing(12);
    auto* noClipboard = centredLabel(l10n.browser_setup_no_clipboard(), page, "browserSetupNoClipboard");
    noClipboard->setStyleSheet(QStringLiteral("font-size: 11px; color: #666;"));
    layout->addWidget(noClipboard);
    layout->addSpacing(20);
    auto* busy = new QProgressBar(page);
    busy->setObjectName(QStringLiteral("browserSetupBusy"));
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar without a percentage, as
    // the length of the wait is unknown.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(220);
    busy->setMaximumHeight(6);
    layout->addWidget(busy, 0, Qt::AlignHCenter);
    layout->addWidget(centredLabel(l10n.browser_setup_waiting(), page, "browserSetupWaiting"));
    layout->addStretch();
}

// The state and the localisations are kept by reference and must outlive the screen. vaultName may
// be empty, in which case the detail line has no vault name; now is called without a check, so it
// must hold a function.
BrowserExtensionListScreen::BrowserExtensionListScreen(BrowserExtensionListState& state,
                                                       const AppLocalizations& l10n, Language language,
                                                       std::function<QString(std::int64_t)> vaultName,
                                                       std::function<QDateTime()> now, QWidget* parent)
    : PageFrame(QStringLiteral("BrowserExtensionListView"), Look::plain, parent), state_(state), l10n_(l10n),
      language_(language), vaultName_(std::move(vaultName)), now_(std::move(now))
{
    bar()->setContentsMargins(8, 8, 24, 0);
    setBackControl(l10n.back(), QStringLiteral("browsersBack"));
    connect(this, &PageFrame::backRequested, this, &BrowserExtensionListScreen::backRequested);
    setTitle(l10n.browsers_page_title(), QStringLiteral("browsersTitle"));
    QWidget* page = content();
    QVBoxLayout* column = this->column();
    column->setContentsMargins(24, 14, 24, 16);
    auto* message1 = new QLabel(l10n.browsers_extension_download_message_1(), page);
    message1->setWordWrap(true);
    column->addWidget(message1);
    auto* message2 = new QLabel(l10n.browsers_extension_download_message_2(), page);
    message2->setWordWrap(true);
    column->addWidget(message2);
    auto* download = new QPushButton(l10n.browsers_extension_download_link(), page);
    download->setObjectName(QStringLiteral("browsersDownloadButton"));
    // Outlined: the page's action stays below the explanation, not above it.
    download->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                       " border-radius: 18px; padding: 8px 16px; }"
                       "QPushButton:focus, QPushButton:hover { background: #14000000; }")
            .arg(theme::primary.name()));
    download->setFocusPolicy(Qt::StrongFocus);
    app::pressOnEnter(download);
    // Copied into the click handler, which then needs nothing from l10n when the button is pressed
    // later.
    const QString locale = l10n.localeName();
    connect(download, &QPushButton::clicked, this,
            [this, locale] { Q_EMIT downloadRequested(extensionDownloadPage(locale)); });
    column->addWidget(download, 0, Qt::AlignLeft);
    column->addSpacing(12);
    column->addWidget(
        centredLabel(l10n.browsers_extension_authorized_browsers_title(), page, "browsersListTitle"));
    empty_ = centredLabel(l10n.browsers_empty_list(), page, "browsersEmpty");
    column->addWidget(empty_);
    // Updated in place: the keyboard stays on its row through the minute's refresh and any change.
    rows_ = new KeyedListModel(this);
    list_ = new KeyedListView(page);
    list_->setObjectName(QStringLiteral("browsersList"));
    list_->setAccessibleName(l10n.browsers_page_title());
    list_->setModel(rows_);
    prepareListView(*list_);
    auto* delegate = new ListRowDelegate(kBrowserRowHeight, list_);
    delegate->setTrailingButton(QStringLiteral("\u2212"), QColor(0xC6, 0x28, 0x28), l10n.browser_revoke());
    list_->setItemDelegate(delegate);
    list_->setProperty("onPage", true);
    fitListViewToRows(*list_, kBrowserRowHeight);
    // Removing does not delete a row here: it emits one revokeRequested per id, so two ids give
    // two signals. The row goes away when the state changes and refresh runs.
    actions_ = new ListActions(*list_, {{ListAction::remove, l10n.browser_revoke()}},
                               [this](ListAction, const QStringList& ids) {
                                   for (const auto& id : ids)
                                       Q_EMIT revokeRequested(id);
                               });
    connect(delegate, &ListRowDelegate::trailingClicked, this, [this](const QModelIndex& index) {
        // The action carries no row of its own, so the clicked row is made current before it is
        // triggered. The button thereby takes the same path as the list's other ways to remove.
        list_->setCurrentIndex(index);
        actions_->action(ListAction::remove)->trigger();
    });
    column->addWidget(list_);
    column->addStretch();
    port_ = new QLabel(page);
    port_->setObjectName(QStringLiteral("browsersUsedPort"));
    port_->setWordWrap(true);
    column->addWidget(port_);

    // Connected after the widgets exist, because refresh uses the model, the list, the empty label
    // and the port label without checking them.
    connect(&state_, &BrowserExtensionListState::changed, this, &BrowserExtensionListScreen::refresh);
    refresh_ = new QTimer(this);
    refresh_->setObjectName(QStringLiteral("browsersRefresh"));
    // One minute matches the smallest unit of the age phrase, so a shown age lags by about a
    // minute at most.
    refresh_->setInterval(60'000);
    connect(refresh_, &QTimer::timeout, this, &BrowserExtensionListScreen::refresh);
    refresh_->start();
    // Fills the screen at once instead of leaving it blank until the first change or timeout.
    refresh();
}

// Builds the complete set of rows from the state and hands it to the model, which updates in
// place. It changes nothing in the state, so it can run at any time and as often as needed.
void BrowserExtensionListScreen::refresh()
{
    const auto& state = state_.state();
    // Taken once for the whole pass, so all rows are measured against the same moment.
    const QDateTime now = now_();
    std::vector<KeyedRow> rows;
    rows.reserve(state.authorizedSocketClients.size());
    for (const auto& client : state.authorizedSocketClients) {
        // The date crosses from the core's type to Qt's as ISO text. Text that Qt cannot parse
        // gives an invalid date, which the phrase shows as "just now".
        const QDateTime created = QDateTime::fromString(
            QString::fromStdString(client.creationDate.toIsoString()), Qt::ISODateWithMs);
        KeyedRow row;
        // The authorisation id is the row's key: it identifies the row across refreshes and is
        // what revokeRequested passes on, so two browsers with the same name stay apart.
        row.id = QString::fromStdString(client.authorizationId);
        row.title = QString::fromStdString(client.name);
        row.subtitle =
            l10n_.browsers_added_detail(relativeTimePhrase(created, now, language_),
                                        vaultName_ ? vaultName_(client.authorizerVaultIndex) : QString());
        rows.push_back(std::move(row));
    }
    rows_->setRows(std::move(rows));
    // Both visibilities come from the model's row count, so exactly one of the empty text and the
    // list is set to show.
    empty_->setVisible(rows_->rowCount() == 0);
    list_->setVisible(rows_->rowCount() > 0);
    // No port is known while no channel runs; the label is then emptied and hidden, so an earlier
    // port does not linger.
    if (state.usedPort) {
        port_->setText(QStringLiteral("\u24d8  ") + l10n_.browsers_used_port(*state.usedPort));
        port_->show();
    } else {
        port_->clear();
        port_->hide();
    }
}

} // namespace lockwren
