/*
 * Draws the home page of vaults and reports what the user does there as signals; it changes no
 * vault itself. Each showList call compares the new descriptions with the tiles on screen,
 * matching them by an object name built from the vault's index, and keeps, replaces or drops
 * tiles. A tile's click or delete entry comes back as a signal with the vault's kind and index.
 * tabOrder works out the keyboard order from what is visible at that moment, and both showList and
 * focusNextPrevChild depend on it.
 */
#include "app/features/vault_list/vault_list_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

#include "app/components/widgets/icon_view.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/vault/vault_widgets.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

// The welcome text of an empty list: centred and wrapped, its size brought down (to 12 points at
// least) until its longest word fits the width.
class WelcomeText : public QLabel {
public:
    explicit WelcomeText(const QString& text) : QLabel(text)
    {
        setObjectName(QStringLiteral("welcomeText"));
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(24, 24, 24, 24);
        QFont f = font();
        f.setPointSizeF(kLargest);
        setFont(f);
    }

protected:
    // Searches again from 16 points down in half-point steps on every resize, so the text also
    // grows back when the list widens. The first size whose longest word fits wins; when none
    // does, the loop ends with 12 set.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        QFont f = font();
        for (qreal size = kLargest; size >= kSmallest; size -= 0.5) {
            f.setPointSizeF(size);
            // contentsRect leaves out the margins of 24 on each side: a label 300 wide has 252 for
            // its longest word.
            if (longestWordWidth(f) <= contentsRect().width()) break;
        }
        if (f.pointSizeF() < kSmallest) f.setPointSizeF(kSmallest);
        if (f != font()) setFont(f);
    }

private:
    static constexpr qreal kLargest = 16;
    static constexpr qreal kSmallest = 12;
    // Splits at spaces only, so words joined by a hyphen or a line break are measured as one. An
    // empty text measures 0 and keeps the largest size.
    qreal longestWordWidth(const QFont& f) const
    {
        const QFontMetricsF metrics(f);
        qreal widest = 0;
        for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word));
        return widest;
    }
};

} // namespace

int indexOfDescription(const VaultPublicDescription& description)
{
    return std::visit([](const auto& d) { return static_cast<int>(d.index()); }, description);
}

