/*
 * Builds the form that creates or edits an internet account and turns it into an
 * AccountSubmission. The constructor fills the fields from the optional account, and text changes
 * then refresh the website and login suggestions and the password feedback. Address rows live in
 * addresses_, whose order is that of the screen and of the check made on submission. The folder
 * picker and the password generator are callbacks that finish later, so their coroutines hold the
 * form through a QPointer. All ways of saving meet in submit, which shows the errors or passes the
 * result to onSubmit.
 */
#include "app/features/internet_account/internet_account_form.h"

#include "app/components/widgets/buttons.h"
#include "app/components/widgets/misc_views.h"
#include "app/components/widgets/plain_text.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/zxcvbn_texts.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/cryptography/lockwren_zxcvbn.h"
#include "platform/runtime/fire_and_forget.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lockwren::app {
namespace {

const QColor kWarningColour = QColor::fromRgba(0xFFF6A400);
constexpr int kSuggestionRowHeight = 48;

QLabel* accountFieldLabel(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 12px; color: #2C5384;"));
    return label;
}

// Created hidden; submit gives the line its text and decides whether it shows.
QLabel* accountErrorLine(const QString& name, QWidget* parent)
{
    auto* label = plainLabel(parent);
    label->setObjectName(name);
    label->setProperty("fieldError", true);
    label->hide();
    return label;
}

QLineEdit* accountTextField(const QString& name, const QString& text, const QString& hint, QWidget* parent)
{
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    // Default hints for a field. A later setInputMethodHints replaces this set instead of adding
    // to it, so a caller must repeat the flags it wants to keep.
    field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    return field;
}

} // namespace

// A horizontally scrolling row of suggestion buttons, 48 high while it holds any.
QWidget* suggestionRow(const QString& name, QHBoxLayout*& buttons, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The buttons keep their 48 pixels: the scroll bar, shown once they overflow, goes below them.
    QScrollBar* scrollBar = scroll->horizontalScrollBar();
    // The row is 48 high while its buttons fit. Once they overflow, the scroll bar's maximum rises
    // above 0 and its height is added: a bar 14 high makes the row 62.
    const auto fit = [scroll, scrollBar] {
        scroll->setFixedHeight(kSuggestionRowHeight +
                               (scrollBar->maximum() > 0 ? scrollBar->sizeHint().height() : 0));
    };
    // Called once by hand, because the signal below comes only when the range changes.
    fit();
    QObject::connect(scrollBar, &QScrollBar::rangeChanged, scroll, fit);
    auto* inner = new QWidget(scroll);
    buttons = new QHBoxLayout(inner);
    buttons->setContentsMargins(0, 4, 0, 4);
    buttons->setSpacing(4);
    // The stretch keeps the buttons at the start of the row. fillRow relies on it being the last
    // item, so nothing may be added after it.
    buttons->addStretch(1);
    scroll->setWidget(inner);
    scroll->hide();
    return scroll;
}

