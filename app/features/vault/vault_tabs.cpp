/*
 * Builds the row of tabs of an open vault, together with the title and the buttons of its header.
 * A click on a segment only emits tabChosen; the highlight moves when the selector's setSelected
 * is called, which passes the new state to every segment. Warnings take another path: the selector
 * watches the providers and sets a flag on the devices or contacts segment, whose paintEvent then
 * draws the dot over the icon. The title helpers read the vault's description once and follow its
 * changes only for a known vault.
 */
#include "app/features/vault/vault_tabs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/contacts/contact_list_providers.h"
#include "app/features/devices/device_list_providers.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

Icon vaultTabIcon(VaultTab tab)
{
    // There is no default label, so a compiler that checks switches can point out a tab that was
    // added to the enum but not here; the return below serves a value outside the enum.
    switch (tab) {
    case VaultTab::credentials:
        return Icon::keys;
    case VaultTab::payment:
        return Icon::creditCard;
    case VaultTab::devices:
        return Icon::devices;
    case VaultTab::contacts:
        return Icon::users;
    }
    return Icon::keys;
}

// The icon in the colour, drawn at 30 % opacity (the icons take no alpha of their own).
QPixmap fadedIconPixmap(Icon icon, const QColor& colour, int size, qreal devicePixelRatio)
{
    const QPixmap full = iconPixmap(icon, colour, size, devicePixelRatio);
    // The copy has the size of the source in device pixels and then takes the same pixel ratio.
    // Without the ratio, an icon of 48 by 48 pixels at ratio 2 would count as 48 units wide
    // instead of 24.
    QPixmap faded(full.size());
    faded.setDevicePixelRatio(full.devicePixelRatio());
    // A new pixmap has undefined content, so it is cleared before the half-transparent drawing
    // goes on top.
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.3);
    painter.drawPixmap(0, 0, full);
    return faded;
}

} // namespace

QString vaultTabTitle(VaultTab tab, const AppLocalizations& l10n)
{
    switch (tab) {
    case VaultTab::credentials:
        return l10n.vault_tab_credentials();
    case VaultTab::payment:
        return l10n.vault_tab_payment();
    case VaultTab::devices:
        return l10n.vault_tab_devices();
    case VaultTab::contacts:
        return l10n.vault_tab_contacts();
    }
    return QString();
}

// These names are the same in every language and become parts of object names, such as
// "tab_devices" for a segment or "paymentView" for a placeholder page. Code or style rules that
// look widgets up by those names depend on them, unlike the translated titles.
const char* vaultTabName(VaultTab tab)
{
    switch (tab) {
    case VaultTab::credentials:
        return "credentials";
    case VaultTab::payment:
        return "payment";
    case VaultTab::devices:
        return "devices";
    case VaultTab::contacts:
        return "contacts";
    }
    return "credentials";
}

VaultTabSegment::VaultTabSegment(VaultTab tab, const AppLocalizations& l10n, bool disabled, QWidget* parent)
    : QToolButton(parent), tab_(tab), disabled_(disabled)
{
    setObjectName(QStringLiteral("tab_%1").arg(QLatin1String(vaultTabName(tab))));
    setAccessibleName(vaultTabTitle(tab, l10n));
    // The selected state is given as a function, so it is read from the segment when asked for and
    // needs no update in setSelected.
    ui::setAccessibleLook(this, {QAccessible::PageTab, {}, [this] { return selected_; }, {}});
    setIconSize(QSize(24, 24));
    setMinimumSize(QSize(72, 40));
    if (disabled_) {
        setEnabled(false);
        setFocusPolicy(Qt::NoFocus);
    } else {
        setToolTip(vaultTabTitle(tab, l10n));
        setCursor(Qt::PointingHandCursor);
        pressOnEnter(this);
    }
    restyle();
}

// A disabled segment records the state as well, but restyle gives it the same faded look either
// way.
void VaultTabSegment::setSelected(bool selected)
{
    selected_ = selected;
    restyle();
}

