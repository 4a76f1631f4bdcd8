/*
 * Builds a card of four generated texts with a length control, shows it as a dialog and returns
 * the text the user picks. The texts live in one array: generate() fills it and mirrors it into
 * the labels and accessible names, and a click on a row reads its slot. Length changes from the
 * buttons and the slider meet in setLength(), which brings the controls into line and generates
 * again. The coroutine that opens the dialog waits for its answer, starts the copy without waiting
 * for it and hands the text back.
 */
#include "app/features/internet_account/password_generator_sheet.h"

#include "app/components/dialog_card.h"
#include "app/components/dialogs.h"
#include "app/components/loading_notifier.h"
#include "app/components/lockwren_notifications.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/internet_account/internet_account_rules.h"
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/cryptography/lockwren_password_generator.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/layer_host.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace lockwren::app {
namespace {

// These values index values_, titles_, texts_ and rows_, so their order must match the titles and
// names arrays in the card's constructor. A new kind also means raising the array sizes and loop
// bounds of 4.
enum GeneratedKind { generatedWithSymbols = 0, generatedWithoutSymbols, generatedPin, generatedEasy };

QToolButton* headerButton(Icon icon, const QString& tip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(makeIcon(icon, theme::primary, 24));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A choice of the sheet: one button holding its title and the generated text. The theme's button
// height is made for one line of text: the row's size is its two lines', so neither is clipped.
class GeneratedRow : public QPushButton {
public:
    explicit GeneratedRow(QWidget* parent) : QPushButton(parent) {}
    // Before a layout is set the size is QSize(), which is -1 by -1, and contentSize() turns that
    // into 0 by 64.
    QSize sizeHint() const override { return contentSize(layout() ? layout()->sizeHint() : QSize()); }
    QSize minimumSizeHint() const override
    {
        return contentSize(layout() ? layout()->minimumSize() : QSize());
    }

private:
    // Raises the height to at least 64 and leaves larger sizes alone: 200 by 50 becomes 200 by 64,
    // while 200 by 80 stays as it is.
    static QSize contentSize(const QSize& content) { return content.expandedTo(QSize(0, 64)); }
};

} // namespace

// The constructor builds every control before it calls setLength() and generate(), since both
// write to the labels, the rows and the slider. Both callbacks are called without a check, so
// neither may be empty. The card takes no parent and does not close itself: it only reports the
// choice or the wish to close.
class PasswordGeneratorCard : public QFrame {
public:
    PasswordGeneratorCard(const AppLocalizations& l10n, std::function<void(QString)> chosen,
                          std::function<void()> closed)
    {
        setObjectName(QStringLiteral("passwordGeneratorSheet"));
        setAttribute(Qt::WA_StyledBackground);
        setMinimumWidth(360);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 8, 16, 16);
        auto* header = new QHBoxLayout();
        auto* regenerate =
            headerButton(Icon::download, l10n.regenerate(), QStringLiteral("regenerateButton"), this);
        // The icon set has no circular arrow: the sign stands for it.
        regenerate->setIcon({});
        // A tool button in its default icon-only style draws its text only when it has no icon,
        // hence the icon emptied above.
        regenerate->setText(QStringLiteral("\u21BB"));
        auto* title = new QLabel(l10n.password_generator_title(), this);
        title->setObjectName(QStringLiteral("dialogTitle"));
        title->setAlignment(Qt::AlignCenter);
        auto* close = headerButton(Icon::close, l10n.close(), QStringLiteral("closeGeneratorButton"), this);
        header->addWidget(regenerate);
        header->addWidget(title, 1);
        header->addWidget(close);
        column->addLayout(header);
        connect(close, &QToolButton::clicked, this, [closed] { closed(); });
        // Unlike a change of length, this also draws a new PIN.
        connect(regenerate, &QToolButton::clicked, this, [this] { generate(true); });

        const std::array<QString, 4> titles{l10n.password_generator_with_special_characters(),
                                            l10n.password_generator_without_special_characters(),
                                            l10n.password_generator_numeric_pin(),
                                            l10n.password_generator_easy_to_type()};
        const std::array<QString, 4> names{QStringLiteral("withSpecialCharacters"),
                                           QStringLiteral("withoutSpecialCharacters"),
                                           QStringLiteral("numericPin"), QStringLiteral("easyToType")};
        for (std::size_t i = 0; i < 4; ++i) {
            if (i > 0) {
                auto* line = new QFrame(this);
                line->setFrameShape(QFrame::HLine);
                line->setProperty("separator", true);
                column->addWidget(line);
            }
            // The whole row is one button: its title, then the text in bold.
            auto* row = new GeneratedRow(this);
            row->setObjectName(names[i]);
            row->setFlat(true);
            row->setCursor(Qt::PointingHandCursor);
            row->setProperty("generatedRow", true);
            auto* inner = new QVBoxLayout(row);
            inner->setContentsMargins(8, 4, 8, 4);
            auto* rowTitle = plainLabel(titles[i], row);
            texts_[i] = plainLabel(row);
            texts_[i]->setObjectName(QStringLiteral("generatedText"));
            inner->addWidget(rowTitle);
            inner->addWidget(texts_[i]);
            // Kept because generate() rebuilds each row's accessible name from the title whenever
            // the text changes.
            titles_[i] = titles[i];
            // The slot is read at the click, not when connecting, so the row gives the text it
            // shows now, even after several regenerations.
            connect(row, &QPushButton::clicked, this, [this, i, chosen] { chosen(values_[i]); });
            rows_[i] = row;
            column->addWidget(row);
        }

        column->addWidget(new QLabel(l10n.password_generator_customize_lenght(), this));
        auto* lengthRow = new QHBoxLayout();
        lengthLabel_ = new QLabel(this);
        lengthLabel_->setObjectName(QStringLiteral("generatorLength"));
        lengthLabel_->setMinimumWidth(24);
        auto* minus = new QToolButton(this);
        minus->setObjectName(QStringLiteral("lengthMinusButton"));
        minus->setText(QStringLiteral("\u2212"));
        minus->setAccessibleName(QStringLiteral("\u2212"));
        auto* plus = new QToolButton(this);
        plus->setObjectName(QStringLiteral("lengthPlusButton"));
        plus->setText(QStringLiteral("+"));
        plus->setAccessibleName(QStringLiteral("+"));
        slider_ = new QSlider(Qt::Horizontal, this);
        slider_->setObjectName(QStringLiteral("lengthSlider"));
        slider_->setAccessibleName(l10n.password_generator_customize_lenght());
        slider_->setRange(kGeneratorMinLength, kGeneratorMaxLength);
        // From an odd length the arrow keys land on even ones again: with a minimum of 8, a step
        // up from 13 gives 15, which the handler below lowers to 14, and a step down gives 11,
        // lowered to 10.
        slider_->setSingleStep(2);
        slider_->setPageStep(2);
        slider_->setTickInterval(2);
        slider_->setTickPosition(QSlider::TicksBelow);
        // Tab as laid out: minus, the slider, plus.
        QWidget::setTabOrder(minus, slider_);
        QWidget::setTabOrder(slider_, plus);
        lengthRow->addWidget(lengthLabel_);
        lengthRow->addWidget(minus);
        lengthRow->addWidget(slider_, 1);
        lengthRow->addWidget(plus);
        column->addLayout(lengthRow);
        connect(minus, &QToolButton::clicked, this,
                [this] { setLength(steppedGeneratorLength(length_, -1)); });
        connect(plus, &QToolButton::clicked, this, [this] { setLength(steppedGeneratorLength(length_, 1)); });
        // Rounds down to an even distance from the minimum. With a minimum of 8, dragging from 12
        // to 13 gives 13 - 5 % 2 = 12: setLength() then sees no change, so the texts stay and the
        // slider is put back to 12.
        connect(slider_, &QSlider::valueChanged, this, [this](int value) {
            // Dragging gives the even lengths only; the buttons reach the odd ones.
            if (value != length_) setLength(value - (value - kGeneratorMinLength) % 2);
        });
        // The length comes first, as generate() reads length_, which is still 0 here. The texts
        // are empty at this point, so setLength() generates nothing and the next call fills all
        // four once.
        setLength(kGeneratorStartLength);
        generate(true);
        // Giving the card the focus puts the keyboard on the first row.
        setFocusProxy(rows_[0]);
    }

    int length() const { return length_; }
    // The kind is a GeneratedKind value; it is not range-checked, so it must be 0 to 3.
    QString value(int kind) const { return values_[static_cast<std::size_t>(kind)]; }

private:
    // The one place that writes length_, so that the number, the label and the slider agree
    // whichever control was used.
    void setLength(int length)
    {
        // Compared before length_ is overwritten; a call with the same length refreshes the
        // controls but keeps the texts the user is looking at.
        const bool changed = length != length_;
        length_ = length;
        lengthLabel_->setText(QString::number(length));
        {
            // Keeps setValue() from coming back through the valueChanged handler. The block ends
            // with the inner braces, so later drags are heard again.
            const QSignalBlocker block(slider_);
            slider_->setValue(length);
        }
        // An empty PIN means the first generate(true) has not run yet, which is the case only
        // during construction. The PIN does not depend on the length, so it is kept here.
        if (changed && !values_[generatedPin].isEmpty()) generate(false);
    }

    // Replaces the three texts that depend on length_, and the PIN only when asked to.
    void generate(bool withPin)
    {
        values_[generatedWithSymbols] =
            QString::fromStdString(LockWrenPasswordGenerator::generateRandomPassword(length_));
        values_[generatedWithoutSymbols] = QString::fromStdString(
            LockWrenPasswordGenerator::generateRandomPasswordWithoutSpecialCharacters(length_));
        values_[generatedEasy] =
            QString::fromStdString(LockWrenPasswordGenerator::generateRandomUppercase(length_));
        if (withPin)
            values_[generatedPin] =
                QString::fromStdString(LockWrenPasswordGenerator::generateRandomDigicode());
        // The button itself has no text, only labels inside it, so its accessible name is set to
        // the title, a colon and the current text. All four rows are refreshed, including a PIN
        // that was kept.
        for (std::size_t i = 0; i < 4; ++i) {
            texts_[i]->setText(values_[i]);
            rows_[i]->setAccessibleName(titles_[i] + QStringLiteral(": ") + values_[i]);
        }
    }

    int length_ = 0;
    std::array<QString, 4> values_;
    std::array<QString, 4> titles_;
    std::array<QLabel*, 4> texts_{};
    std::array<QPushButton*, 4> rows_{};
    QLabel* lengthLabel_ = nullptr;
    QSlider* slider_ = nullptr;
};

// The card comes back without a parent: the caller must hand it to a host or delete it.
QWidget* makePasswordGeneratorCard(const AppLocalizations& l10n, std::function<void(QString)> chosen,
                                   std::function<void()> closed)
{
    return new PasswordGeneratorCard(l10n, std::move(chosen), std::move(closed));
}

QCoro::Task<std::optional<QString>> showPasswordGeneratorSheet(ScreenContext context, GeneratedCopy copy)
{
    ui::LayerHost& host = *context.host;
    // Declared before the card because the callbacks need it and the card does not exist yet when
    // they are made. They hold it by reference, which works because this coroutine's frame stays
    // alive while it waits for the dialog. It must be assigned before the dialog opens.
    QPointer<QWidget> card;
    auto* made = makePasswordGeneratorCard(
        *context.l10n, [&host, &card](QString text) { host.closeDialog(card, QVariant(text)); },
        [&host, &card] { host.closeDialog(card, std::nullopt); });
    card = made;
    auto opening = host.openDialog(made, true);
    const std::optional<QVariant> answer = co_await std::move(opening);
    // No answer means closed or dismissed: nothing is copied.
    if (!answer) co_return std::nullopt;
    const QString chosen = answer->toString();
    // The form takes the text at once; the copy follows on its own.
    if (copy) fireAndForget(copy(chosen));
    co_return chosen;
}

namespace {

// A coroutine function, so that what it needs lives in its own frame, not in a closure.
QCoro::Task<void> copyGeneratedPassword(ScreenContext context, QString text)
{
    // The copy can outlast the notifications object; the guarded pointer then drops the message
    // instead of calling into a deleted object.
    QPointer<LockWrenNotifications> notifications(context.notifications);
    ClipboardFeedback feedback{[notifications](const QString& message) {
                                   if (notifications) notifications->error(message);
                               },
                               [notifications](const QString& message) {
                                   if (notifications) notifications->info(message);
                               }};
    LoadingNotifier& loading = context.loading();
    // The id ties each hide() to this show(), so it must be passed back on both ways out.
    const LoadingNotifier::RunId run = loading.show();
    try {
        auto copying = copyWithVaultClipboardChoice(*context.container, text, context.l10n->language(),
                                                    context.l10n->account_password(), true,
                                                    platformSecureClipboard(), std::move(feedback));
        co_await std::move(copying);
    } catch (...) {
        // Without this a failed copy would leave its loading run showing. The exception still goes
        // on to whoever holds the task.
        loading.hide(run);
        throw;
    }
    loading.hide(run);
}

} // namespace

// The returned closure only starts the coroutine and passes the context by value. The sheet's
// coroutine ends, and its copy of the closure with it, while the copy may still be running, so
// captures used after a suspension would dangle.
GeneratedCopy generatedPasswordCopy(ScreenContext context)
{
    return [context](QString text) { return copyGeneratedPassword(context, std::move(text)); };
}

} // namespace lockwren::app