// Replaces the buttons of a row made by suggestionRow and shows the row only if there are texts.
// The index given to chosen is the position in texts, so the caller must keep a list in that same
// order.
void fillRow(QWidget* row, QHBoxLayout* buttons, const QStringList& texts, const QString& buttonName,
             const std::function<void(int)>& chosen)
{
    // Stops at one item, the closing stretch. The buttons are deleted later and not at once,
    // because this can run from the click of one of them: the click sets a field's text, which
    // refreshes the row. The layout item is no longer owned after takeAt and can be deleted here.
    while (buttons->count() > 1) {
        QLayoutItem* item = buttons->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (int i = 0; i < texts.size(); ++i) {
        auto* button = new QPushButton(texts[i], buttons->parentWidget());
        button->setObjectName(buttonName);
        button->setProperty("suggestion", true);
        QObject::connect(button, &QPushButton::clicked, row, [chosen, i] { chosen(i); });
        // Inserted at i, which keeps the buttons in order and in front of the stretch.
        buttons->insertWidget(i, button);
    }
    row->setVisible(!texts.isEmpty());
}

InternetAccountForm::InternetAccountForm(const AppLocalizations& l10n, InternetAccountFormInputs inputs,
                                         QWidget* parent)
    : QWidget(parent), l10n_(l10n), inputs_(std::move(inputs))
{
    setObjectName(QStringLiteral("InternetAccountForm"));
    // Points into the inputs_ member, not the constructor's argument, which has been moved from.
    // Null means that a new account is being entered.
    const InternetAccountState* account = inputs_.account ? &*inputs_.account : nullptr;
    if (account) parentID_ = account->parentID();
    // Needed before the first call to estimate, which the constructor makes at its end.
    estimator_ = std::make_unique<LockWrenZxcvbn>(false);
    setLockWrenZxcvbnTranslations(zxcvbnFeedbackTexts(l10n), *estimator_);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 8, 16, 8);
    column_->setSpacing(6);

    // Without website suggestions websiteRow_ is not created, and refreshWebsites returns at once.
    if (inputs_.websiteSuggestions) {
        websiteRow_ = suggestionRow(QStringLiteral("websiteSuggestions"), websiteButtons_, this);
        column_->addWidget(websiteRow_);
    }

    auto* nameLabel = accountFieldLabel(l10n.account_title(), this);
    name_ = accountTextField(QStringLiteral("accountNameField"),
                             account ? QString::fromStdString(account->name()) : QString(),
                             l10n.account_title_hint(), this);
    name_->setInputMethodHints(Qt::ImhNoPredictiveText);
    nameLabel->setBuddy(name_);
    name_->setAccessibleName(l10n.account_title());
    nameError_ = accountErrorLine(QStringLiteral("accountNameError"), this);
    column_->addWidget(nameLabel);
    column_->addWidget(name_);
    column_->addWidget(nameError_);
    connect(name_, &QLineEdit::textChanged, this, [this] { refreshWebsites(); });

    auto* loginLabel = accountFieldLabel(l10n.account_login_long(), this);
    login_ = accountTextField(QStringLiteral("accountLoginField"),
                              account ? QString::fromStdString(account->login()) : QString(),
                              l10n.account_login_hint(), this);
    login_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    login_->setAccessibleName(l10n.account_login_long());
    loginLabel->setBuddy(login_);
    column_->addWidget(loginLabel);
    column_->addWidget(login_);
    loginRow_ = suggestionRow(QStringLiteral("loginSuggestions"), loginButtons_, this);
    column_->addWidget(loginRow_);
    connect(login_, &QLineEdit::textChanged, this, [this] { refreshLogins(); });

    auto* passwordLabel = accountFieldLabel(l10n.account_password_long(), this);
    auto* passwordRow = new QHBoxLayout();
    password_ = accountTextField(QStringLiteral("accountPasswordField"),
                                 account ? QString::fromStdString(account->password()) : QString(), {}, this);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    password_->setAccessibleName(l10n.account_password_long());
    passwordLabel->setBuddy(password_);
    // One flag holds the masked state for the eye button, the field and generate, and the field
    // follows its signal. The echo mode is set by hand once to match the starting value.
    masked_ = new ObservableFlag(true, this);
    password_->setEchoMode(QLineEdit::Password);
    connect(masked_, &ObservableFlag::changed, password_, [this](bool masked) {
        password_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    });
    auto* eye = new ObscureTextButton(masked_, l10n, {}, 24, this);
    eye->setObjectName(QStringLiteral("passwordEyeButton"));
    generator_ = new QToolButton(this);
    generator_->setObjectName(QStringLiteral("generatePasswordButton"));
    generator_->setAutoRaise(true);
    generator_->setIcon(makeIcon(Icon::passwordGenerator, theme::primary, 24));
    generator_->setToolTip(l10n.generate_password());
    generator_->setAccessibleName(l10n.generate_password());
    generator_->setCursor(Qt::PointingHandCursor);
    connect(generator_, &QToolButton::clicked, this, [this] { generate(); });
    passwordRow->addWidget(password_, 1);
    passwordRow->addWidget(eye);
    passwordRow->addWidget(generator_);
    column_->addWidget(passwordLabel);
    column_->addLayout(passwordRow);
    connect(password_, &QLineEdit::textChanged, this, [this] { estimate(); });
    // The filter lets the form see the password field gain and lose focus, which decides whether
    // the advice is shown.
    password_->installEventFilter(this);

    warning_ = plainLabel(this);
    warning_->setObjectName(QStringLiteral("passwordWarning"));
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: %1;").arg(kWarningColour.name()));
    warning_->hide();
    column_->addWidget(warning_);
    advice_ = new QLabel(this);
    advice_->setObjectName(QStringLiteral("passwordAdvice"));
    advice_->setWordWrap(true);
    advice_->setTextFormat(Qt::RichText);
    advice_->hide();
    column_->addWidget(advice_);

    // A layout of its own holds the address rows, so a row added later appears here and not at the
    // end of the form.
    addressColumn_ = new QVBoxLayout();
    addressColumn_->setSpacing(6);
    column_->addLayout(addressColumn_);
    if (account) {
        // An existing account gets one row per stored address, and none if it has none; the add
        // menu can then supply one. A new account starts with a single empty row.
        for (const std::string& url : account->urls())
            addAddressField(QString::fromStdString(url));
    } else {
        addAddressField();
    }

    if (inputs_.folderField) {
        auto* folderLabel = accountFieldLabel(l10n.create_in_folder(), this);
        column_->addWidget(folderLabel);
        folder_ = new QToolButton(this);
        folder_->setObjectName(QStringLiteral("folderField"));
        folder_->setText(inputs_.rootFolderName);
        folder_->setAccessibleName(l10n.create_in_folder());
        folderLabel->setBuddy(folder_);
        folder_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        folder_->setIcon(makeIcon(Icon::folder, theme::primary, 20));
        folder_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(folder_, &QToolButton::clicked, this, [this] { pickFolder(); });
        column_->addWidget(folder_);
    }

    noteLabel_ = accountFieldLabel(l10n.note(), this);
    note_ = new QPlainTextEdit(this);
    note_->setObjectName(QStringLiteral("accountNoteField"));
    note_->setAccessibleName(l10n.note());
    note_->setTabChangesFocus(true);
    note_->setMinimumHeight(80);
    if (account && account->note()) note_->setPlainText(QString::fromStdString(*account->note()));
    // An empty note counts as no note, so its field stays hidden until the add menu asks for it.
    const bool noteShown = account && account->note() && !account->note()->empty();
    noteLabel_->setVisible(noteShown);
    note_->setVisible(noteShown);
    column_->addWidget(noteLabel_);
    column_->addWidget(note_);
    // Has to follow the lines that show or hide the note, because the menu's note entry is set
    // from note_->isHidden(). That call reports the explicit hiding even before the form itself is
    // on screen, when isVisible() would be false either way.
    rebuildAddMenu();
    column_->addStretch(1);

    // Created without a parent and not added to the column, so that a page can place it. When the
    // form is destroyed, the handler below deletes the button only if it still has no parent,
    // since a parent deletes its children itself.
    save_ = new QPushButton(makeIcon(Icon::check, Qt::white, 20), l10n.save());
    save_->setObjectName(QStringLiteral("saveAccountButton"));
    save_->setMinimumHeight(44);
    connect(save_, &QPushButton::clicked, this, [this] { submit(); });
    // The button belongs to the form even where the page pins it elsewhere.
    connect(this, &QObject::destroyed, save_, [button = QPointer<QPushButton>(save_)] {
        if (button && !button->parent()) delete button;
    });

    // Return in these three fields submits the form; address fields get the same link in
    // addAddressField.
    for (QLineEdit* field : {name_, login_, password_})
        connect(field, &QLineEdit::returnPressed, this, [this] { submit(); });
    // The initial texts were set before the signals were connected, so the login row and the
    // password feedback are brought up to date by hand.
    refreshLogins();
    estimate();
}