// The version line, with the duplicated-vaults message above it: taps (a click, or Enter or Space
// once it has the keyboard focus) count down to the hidden settings while they are locked.
class VersionWithHiddenActions : public QWidget {
public:
    VersionWithHiddenActions(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), duplicated(plainLabel(this)), version(plainLabel(this)), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("versionWithHiddenActions"));
        setAttribute(Qt::WA_StyledBackground);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 2, 24, 2);
        column->setSpacing(4);
        duplicated->setObjectName(QStringLiteral("duplicatedVaultsMessage"));
        duplicated->setWordWrap(true);
        duplicated->setAlignment(Qt::AlignCenter);
        duplicated->hide();
        version->setObjectName(QStringLiteral("versionLine"));
        version->setAlignment(Qt::AlignCenter);
        column->addWidget(duplicated);
        column->addWidget(version);
        setTappable(true);
        // Read as the lines it shows.
        ui::AccessibleLook look;
        // Built when asked, from the labels' texts of that moment. isHidden tells whether the
        // message itself was hidden, so the answer is also right while the whole page is off
        // screen.
        look.name = [this] {
            return duplicated->isHidden() ? version->text()
                                          : duplicated->text() + QLatin1Char('\n') + version->text();
        };
        ui::setAccessibleLook(this, std::move(look));
    }

    void setTappable(bool tappable)
    {
        tappable_ = tappable;
        setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
        // Changing the policy does not take the focus from a widget that has it. Without this step
        // the keyboard would stay on a line that no longer answers to Enter or Space.
        if (!tappable && hasFocus()) focusNextChild();
    }

    QLabel* duplicated;
    QLabel* version;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(tappable_); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A tap counts on release and only inside the line, so dragging off before letting go
        // cancels it. tappable_ is asked again because it can change between press and release.
        if (tappable_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap_();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (tappable_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            onTap_();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> onTap_;
    bool tappable_ = true;
};

// onTap must hold a function, since a click calls it unchecked. An empty onDelete gives a tile
// without the menu button, and also without the professional badge or the left spacing that
// balances that button.
VaultTile::VaultTile(const VaultPublicDescription& description, const AppLocalizations& l10n,
                     std::function<void()> onTap, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), button_(new QPushButton(this))
{
    const bool isPro = std::holds_alternative<ProVaultPublicDescription>(description);
    // Index 3 gives vaultTile_3, the name showList looks tiles up by and uses to find the tile
    // that had the keyboard. The kind is not part of it; shownOf carries that.
    setObjectName(QStringLiteral("vaultTile_%1").arg(indexOfDescription(description)));
    button_->setObjectName(isPro ? QStringLiteral("ProVaultButton") : QStringLiteral("PersoVaultButton"));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setProperty("vaultTile", isPro ? QStringLiteral("pro") : QStringLiteral("perso"));
    auto* inside = new QHBoxLayout(button_);
    inside->setContentsMargins(16, 2, 4, 2);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    if (isPro) {
        const auto& pro = std::get<ProVaultPublicDescription>(description);
        if (onDelete) {
            auto* badge = new QLabel(l10n.pro_tag(), button_);
            badge->setObjectName(QStringLiteral("proBadge"));
            inside->addWidget(badge);
        }
        auto* bank = plainLabel(QString::fromStdString(pro.config().bankName()), button_);
        bank->setObjectName(QStringLiteral("vaultName"));
        bank->setAlignment(Qt::AlignCenter);
        auto* email = plainLabel(QString::fromStdString(pro.email()), button_);
        email->setObjectName(QStringLiteral("vaultEmail"));
        email->setAlignment(Qt::AlignCenter);
        texts->addWidget(bank);
        texts->addWidget(email);
        // The button has no text of its own, so the labels' texts become its name for a screen
        // reader; setTileLook reads this name and extends it.
        button_->setAccessibleName(bank->text() + QStringLiteral(" - ") + email->text());
    } else {
        const auto& perso = std::get<PersoVaultPublicDescription>(description);
        if (onDelete) inside->addSpacing(28); // keeps the name centred against the menu button
        auto* name = plainLabel(QString::fromStdString(perso.name()), button_);
        name->setObjectName(QStringLiteral("vaultName"));
        name->setAlignment(Qt::AlignCenter);
        texts->addWidget(name);
        button_->setAccessibleName(name->text());
    }
    inside->addLayout(texts, 1);
    if (onDelete) {
        auto* menuButton = new QToolButton(button_);
        menuButton->setObjectName(QStringLiteral("vaultMenuButton"));
        menuButton->setAccessibleName(l10n.vault_options());
        menuButton->setIcon(makeIcon(Icon::moreVert, Qt::white));
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(menuButton);
        // Its one entry: a red delete icon and red text, 48 high (the theme's rules).
        menu->setObjectName(QStringLiteral("vaultMenu"));
        auto* remove = menu->addAction(makeIcon(Icon::deleteForever, theme::error), l10n.delete_());
        remove->setObjectName(QStringLiteral("deleteVaultAction"));
        connect(remove, &QAction::triggered, this, [onDelete] { onDelete(); });
        menuButton->setMenu(menu);
        inside->addWidget(menuButton);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(60, 10, 60, 10);
    row->addWidget(button_);
    pressOnEnter(button_);
    connect(button_, &QPushButton::clicked, this, [onTap] { onTap(); });
}

VaultListView::VaultListView(const AppLocalizations& l10n, QWidget* parent)
    : PageFrame(QStringLiteral("vaultListBody"), Look::vault, parent), l10n_(l10n), tiles_(nullptr),
      version_(nullptr), migrate_(nullptr), add_(nullptr), settings_(nullptr)
{
    frameLayout()->setContentsMargins(0, 0, 0, 8);
    frameLayout()->setSpacing(6);

    bar()->addStretch(1);
    auto* settings = settings_ = new QToolButton();
    settings->setObjectName(QStringLiteral("globalSettingsButton"));
    settings->setIcon(makeIcon(Icon::moreHoriz, theme::primary));
    settings->setToolTip(l10n.global_settings_access());
    settings->setAccessibleName(settings->toolTip());
    pressOnEnter(settings);
    connect(settings, &QToolButton::clicked, this, &VaultListView::settingsRequested);
    addBarAction(settings);

    QWidget* inner = content();
    inner->setObjectName(QStringLiteral("vaultListContent"));
    QVBoxLayout* column = this->column();
    column->setSpacing(8);
    auto* logo = new IconView(Icon::logo, theme::primary, 96, inner);
    logo->setObjectName(QStringLiteral("logo"));
    column->addWidget(logo);
    auto* list = new QWidget(inner);
    list->setObjectName(QStringLiteral("VaultListView"));
    ui::setAccessibleRole(list, QAccessible::List);
    tiles_ = new QVBoxLayout(list);
    tiles_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list);
    migrate_ = new QPushButton(l10n.vaults_to_migrate(), inner);
    migrate_->setObjectName(QStringLiteral("migrateButton"));
    migrate_->setFlat(true);
    migrate_->setVisible(false);
    pressOnEnter(migrate_);
    connect(migrate_, &QPushButton::clicked, this, &VaultListView::migrationRequested);
    column->addWidget(migrate_, 0, Qt::AlignHCenter);
    auto* add = add_ = makeButton(l10n.vault_list_add(), QStringLiteral("addVaultButton"), inner);
    add->setIcon(makeIcon(Icon::add, Qt::white));
    connect(add, &QPushButton::clicked, this, &VaultListView::addVaultRequested);
    column->addWidget(add, 0, Qt::AlignHCenter);
    column->addStretch(1);
    ui::setAccessibleLook(inner, {}); // the migration entry, hidden, stays out of the tree

    // VersionWithHiddenActions declares no signals of its own: it calls this function, which
    // passes the tap on.
    version_ = new VersionWithHiddenActions([this] { Q_EMIT versionTapped(); }, this);
    frameLayout()->addWidget(version_);
}

void VaultListView::showMigrationEntry(bool shown)
{
    migrate_->setVisible(shown);
}

void VaultListView::showVersion(const QString& version, const std::optional<QString>& duplicatedMessage)
{
    version_->version->setText(version);
    version_->duplicated->setText(duplicatedMessage.value_or(QString()));
    // Presence decides, not content: no message hides the label, while an empty message would
    // still show it as a blank line.
    version_->duplicated->setVisible(duplicatedMessage.has_value());
}

void VaultListView::setVersionTappable(bool tappable)
{
    version_->setTappable(tappable);
}

// A tile as a screen reader reads it: a list item named by what the tile shows, then whether the
// vault is locked or open, then the professional badge.
void VaultListView::setTileLook(VaultTile& tile, bool isPro, int index)
{
    ui::AccessibleLook look;
    look.role = QAccessible::ListItem;
    // The button's name is copied before the new look is set on that same button, and the kind and
    // index are held by value, so the function keeps no pointer to the tile.
    look.name = [this, shown = tile.button()->accessibleName(), isPro, index] {
        QString name = shown;
        // Read at each call, so setOpenQuery may come before or after showList; until it is set
        // the state is left out.
        if (isOpen_) {
            try {
                // The right side is worked out in full before anything is appended, so an
                // exception leaves no stray comma behind the name.
                name += QStringLiteral(", ") +
                        (isOpen_(isPro, index) ? l10n_.vault_state_open() : l10n_.vault_state_locked());
            } catch (const std::exception&) {
                // A vault removed meanwhile: its name alone until the list is shown again.
            }
        }
        if (isPro) name += QStringLiteral(", ") + l10n_.pro_tag();
        return name;
    };
    ui::setAccessibleLook(tile.button(), std::move(look));
}

namespace {

// What a tile shows of its vault: a tile showing the same is kept as it is.
QString shownOf(const VaultPublicDescription& description)
{
    // The kind comes first and a line break parts the fields, so a bank "ab" with address "c" does
    // not compare equal to a bank "a" with address "bc". The index is left out, as showList
    // matches it through the object name.
    if (const auto* pro = std::get_if<ProVaultPublicDescription>(&description))
        return QStringLiteral("pro\n") + QString::fromStdString(pro->config().bankName()) +
               QLatin1Char('\n') + QString::fromStdString(pro->email());
    return QStringLiteral("perso\n") +
           QString::fromStdString(std::get<PersoVaultPublicDescription>(description).name());
}

} // namespace

// Works in three passes: empties the layout into a map by object name, walks the new list reusing
// or making tiles in its order, then drops what is left in the map. An index must occur once in
// the list, since the map holds one tile per name.
void VaultListView::showList(const VaultDescriptionList& list)
{
    // Tiles are updated in place: a vault that shows the same keeps its tile (and with it the
    // keyboard), a changed vault gets a new tile, a vault gone loses its tile. When the tile that had
    // the keyboard goes, the keyboard moves to the same vault's new tile, else to the first tile,
    // else to "Add a vault".
    std::map<QString, VaultTile*> previous;
    QString focusedTile;
    // Asked before any tile is hidden, since hiding a focused widget moves the focus elsewhere.
    QWidget* focus = QApplication::focusWidget();
    // takeAt hands over the layout item but leaves the widget alone: a tile stays a child of the
    // list and keeps the focus meanwhile. The welcome text is taken out here as well; it fails the
    // cast and is dealt with below.
    while (QLayoutItem* item = tiles_->takeAt(0)) {
        if (auto* tile = qobject_cast<VaultTile*>(item->widget())) {
            previous[tile->objectName()] = tile;
            if (focus && (tile == focus || tile->isAncestorOf(focus))) focusedTile = tile->objectName();
        }
        delete item;
    }
    bool focusLost = false;
    const auto drop = [&](VaultTile* tile) {
        focusLost |= tile->objectName() == focusedTile;
        // Hidden at once because it stays a child of the list until the event loop deletes it;
        // deleted later because this can run from within a signal of the very tile, such as its
        // delete entry.
        tile->hide();
        tile->deleteLater();
    };
    std::vector<VaultTile*> shown;
    for (const VaultPublicDescription& description : list) {
        const bool isPro = std::holds_alternative<ProVaultPublicDescription>(description);
        const int index = indexOfDescription(description);
        const QString shownText = shownOf(description);
        const QString name = QStringLiteral("vaultTile_%1").arg(index);
        const auto kept = previous.find(name);
        // Say vaults 0 and 1 are on screen and the new list holds 0 under another name and 2: tile
        // 0 is found but its text differs, so it is dropped and made anew, 2 is not found and is
        // made, and 1 stays in the map for the final loop to drop.
        if (kept != previous.end()) {
            VaultTile* tile = kept->second;
            // Out of the map in both cases, kept or changed, so that the final loop does not drop
            // it a second time.
            previous.erase(kept);
            if (tile->property("shown").toString() == shownText) {
                tiles_->addWidget(tile);
                shown.push_back(tile);
                continue;
            }
            drop(tile);
        }
        auto* tile = new VaultTile(
            description, l10n_, [this, isPro, index] { Q_EMIT vaultChosen(isPro, index); },
            [this, isPro, index] { Q_EMIT deletionRequested(isPro, index); });
        tile->setProperty("shown", shownText);
        tiles_->addWidget(tile);
        setTileLook(*tile, isPro, index);
        tile->show(); // now, so that it can take the focus below
        shown.push_back(tile);
    }
    for (const auto& [name, tile] : previous)
        drop(tile);
    if (list.empty() && !welcome_) welcome_ = new WelcomeText(l10n_.vault_list_welcome());
    // The welcome text lives only while the list is empty; a second empty list in a row puts the
    // same label back in the layout.
    if (welcome_) {
        if (list.empty()) {
            tiles_->addWidget(welcome_);
            welcome_->show();
        } else {
            welcome_->hide();
            welcome_->deleteLater();
            welcome_ = nullptr;
        }
    }
    // The first tile takes the keyboard as the page appears.
    const std::vector<QWidget*> order = tabOrder();
    // Worked out after every show and hide above, because tabOrder leaves out what is not visible.
    setFocusProxy(order.empty() ? nullptr : order.front());
    if (!focusLost) return;
    QWidget* target = nullptr;
    // A remade tile has the object name of the one it replaces, so a renamed vault gets the
    // keyboard back, on its button even if the menu button had it before.
    for (VaultTile* tile : shown)
        if (tile->objectName() == focusedTile) target = tile->button();
    if (!target && !shown.empty()) target = shown.front()->button();
    if (!target) target = add_;
    target->setFocus(Qt::OtherFocusReason);
}

std::vector<QWidget*> VaultListView::tabOrder() const
{
    // The tiles first, in list order (each with its menu), then what follows them on the page, then
    // the settings button of the corner.
    std::vector<QWidget*> order;
    for (int i = 0; i < tiles_->count(); ++i) {
        auto* tile = qobject_cast<VaultTile*>(tiles_->itemAt(i)->widget());
        if (!tile) continue;
        order.push_back(tile->button());
        if (auto* menu = tile->findChild<QToolButton*>(QStringLiteral("vaultMenuButton")))
            order.push_back(menu);
    }
    order.push_back(migrate_);
    order.push_back(add_);
    order.push_back(version_);
    order.push_back(settings_);
    // TabFocus is one bit of the policy and StrongFocus includes it, so both pass. Visibility is
    // asked relative to the view, which makes the order right even before the page is on screen. A
    // version line that is not tappable has NoFocus and falls out.
    std::erase_if(order, [this](const QWidget* widget) {
        return !widget || !(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled() ||
               !widget->isVisibleTo(this);
    });
    return order;
}

bool VaultListView::focusNextPrevChild(bool next)
{
    // Tiles are made again whenever the list changes, after the rest of the page: the page keeps
    // its own order instead of the order the controls were made in.
    const std::vector<QWidget*> order = tabOrder();
    const auto at = std::find(order.begin(), order.end(), QApplication::focusWidget());
    // The focus is on something outside this order, or the order is empty: Qt's own chain decides.
    if (at == order.end()) return QWidget::focusNextPrevChild(next);
    const std::size_t index = static_cast<std::size_t>(at - order.begin());
    const std::size_t size = order.size();
    // Wraps at both ends. With 5 entries, forward from 4 gives (4 + 1) % 5 = 0 and back from 0
    // gives (0 + 4) % 5 = 4; adding size - 1 avoids going below zero in an unsigned type.
    order[(index + (next ? 1 : size - 1)) % size]->setFocus(next ? Qt::TabFocusReason
                                                                 : Qt::BacktabFocusReason);
    return true;
}

} // namespace lockwren::app
