#include "app/components/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <qrencode.h>

#include <memory>

#include "app/components/theme.h"

namespace lockwren::app {
namespace {

// A dialog's card: optional title, a scrolling content column and the actions in a row at the end.
class DialogCard : public QFrame {
public:
    DialogCard(const QString& objectName, const std::optional<QString>& title)
    {
        setObjectName(objectName);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("DialogCard, QFrame#%1 { background: white; border-radius: 4px; }"
                                     "QLabel { color: #202124; }")
                          .arg(objectName));
        setMinimumWidth(280);
        setMaximumWidth(560);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("dialogScroll"));
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes straight to the controls
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* inner = new QWidget(scroll);
        column_ = new QVBoxLayout(inner);
        column_->setContentsMargins(24, 24, 24, 8);
        column_->setSpacing(12);
        if (title) {
            auto* heading = new QLabel(*title, inner);
            heading->setObjectName(QStringLiteral("dialogTitle"));
            heading->setWordWrap(true);
            heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
            column_->addWidget(heading);
        }
        scroll->setWidget(inner);
        outer->addWidget(scroll, 1);
        actions_ = new QHBoxLayout();
        actions_->setContentsMargins(8, 8, 8, 8);
        actions_->setSpacing(8);
        actions_->addStretch(1);
        outer->addLayout(actions_);
    }

    QVBoxLayout* column() const { return column_; }

    QLabel* addText(const QString& text, const QString& name)
    {
        auto* label = new QLabel(text);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("font-size: 15px;"));
        column_->addWidget(label);
        return label;
    }

    QPushButton* addAction(const DialogLabel& label, const QString& name)
    {
        auto* button = new QPushButton(label.text.toUpper(), this);
        button->setObjectName(name);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        const QColor colour = label.colour.value_or(theme::kPersonalBlue);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-weight: 600; padding: 8px 12px;"
                           " border: none; border-radius: 4px; }"
                           "QPushButton:hover, QPushButton:focus { background: #14000000; }")
                .arg(colour.name()));
        actions_->addWidget(button);
        return button;
    }

    // Wide enough for a sentence per line, as narrow as a short content allows; the height follows
    // from the width (wrapped texts), so the card fits its content without scrolling when it can.
    QSize sizeHint() const override
    {
        const int width = std::clamp(column_->totalSizeHint().width(), 400, 560);
        return {width, heightForWidth(width)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int content = column_->hasHeightForWidth() ? column_->totalHeightForWidth(width)
                                                         : column_->totalSizeHint().height();
        return content + actions_->totalSizeHint().height() + 2;
    }

private:
    QVBoxLayout* column_;
    QHBoxLayout* actions_;
};

// A white rounded warning triangle, 20 pixels.
QPixmap warningIcon()
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(20, 20) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(10, 2.5);
    triangle.lineTo(18.5, 17.5);
    triangle.lineTo(1.5, 17.5);
    triangle.closeSubpath();
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(triangle);
    p.setPen(QPen(theme::kWarningOrange, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 7.5), QPointF(10, 12));
    p.drawPoint(QPointF(10, 15));
    return pixmap;
}

QPixmap copyIcon(QColor colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3));
    p.drawRoundedRect(QRectF(12, 4, 22, 26), 3, 3);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5, 11, 22, 26), 3, 3);
    return pixmap;
}

} // namespace

QImage qrCodeImage(const QString& text, int size)
{
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L), &QRcode_free);
    if (!code) return {};
    const int modules = code->width;
    const int quiet = 2;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const qreal cell = qreal(size) / (modules + 2 * quiet);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                p.fillRect(QRectF((x + quiet) * cell, (y + quiet) * cell, cell + 0.5, cell + 0.5), Qt::black);
    return image;
}

QCoro::Task<bool> showConfirmationDialog(DialogContext context, DialogLabel cancel, QString message,
                                         DialogLabel confirm, ConfirmationOptions options)
{
    auto* card = new DialogCard(QStringLiteral("confirmationDialog"), options.title);
    card->addText(message, QStringLiteral("dialogMessage"));
    if (options.warningMessage) {
        auto* tile = new QFrame();
        tile->setObjectName(QStringLiteral("warningAdviceTile"));
        tile->setStyleSheet(QStringLiteral("QFrame#warningAdviceTile { background: %1; border-radius: 8px; }"
                                           "QLabel { color: white; }")
                                .arg(theme::kWarningOrange.name()));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(8, 8, 8, 8);
        auto* icon = new QLabel();
        icon->setPixmap(warningIcon());
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* warning = new QLabel(*options.warningMessage);
        warning->setObjectName(QStringLiteral("warningMessage"));
        warning->setStyleSheet(QStringLiteral("font-size: 14px;"));
        warning->setWordWrap(true);
        row->addWidget(warning, 1);
        card->column()->addWidget(tile);
    }
    ui::LayerHost& host = context.host;
    QObject::connect(card->addAction(cancel, QStringLiteral("cancelButton")), &QPushButton::clicked, card,
                     [&host, card] { host.closeDialog(card, QVariant(false)); });
    QObject::connect(card->addAction(confirm, QStringLiteral("confirmButton")), &QPushButton::clicked, card,
                     [&host, card] { host.closeDialog(card, QVariant(true)); });
    const auto answer = co_await host.openDialog(card, true);
    co_return answer.has_value() && answer->toBool();
}