InternetAccountForm::~InternetAccountForm()
{
    // The field is a child and is deleted after this body, when the form's own members are already
    // gone. From here on its events no longer come to the form.
    password_->removeEventFilter(this);
}

QList<QLineEdit*> InternetAccountForm::addressFields() const
{
    QList<QLineEdit*> fields;
    for (const AddressRow& row : addresses_)
        fields.push_back(row.field);
    return fields;
}

void InternetAccountForm::setSubmitEnabled(bool enabled)
{
    // Remembered as well as applied to the button, because Return in a field reaches submit
    // without passing through the button.
    enabled_ = enabled;
    save_->setEnabled(enabled);
}

void InternetAccountForm::setWebsites(std::optional<std::vector<WebsiteConfig>> websites)
{
    // No value means there is no website list, and the row is then emptied and hidden.
    websites_ = std::move(websites);
    refreshWebsites();
}

void InternetAccountForm::refreshWebsites()
{
    if (!websiteRow_) return;
    const std::vector<WebsiteConfig> matching =
        websites_ ? matchingWebsites(*websites_, name_->text()) : std::vector<WebsiteConfig>{};
    QStringList names;
    for (const WebsiteConfig& website : matching)
        names.push_back(QString::fromStdString(website.name));
    // The handler holds its own copy of the matches, so a button's index still fits after
    // websites_ has been replaced.
    fillRow(websiteRow_, websiteButtons_, names, QStringLiteral("websiteSuggestion"),
            [this, matching](int i) {
                // Copied before the name changes: setText calls refreshWebsites again at once, and
                // the row is rebuilt while this handler is still running.
                const WebsiteConfig chosen = matching[static_cast<std::size_t>(i)];
                name_->setText(QString::fromStdString(chosen.name));
                // The first address field gives way to one holding the stored address as it is.
                if (!addresses_.empty()) {
                    addresses_.front().field->setText(QString::fromStdString(chosen.url));
                } else {
                    addAddressField(QString::fromStdString(chosen.url));
                }
            });
    Q_EMIT controlsChanged();
}