void VaultTabSegment::setWarning(bool warning)
{
    // An unchanged flag causes no repaint. A changed one needs only update(), because the dot is
    // painted separately and is not part of the icon or the look.
    if (warning_ == warning) return;
    warning_ = warning;
    update();
}

void VaultTabSegment::restyle()
{
    if (disabled_) {
        // The faded icon alone, the same in every state (Qt would grey a disabled icon).
        const QPixmap pixmap = fadedIconPixmap(vaultTabIcon(tab_), theme::primary, 24, devicePixelRatioF());
        QIcon icon;
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(pixmap, QIcon::Disabled);
        setIcon(icon);
        setLook(QStringLiteral("disabled"));
        return;
    }
    // The icon takes its colour here and the box behind it takes its own from the "segment"
    // property, so both must change together or a white icon could end up on a light box.
    setIcon(makeIcon(vaultTabIcon(tab_), selected_ ? QColor(Qt::white) : theme::primary));
    // The selected segment keeps the focus too: a screen reader reaches it and reads it selected.
    setFocusPolicy(Qt::StrongFocus);
    setLook(selected_ ? QStringLiteral("selected") : QStringLiteral("plain"));
}

void VaultTabSegment::setLook(const QString& look)
{
    // The theme's rules for the segment's look; a segment already shown takes its new look at once.
    setProperty("segment", look);
    // Qt does not evaluate style rules that test a property again when the property changes;
    // taking the style off and putting it back makes it do so.
    style()->unpolish(this);
    style()->polish(this);
}

void VaultTabSegment::paintEvent(QPaintEvent* event)
{
    // The button is painted first, so that the dot lies over the icon and not under it.
    QToolButton::paintEvent(event);
    if (!warning_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::orange);
    // On the icon's top right corner.
    const QPoint iconCorner(width() / 2 + iconSize().width() / 2, height() / 2 - iconSize().height() / 2);
    // In a segment of 72 by 40 with an icon of 24, the icon's corner is at x = 36 + 12 = 48 and y
    // = 20 - 12 = 8. The dot's centre is then at (47, 10), and with a radius of 4.5 it reaches
    // from 42.5 to 51.5 across.
    painter.drawEllipse(QPointF(iconCorner) + QPointF(-1, 2), 4.5, 4.5);
}

VaultTabSelector::VaultTabSelector(const ScreenContext& context, bool isPro, bool onlyCredentials,
                                   QWidget* parent)
    : QWidget(parent), context_(context), isPro_(isPro)
{
    setObjectName(QStringLiteral("VaultTabSelector"));
    ui::setAccessibleRole(this, QAccessible::PageTabList);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The order of this list is the order of the row: three segments for a professional vault,
    // four for a personal one.
    std::vector<VaultTab> tabs{VaultTab::credentials, VaultTab::payment, VaultTab::devices};
    if (!isPro) tabs.push_back(VaultTab::contacts);
    for (VaultTab tab : tabs) {
        auto* segment =
            new VaultTabSegment(tab, *context.l10n, onlyCredentials && tab != VaultTab::credentials, this);
        // The chosen segment keeps the keyboard, as a selected tab does.
        connect(segment, &QToolButton::clicked, this, [this, tab] { Q_EMIT tabChosen(tab); });
        segments_.push_back(segment);
        row->addWidget(segment, 1);
    }
    setSelected(VaultTab::credentials);

    state::ProviderContainer& container = *context.container;
    // The dot does not depend on the segment being enabled, so a disabled devices segment can
    // still carry it.
    container.watch(needsMoreDeviceProvider, this, [this](bool needsMore) {
        if (auto* devices = segment(VaultTab::devices)) devices->setWarning(needsMore);
    });
    // The list passed to the handler is ignored, because refreshContactsBadge reads it again
    // together with the vault's password.
    if (!isPro)
        container.watch(contactListProvider, this,
                        [this](const std::vector<Contact>&) { refreshContactsBadge(); });
}