QCoro::Task<bool> showDeletionConfirmationDialog(DialogContext context, QString message,
                                                 std::optional<QString> title)
{
    const Language language = context.language;
    // Arguments built before the await: g++ 12 destroys temporaries of an awaited call twice.
    DialogLabel cancel{shellText(u"cancel", language), std::nullopt};
    DialogLabel confirm{shellText(u"delete", language), theme::kErrorRed};
    ConfirmationOptions options{std::move(title), std::nullopt};
    auto dialog = showConfirmationDialog(context, std::move(cancel), std::move(message), std::move(confirm),
                                         std::move(options));
    const bool confirmed = co_await std::move(dialog);
    co_return confirmed;
}

QCoro::Task<std::optional<QString>> showTextEditionDialog(DialogContext context, QString label,
                                                          std::optional<QString> initialValue)
{
    const Language language = context.language;
    auto* card = new DialogCard(QStringLiteral("textEditionDialog"), std::nullopt);
    auto* fieldLabel = card->addText(label, QStringLiteral("fieldLabel"));
    auto* field = new QLineEdit(initialValue.value_or(QString()));
    field->setObjectName(QStringLiteral("textField"));
    field->setInputMethodHints(Qt::ImhNoPredictiveText);
    field->setMinimumWidth(280);
    field->setStyleSheet(QStringLiteral("QLineEdit { font-size: 15px; padding: 6px; border: none;"
                                        " border-bottom: 2px solid %1; background: #F5F5F5; }")
                             .arg(theme::kPersonalBlue.name()));
    fieldLabel->setBuddy(field);
    card->column()->addWidget(field);
    auto* error = new QLabel();
    error->setObjectName(QStringLiteral("fieldError"));
    error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::kErrorRed.name()));
    error->hide();
    card->column()->addWidget(error);

    ui::LayerHost& host = context.host;
    auto save = [&host, card, field, error, language] {
        if (field->text().isEmpty()) {
            error->setText(shellText(u"required_field", language));
            error->show();
            host.refitDialog(card);
            return;
        }
        host.closeDialog(card, QVariant(field->text()));
    };
    QObject::connect(
        card->addAction({shellText(u"cancel", language), std::nullopt}, QStringLiteral("cancelButton")),
        &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, std::nullopt); });
    QObject::connect(
        card->addAction({shellText(u"save", language), std::nullopt}, QStringLiteral("saveButton")),
        &QPushButton::clicked, card, save);
    QObject::connect(field, &QLineEdit::returnPressed, card, save);
    const auto answer = co_await host.openDialog(card, false);
    if (!answer) co_return std::nullopt;
    co_return answer->toString();
}

QCoro::Task<void> showUrlDialog(DialogContext context, QString url)
{
    const Language language = context.language;
    LockWrenNotifications* notifications = &context.notifications;
    auto* card = new DialogCard(QStringLiteral("urlDialog"), shellText(u"url_dialog_title", language));
    auto* qr = new QLabel();
    qr->setObjectName(QStringLiteral("urlQrCode"));
    qr->setPixmap(QPixmap::fromImage(qrCodeImage(url, 200)));
    qr->setFixedSize(200, 200);
    card->column()->addWidget(qr, 0, Qt::AlignHCenter);
    card->addText(shellText(u"url_dialog_message", language), QStringLiteral("dialogMessage"));
    card->column()->addSpacing(12 - card->column()->spacing());
    auto* shown = card->addText(url, QStringLiteral("urlText"));
    shown->setAlignment(Qt::AlignCenter);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);

    ui::LayerHost& host = context.host;
    QObject::connect(
        card->addAction({shellText(u"cancel", language), std::nullopt}, QStringLiteral("cancelButton")),
        &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, std::nullopt); });
    const QString urlLabel = shellText(u"url_label", language);
    auto* copy = new QToolButton(card);
    copy->setObjectName(QStringLiteral("copyUrlButton"));
    copy->setIcon(QIcon(copyIcon(theme::kPersonalBlue)));
    copy->setIconSize(QSize(20, 20));
    copy->setAutoRaise(true);
    copy->setFocusPolicy(Qt::StrongFocus);
    copy->setToolTip(copyText(urlLabel, language));
    copy->setAccessibleName(copyText(urlLabel, language));
    card->layout()->itemAt(1)->layout()->addWidget(copy);
    QObject::connect(copy, &QToolButton::clicked, card, [url, urlLabel, language, notifications] {
        // Not a secret: a plain copy, confirmed by a toast.
        QGuiApplication::clipboard()->setText(url);
        notifications->info(copiedToClipBoardText(urlLabel, language));
    });
    co_await host.openDialog(card, false);
}

QCoro::Task<bool> migrationWarning(DialogContext context)
{
    const Language language = context.language;
    auto* card =
        new DialogCard(QStringLiteral("migrationWarningDialog"), shellText(u"migration_title", language));
    card->addText(shellText(u"migration_message", language), QStringLiteral("dialogMessage"));
    card->addText(shellText(u"migration_do_not_quit", language), QStringLiteral("dialogMessage2"));
    ui::LayerHost& host = context.host;
    QObject::connect(
        card->addAction({shellText(u"cancel", language), theme::kErrorRed}, QStringLiteral("cancelButton")),
        &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, QVariant(false)); });
    QObject::connect(
        card->addAction({shellText(u"continue", language), std::nullopt}, QStringLiteral("continueButton")),
        &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, QVariant(true)); });
    const auto answer = co_await host.openDialog(card, true);
    co_return answer.has_value() && answer->toBool();
}

} // namespace lockwren::app