void InternetAccountForm::refreshLogins()
{
    // The handler below captures this list, so a click picks exactly the text on its button.
    // Setting the login then refreshes the row again through textChanged.
    const QStringList shown = shownLoginSuggestions(inputs_.loginCandidates, login_->text());
    fillRow(loginRow_, loginButtons_, shown, QStringLiteral("loginSuggestion"),
            [this, shown](int i) { login_->setText(shown[i]); });
    Q_EMIT controlsChanged();
}

void InternetAccountForm::estimate()
{
    // An empty field is scored as a single space, so the estimator gets at least one character.
    const std::string typed =
        password_->text().isEmpty() ? std::string(" ") : password_->text().toStdString();
    const ZxcvbnResult result = estimator_->estimate(typed);
    const QString warning = QString::fromStdString(result.feedback.warning);
    warning_->setText(warning.isEmpty() ? QString() : QStringLiteral("\u26A0 ") + warning);
    warning_->setVisible(!warning.isEmpty());
    // Kept apart from the label, because the advice shows only while the field has focus: a new
    // text changes the lines, a focus change only their display, and both end in showAdvice.
    advice_lines_ = distinctAdvice(result.feedback.suggestions);
    showAdvice();
}

void InternetAccountForm::showAdvice()
{
    if (!passwordFocused_ || advice_lines_.isEmpty()) {
        advice_->hide();
        return;
    }
    // The label renders rich text, so each text is escaped and a character such as an ampersand
    // appears as itself. The result is a bold heading with one dashed line per piece of advice.
    QString html = QStringLiteral("<b>") + l10n_.internet_account_password_suggestions().toHtmlEscaped() +
                   QStringLiteral("</b>");
    for (const QString& line : advice_lines_)
        html += QStringLiteral("<br>- ") + line.toHtmlEscaped();
    advice_->setText(html);
    advice_->show();
}

bool InternetAccountForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == password_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        passwordFocused_ = event->type() == QEvent::FocusIn;
        showAdvice();
    }
    // The event is only observed: the base class's answer is returned, so the field still handles
    // its own focus change.
    return QWidget::eventFilter(watched, event);
}

