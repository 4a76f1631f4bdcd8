/*
 * Draws the strength bar and builds the sheet that edits the credentials filter. The bar
 * recomputes its parts whenever the lists change, and painting and tooltips share one geometry. In
 * the sheet, a control writes to the filter state, whose change signal then refreshes the
 * controls, so the filter stays the only source of truth. Signals are blocked during that refresh,
 * which keeps the round trip from looping. Filter and lists are held through QPointer, as either
 * may disappear while the sheet is open.
 */
#include "app/features/credentials/credential_filter_sheet.h"

#include "app/components/dialog_card.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/vault/vault_widgets.h"
#include "app/theme/icons.h"
#include "platform/ui/keyboard_focus.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QToolButton>
#include <QToolTip>

namespace lockwren::app {

ShieldStatistics::ShieldStatistics(CredentialListsState& lists, const AppLocalizations& l10n, QWidget* parent)
    : QWidget(parent), lists_(&lists), l10n_(l10n)
{
    setObjectName(QStringLiteral("ShieldStatistics"));
    setFixedHeight(4);
    setMouseTracking(true);
    connect(&lists, &CredentialListsState::changed, this, &ShieldStatistics::refresh);
    // The signal covers later changes only, so the first parts are computed here.
    refresh();
}

void ShieldStatistics::refresh()
{
    // Once the lists are gone, the last computed parts stay on display.
    if (!lists_) return;
    parts_ = strengthBarParts(lists_->accountCount(Strength::strong), lists_->accountCount(Strength::medium),
                              lists_->accountCount(Strength::weak), l10n_);
    // The bar is painted and has no text of its own, so assistive technology gets the tooltips
    // joined into one description.
    setAccessibleDescription([this] {
        QStringList tips;
        for (const auto& part : parts_)
            tips << part.tooltip;
        return tips.join(QStringLiteral(", "));
    }());
    update();
}

// Each right edge comes from the running sum, not from adding rounded widths, so the parts leave
// no gaps and the last ends exactly at the bar's width. With weights 1, 1, 1 and a width of 200
// the edges are 66, 133 and 200, giving widths of 66, 67 and 67.
std::vector<QRect> ShieldStatistics::partRects() const
{
    std::vector<QRect> rects;
    int total = 0;
    for (const auto& part : parts_)
        total += part.weight;
    int left = 0;
    int sum = 0;
    for (const auto& part : parts_) {
        sum += part.weight;
        // A total of 0 would divide by zero; instead each part gets an empty rectangle, and the
        // list keeps the same length as parts_.
        const int right = total == 0 ? 0 : width() * sum / total;
        rects.emplace_back(left, 0, right - left, height());
        left = right;
    }
    return rects;
}

void ShieldStatistics::paintEvent(QPaintEvent*)
{
    if (parts_.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 4, 4);
    // Set before the parts are filled: they are plain rectangles, and the clip is what rounds the
    // bar's ends.
    painter.setClipPath(rounded);
    const auto rects = partRects();
    for (std::size_t i = 0; i < parts_.size(); ++i)
        painter.fillRect(rects[i], QColor::fromRgba(parts_[i].color));
}

bool ShieldStatistics::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto rects = partRects();
        // QRect::right() is left + width - 1, so both bounds are inclusive without overlap: a
        // first part 66 wide covers x from 0 to 65, and the next begins at 66. Empty parts are
        // skipped, and the height is not tested.
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (rects[i].width() > 0 && help->pos().x() >= rects[i].left() &&
                help->pos().x() <= rects[i].right()) {
                QToolTip::showText(help->globalPos(), parts_[i].tooltip, this);
                return true;
            }
        // No part lies under the pointer, so a tooltip still showing from another part is removed.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

namespace {

QLabel* sheetHeading(const QString& text, const QString& name)
{
    auto* heading = plainLabel(text);
    heading->setObjectName(name);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    return heading;
}

// The sheet's controls, kept in step with the filter and the counts.
struct FilterSheetControls {
    QCheckBox* hideRoot = nullptr;
    std::vector<std::pair<CredentialTypeFilter, QRadioButton*>> types;
    std::vector<std::pair<Strength, QCheckBox*>> strengths;
};

// Copies the filter and the counts into the controls. Without the blockers, each setChecked that
// changes a control would emit toggled and write back to the filter being shown.
void showFilter(const FilterSheetControls& controls, const CredentialFilter& filter,
                CredentialListsState* lists, const AppLocalizations& l10n)
{
    const QSignalBlocker hideBlocker(controls.hideRoot);
    controls.hideRoot->setChecked(filter.hideRootElements);
    for (const auto& [type, radio] : controls.types) {
        const QSignalBlocker blocker(radio);
        // An exclusive group refuses to uncheck its checked button, so it is checking the new one
        // that turns the former off. That may emit toggled(false) from a button not blocked here,
        // which the handler ignores.
        radio->setChecked(filter.credentialTypeFilter == type);
    }
    for (const auto& [strength, box] : controls.strengths) {
        const QSignalBlocker blocker(box);
        box->setChecked(filter.passwordStrengthFilter.contains(strength));
        // The label carries the count, so it is rewritten on each refresh; without lists the count
        // shown is 0.
        box->setText(strengthChoiceLabel(strength, lists ? lists->accountCount(strength) : 0, l10n));
    }
}

} // namespace

QCoro::Task<void> showCredentialFilterSheet(ScreenContext context, QPointer<CredentialFilterState> filter,
                                            QPointer<CredentialListsState> lists)
{
    // With no filter left to edit, no sheet is opened.
    if (!filter) co_return;
    // Captured by reference in the refresh below, so the translations must outlive the card.
    const AppLocalizations& l10n = *context.l10n;
    auto* card = new DialogCard(QStringLiteral("CredentialFilters"), std::nullopt);
    // No title: the sheet is named as the button that opens it (its first text heads only a part).
    card->setAccessibleName(l10n.filter_credentials());
    auto* column = card->column();

    auto* closeRow = new QHBoxLayout();
    closeRow->addStretch(1);
    auto* close = new QToolButton(card);
    close->setObjectName(QStringLiteral("closeFilterButton"));
    close->setIcon(makeIcon(Icon::close, theme::primary));
    close->setIconSize(QSize(24, 24));
    close->setAutoRaise(true);
    close->setToolTip(l10n.close());
    close->setAccessibleName(l10n.close());
    close->setFocusPolicy(Qt::StrongFocus);
    ui::markAsLeaving(close);
    pressOnEnter(close);
    closeRow->addWidget(close);
    column->addLayout(closeRow);

    FilterSheetControls controls;
    controls.hideRoot = new QCheckBox(l10n.credentials_filter_hide_root(), card);
    controls.hideRoot->setObjectName(QStringLiteral("hideRootElementsBox"));
    column->addWidget(controls.hideRoot);

    column->addWidget(sheetHeading(l10n.credentials_filter_type(), QStringLiteral("credentialTypeHeading")));
    auto* types = new QButtonGroup(card);
    const std::vector<std::tuple<CredentialTypeFilter, QString, QString>> typeChoices = {
        {CredentialTypeFilter::none, l10n.credentials_filter_all(), QStringLiteral("allCredentialsChoice")},
        {CredentialTypeFilter::internetAccounts, l10n.credentials_filter_accounts(),
         QStringLiteral("internetAccountsChoice")},
        {CredentialTypeFilter::secureCodes, l10n.credentials_filter_codes(),
         QStringLiteral("secureCodesChoice")},
    };
    for (const auto& [type, text, name] : typeChoices) {
        auto* radio = new QRadioButton(text, card);
        radio->setObjectName(name);
        // The group makes the choices exclusive.
        types->addButton(radio);
        column->addWidget(radio);
        controls.types.emplace_back(type, radio);
        const CredentialTypeFilter chosen = type;
        // Switching type toggles two buttons, one off and one on. Only the one turned on sets the
        // filter, so a choice is applied once.
        QObject::connect(radio, &QRadioButton::toggled, card, [filter, chosen](bool on) {
            if (on && filter) filter->setFilter(typeChoice(chosen));
        });
    }

    column->addWidget(
        sheetHeading(l10n.password_strength_meter(), QStringLiteral("passwordStrengthHeading")));
    for (const auto& [strength, name] :
         {std::pair{Strength::strong, "strongPasswordsBox"},
          std::pair{Strength::medium, "mediumPasswordsBox"}, std::pair{Strength::weak, "weakPasswordsBox"}}) {
        // Created without text; showFilter supplies the label with its count.
        auto* box = new QCheckBox(card);
        box->setObjectName(QLatin1String(name));
        column->addWidget(box);
        controls.strengths.emplace_back(strength, box);
        const Strength which = strength;
        // The new set is worked out from the filter's value at the time of the click, so ticks
        // made earlier in the other boxes are kept.
        QObject::connect(box, &QCheckBox::toggled, card, [filter, which](bool ticked) {
            if (filter) filter->setFilter(strengthToggle(filter->value(), which, ticked));
        });
    }
    column->addSpacing(12);
    // Only this field is given a value; the type and strength filters are left out of the change.
    QObject::connect(controls.hideRoot, &QCheckBox::toggled, card, [filter](bool ticked) {
        if (filter) filter->setFilter({.hideRootElements = ticked});
    });

    // Holds copies of the control pointers, which belong to the card. The connections below use
    // the card as their context, so they end with it and the pointers are not used afterwards.
    const auto follow = [controls, filter, lists, &l10n] {
        if (filter) showFilter(controls, filter->value(), lists.data(), l10n);
    };
    // Fills in the labels and the current choices before the sheet is shown, as no change signal
    // has come yet.
    follow();
    QObject::connect(filter.data(), &CredentialFilterState::changed, card, follow);
    // Keeps the counts in the labels current while the sheet is open, for example when a
    // synchronisation alters the lists.
    if (lists) QObject::connect(lists.data(), &CredentialListsState::changed, card, follow);

    QPointer<ui::LayerHost> host(context.host);
    // The host is checked at the time of the click, since it may have been destroyed since the
    // sheet was opened.
    QObject::connect(close, &QToolButton::clicked, card, [host, card] {
        if (host) host->closeDialog(card, std::nullopt);
    });
    // Opened last, once the controls are filled and connected. Awaiting it keeps this task running
    // until the sheet is closed.
    auto showing = context.host->openDialog(card, true);
    co_await std::move(showing);
}

} // namespace lockwren::app