// Selects the one segment of this tab and clears the others. A tab that is not in the row, such as
// contacts in a professional vault, leaves no segment selected.
void VaultTabSelector::setSelected(VaultTab tab)
{
    for (VaultTabSegment* segment : segments_)
        segment->setSelected(segment->tab() == tab);
}

// Answers null when the row has no such tab, so callers must check the result.
VaultTabSegment* VaultTabSelector::segment(VaultTab tab) const
{
    for (VaultTabSegment* segment : segments_)
        if (segment->tab() == tab) return segment;
    return nullptr;
}

void VaultTabSelector::refreshContactsBadge()
{
    VaultTabSegment* contacts = segment(VaultTab::contacts);
    if (!contacts) return;
    state::ProviderContainer& container = *context_.container;
    const CurrentVault current = container.read(currentVaultProvider);
    // If the vault can't be found, this stays false and the contacts are still judged below, so
    // the badge is set in either case.
    bool withPassword = false;
    try {
        withPassword =
            hasPassword(container.read(vaultServicesProvider).facade().personalVault(current.vaultIndex));
    } catch (const std::exception&) {
        // No such vault (any more): nothing to warn about beyond the contacts.
    }
    contacts->setWarning(contactsNeedAttention(container.read(contactListProvider), withPassword));
}

// The labels belong to the header, and the bar only arranges them. With an unknown vault nothing
// is read or followed: the description stays empty, and so do both lines of a professional title.
ProVaultLabel* addVaultTitle(QHBoxLayout& bar, QWidget& header, state::ProviderContainer& container,
                             bool isPro, bool known)
{
    const auto description =
        known ? container.read(currentVaultDTOProvider) : std::optional<VaultPublicDescription>();
    if (isPro) {
        auto* badge = new ProVaultLabel(&header);
        bar.addWidget(badge);
        auto* lines = new QVBoxLayout();
        lines->setSpacing(0);
        // Null also when the description is of another kind than a professional vault's; the two
        // lines then start out empty.
        const auto* pro = description ? std::get_if<ProVaultPublicDescription>(&*description) : nullptr;
        auto* bank = plainLabel(pro ? QString::fromStdString(pro->config().bankName()) : QString(), &header);
        bank->setObjectName(QStringLiteral("vaultTitle"));
        bank->setProperty("vaultHeader", QStringLiteral("proTitle"));
        auto* email = plainLabel(pro ? QString::fromStdString(pro->email()) : QString(), &header);
        email->setObjectName(QStringLiteral("vaultEmail"));
        email->setProperty("vaultHeader", QStringLiteral("proEmail"));
        lines->addWidget(bank);
        lines->addWidget(email);
        if (known)
            container.listen(currentVaultDTOProvider, bank,
                             [bank, email](const std::optional<VaultPublicDescription>& next) {
                                 const auto* now =
                                     next ? std::get_if<ProVaultPublicDescription>(&*next) : nullptr;
                                 // When the description disappears or is of another kind, the last
                                 // texts stay on screen.
                                 if (!now) return;
                                 bank->setText(QString::fromStdString(now->config().bankName()));
                                 email->setText(QString::fromStdString(now->email()));
                             });
        bar.addLayout(lines);
        return badge;
    }
    auto* title = plainLabel(vaultDisplayName(description), &header);
    title->setObjectName(QStringLiteral("vaultTitle"));
    title->setProperty("vaultHeader", QStringLiteral("title"));
    bar.addWidget(title);
    // A rename (here or on another device, by a synchronisation) shows at once.
    if (known)
        container.watch(currentVaultNameProvider, title,
                        [title](const QString& name) { title->setText(name); });
    return nullptr;
}

// The caller connects the click; a button made here does nothing by itself. The tooltip doubles as
// the accessible name because the button shows an icon and no text.
QToolButton* vaultHeaderButton(Icon icon, const QString& tip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(makeIcon(icon, theme::primary));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setProperty("vaultHeaderButton", true);
    pressOnEnter(button);
    return button;
}

} // namespace lockwren::app