void InternetAccountForm::addAddressField(const QString& text)
{
    auto* row = new QWidget(this);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = accountFieldLabel(l10n_.account_url(), row);
    auto* line = new QHBoxLayout();
    auto* field = accountTextField(QStringLiteral("accountUrlField"), text, l10n_.account_url_hint(), row);
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    label->setBuddy(field);
    line->addWidget(field, 1);
    // The row added to an empty list gets no remove button, later ones do. The remove buttons
    // alone can therefore not bring the form down to no address.
    if (!addresses_.empty()) {
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("removeUrlButton"));
        remove->setText(QStringLiteral("\u2296"));
        remove->setAutoRaise(true);
        remove->setToolTip(l10n_.delete_());
        remove->setAccessibleName(l10n_.delete_());
        // The row is named by its widget and not by its index, which shifts when an earlier row is
        // removed.
        connect(remove, &QToolButton::clicked, this, [this, row] { removeAddressField(row); });
        line->addWidget(remove);
    }
    auto* error = accountErrorLine(QStringLiteral("accountUrlError"), row);
    layout->addWidget(label);
    layout->addLayout(line);
    layout->addWidget(error);
    addressColumn_->addWidget(row);
    // Added to the list before the relabelling, which counts the entries to number them.
    addresses_.push_back({row, label, field, error});
    connect(field, &QLineEdit::returnPressed, this, [this] { submit(); });
    relabelAddresses();
    Q_EMIT controlsChanged();
}

void InternetAccountForm::removeAddressField(QWidget* row)
{
    const auto it = std::find_if(addresses_.begin(), addresses_.end(),
                                 [row](const AddressRow& r) { return r.row == row; });
    // A row already taken out of the list is ignored, as its widget may outlive its entry for a
    // moment.
    if (it == addresses_.end()) return;
    // Taken before the erase, which invalidates the iterator. With three rows, removing index 2
    // focuses index 1, as min(2, 1) is 1; removing index 1 focuses the former third row, now at
    // index 1.
    const int index = static_cast<int>(it - addresses_.begin());
    addresses_.erase(it);
    row->hide();
    // Deleted later, because the row contains the button whose click is being handled. Hiding it
    // first takes it out of the layout at once.
    row->deleteLater();
    relabelAddresses();
    // The keyboard goes to the field now in that place, else the last one.
    if (!addresses_.empty())
        addresses_[static_cast<std::size_t>(std::min<int>(index, static_cast<int>(addresses_.size()) - 1))]
            .field->setFocus();
}

// Runs over all rows after each addition or removal, since the total is part of what addressLabel
// is given. The second of three rows passes 2 and 3.
void InternetAccountForm::relabelAddresses()
{
    const int count = static_cast<int>(addresses_.size());
    for (int i = 0; i < count; ++i) {
        const QString text = addressLabel(l10n_.account_url(), i + 1, count);
        addresses_[static_cast<std::size_t>(i)].label->setText(text);
        addresses_[static_cast<std::size_t>(i)].field->setAccessibleName(text);
    }
}

// Nothing in the form hides the note again, and submit reads its text only once it is shown.
void InternetAccountForm::revealNote()
{
    noteLabel_->show();
    note_->show();
    // The menu stays (it may be the one that asked): only its "Note" entry goes.
    static_cast<AddFieldButton*>(addField_)->menu()->actions().at(1)->setVisible(false);
    note_->setFocus();
}

void InternetAccountForm::rebuildAddMenu()
{
    std::vector<MenuEntry> entries;
    entries.push_back({l10n_.connector_account_url(), [this] {
                           addAddressField();
                           // addAddressField appends, so the last entry is the new row.
                           addresses_.back().field->setFocus();
                       }});
    // Must remain the second entry: the line that sets its visibility below and revealNote both
    // find it as action 1 of the menu.
    entries.push_back({l10n_.note(), [this] { revealNote(); }});
    auto* button = new AddFieldButton(l10n_, std::move(entries), this);
    column_->addWidget(button, 0, Qt::AlignLeft);
    addField_ = button;
    // "Note" is offered only while the note is hidden.
    button->menu()->actions().at(1)->setVisible(note_->isHidden());
}

void InternetAccountForm::pickFolder()
{
    if (!inputs_.pickFolder) return;
    // The form may be destroyed while the folder is being picked. The pointer is then null, and
    // the coroutine ends without touching any member.
    QPointer<InternetAccountForm> self(this);
    auto picking = [self, pick = inputs_.pickFolder]() -> QCoro::Task<void> {
        auto asking = pick();
        const std::optional<FolderForDisplay> folder = co_await std::move(asking);
        if (!self) co_return;
        // Closed without a choice: back to the root folder.
        self->parentID_ = folder ? folder->id() : std::string(FolderTree::kRootId);
        self->folder_->setText(folder ? QString::fromStdString(folder->name())
                                      : self->inputs_.rootFolderName);
    };
    // The lambda itself is handed over, not a task started from it: the captures of a coroutine
    // lambda live in the lambda object, which has to last as long as the coroutine runs.
    fireAndForget(std::move(picking));
}

void InternetAccountForm::generate()
{
    if (!inputs_.generatePassword) return;
    QPointer<InternetAccountForm> self(this);
    auto generating = [self, open = inputs_.generatePassword]() -> QCoro::Task<void> {
        auto asking = open();
        const std::optional<QString> chosen = co_await std::move(asking);
        // Closing without a choice keeps the password as it was, unlike the folder picker, which
        // goes back to the root.
        if (!self || !chosen) co_return;
        // Unmasked so that the new password can be read. Setting the text then updates the
        // feedback through textChanged.
        self->masked_->set(false);
        self->password_->setText(*chosen);
        self->password_->setFocus();
    };
    fireAndForget(std::move(generating));
}

// Collects the addresses in row order, checks them with the name, updates every error line, and
// only then either moves the focus or builds the submission.
void InternetAccountForm::submit()
{
    if (!enabled_) return;
    QStringList addresses;
    for (const AddressRow& row : addresses_)
        addresses.push_back(row.field->text());
    const AccountFormCheck check = checkAccountForm(name_->text(), addresses);
    nameError_->setText(l10n_.required_field());
    nameError_->setVisible(check.nameMissing);
    // check.addresses has one result per row in the same order, so one index serves both. Each
    // line is shown or hidden anew, which clears the error of a field mended since the last
    // attempt.
    for (std::size_t i = 0; i < addresses_.size(); ++i) {
        const AddressCheck c = check.addresses[i];
        QLabel* error = addresses_[i].error;
        error->setText(c == AddressCheck::severalEmpty ? l10n_.internet_account_required_website()
                                                       : l10n_.account_url_error());
        error->setVisible(c != AddressCheck::valid);
    }
    if (!check.valid()) {
        // The keyboard goes to the first field to mend.
        if (check.nameMissing) {
            name_->setFocus();
        } else {
            // Reached only with a valid name, so the focus goes to the first faulty address from
            // the top.
            for (std::size_t i = 0; i < addresses_.size(); ++i)
                if (check.addresses[i] != AddressCheck::valid) {
                    addresses_[i].field->setFocus();
                    break;
                }
        }
        return;
    }
    if (!inputs_.onSubmit) return;
    // A hidden note is submitted as an empty text, and the addresses pass through submittedUrls
    // instead of going out as typed. The form has no field for totp, so it is left without a
    // value.
    AccountSubmission submission{.name = name_->text().toStdString(),
                                 .login = login_->text().toStdString(),
                                 .password = password_->text().toStdString(),
                                 .urls = submittedUrls(addresses),
                                 .note = submittedNote(note_->isHidden() ? QString() : note_->toPlainText()),
                                 .totp = std::nullopt,
                                 .parentID = parentID_};
    inputs_.onSubmit(std::move(submission));
}

} // namespace lockwren::app
