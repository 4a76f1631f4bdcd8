#include "app/features/contacts/contact_list_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/dialogs.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/components/widgets/speed_dial.h"
#include "app/components/widgets/tiles.h"
#include "app/features/contacts/contact_operations.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_tabs.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/theme/theme.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

constexpr int kContactLineHeight = 16;

KeyedRow contactRow(const Contact& contact, const AppLocalizations& l10n)
{
    QStringList lines;
    for (const ContactLine& line : contactLines(contact, l10n))
        lines << (line.indented ? QStringLiteral("    ") : QString()) + line.text;
    QString accessible = QString::fromStdString(contact.name);
    if (contact.invitationPending) accessible += QStringLiteral(", ") + l10n.invitationPending();
    for (const ContactLine& line : contactLines(contact, l10n))
        accessible += QStringLiteral(", ") + line.text;
    return KeyedRow{.id = QString::fromStdString(contact.id),
                    .title = QString::fromStdString(contact.name),
                    .subtitle = lines.join(u'\n'),
                    .accessibleText = accessible,
                    .extra = contact.invitationPending};
}

QCoro::Task<bool> confirmContactAction(const ScreenContext& context, QString title, QString message)
{
    const AppLocalizations& l10n = *context.l10n;
    auto asking = showConfirmationDialog(context.dialogs(), DialogLabel{l10n.cancel(), std::nullopt},
                                         std::move(message), DialogLabel{l10n.proceed(), std::nullopt},
                                         ConfirmationOptions{.title = std::move(title)});
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

constexpr GuardedFailure kContactFailureRaised = GuardedFailure::alsoRaised;

// The backup actions that ask first: the dialog's title and message, and the success text.
struct ConfirmedBackupTexts {
    QString title;
    QString message;
    QString success;
};
ConfirmedBackupTexts confirmedBackupTexts(ContactTileAction action, const QString& name,
                                          const AppLocalizations& l10n)
{
    switch (action) {
    case ContactTileAction::cancelMasterPasswordBackup:
        return {l10n.unentrustMasterPasswordBackup(), l10n.unentrustMasterPasswordBackupMessage(name),
                l10n.masterPasswordBackupRevoked(name)};
    case ContactTileAction::cancelDataBackup:
        return {l10n.unentrustDataBackup(), l10n.unentrustDataBackupMessage(name),
                l10n.dataBackupRevoked(name)};
    default:
        return {l10n.entrustDataBackup(), l10n.entrustDataBackupMessage(name),
                l10n.dataBackupInitiated(name)};
    }
}
// Their engine call, its failure raised to the screen.
QCoro::Task<void> confirmedBackupCall(PersoVaultOperations& ops, ContactTileAction action,
                                      const std::string& id)
{
    switch (action) {
    case ContactTileAction::cancelMasterPasswordBackup:
        return ops.backups.cancelMasterPasswordBackupWithTrustedContact(id, kContactFailureRaised);
    case ContactTileAction::cancelDataBackup:
        return ops.backups.cancelDataBackupWithTrustedContact(id, kContactFailureRaised);
    default:
        return ops.backups.initDataBackupWithTrustedContact(id, kContactFailureRaised);
    }
}

} // namespace

TrustedContactTile::TrustedContactTile(const AppLocalizations& l10n, QObject* parent)
    : ListRowDelegate(kRowHeight, parent), l10n_(l10n)
{
    setTrailingButton(QStringLiteral("⋮"), theme::primary, l10n.contact_more());
}

void TrustedContactTile::paintTexts(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index, const QRect& textRect) const
{
    const QRect icon(textRect.left(), textRect.top() + 12, 24, 24);
    makeIcon(Icon::user, theme::primary).paint(painter, icon);
    QRect text = textRect.adjusted(36, 10, 0, -6);
    if (index.data(KeyedListModel::ExtraRole).toBool()) {
        QFont small = option.font;
        small.setPixelSize(12);
        painter->setFont(small);
        painter->setPen(theme::orange.darker(130));
        const QString pending = l10n_.invitationPending();
        const int width = QFontMetrics(small).horizontalAdvance(pending) + 8;
        painter->drawText(QRect(text.right() - width, text.top(), width, 24),
                          Qt::AlignVCenter | Qt::AlignRight, pending);
        text.setRight(text.right() - width - 8);
    }
    QFont title = option.font;
    title.setPixelSize(16);
    title.setBold(true);
    // Shrinks down to 12 points on one line when the name does not fit.
    for (int size = 16;
         size > 12 && QFontMetrics(title).horizontalAdvance(index.data().toString()) > text.width(); --size)
        title.setPixelSize(size - 1);
    painter->setFont(title);
    painter->setPen(theme::primary);
    painter->drawText(QRect(text.left(), text.top(), text.width(), 24), Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(title).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    QFont lines = option.font;
    lines.setPixelSize(13);
    painter->setFont(lines);
    painter->setPen(QColor(0x5F, 0x63, 0x68));
    int y = text.top() + 26;
    for (const QString& line :
         index.data(KeyedListModel::SubtitleRole).toString().split(u'\n', Qt::SkipEmptyParts)) {
        painter->drawText(QRect(text.left(), y, text.width(), kContactLineHeight),
                          Qt::AlignVCenter | Qt::AlignLeft, line);
        y += kContactLineHeight;
    }
}

ContactListView::ContactListView(const ScreenContext& context)
    : context_(context), dataDanger_(nullptr), passwordDanger_(nullptr), empty_(nullptr),
      model_(new KeyedListModel(this)), list_(nullptr), tile_(nullptr),
      addMenuOpen_(new ObservableFlag(false, this))
{
    const AppLocalizations& l10n = *context.l10n;
    setObjectName(QStringLiteral("contactsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* explanation = new QLabel(l10n.contacts_explanation(), inner);
    explanation->setObjectName(QStringLiteral("contactsExplanation"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    // Each tile in a holder of its own name: the tile's look is set on its own name.
    const auto addDanger = [&](const QString& message, const QString& name) {
        auto* holder = new QWidget(inner);
        holder->setObjectName(name);
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(
            new AdviceTile(theme::orange, Icon::warning, Qt::white, message, Qt::black, 12, holder));
        column->addWidget(holder);
        return holder;
    };
    dataDanger_ = addDanger(l10n.contacts_danger_no_data_backup(), QStringLiteral("noDataBackupDanger"));
    passwordDanger_ =
        addDanger(l10n.contacts_danger_no_password_backup(), QStringLiteral("noPasswordBackupDanger"));
    auto* divider = new QFrame(inner);
    divider->setFrameShape(QFrame::HLine);
    divider->setProperty("divider", true);
    column->addWidget(divider);
    empty_ = new QLabel(l10n.contacts_none(), inner);
    empty_->setObjectName(QStringLiteral("noContacts"));
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_);
    list_ = new QListView(inner);
    list_->setObjectName(QStringLiteral("contactList"));
    list_->setAccessibleName(vaultTabTitle(VaultTab::contacts, l10n));
    list_->setModel(model_);
    tile_ = new TrustedContactTile(l10n, list_);
    list_->setItemDelegate(tile_);
    prepareListView(*list_);
    fitListViewToRows(*list_, TrustedContactTile::kRowHeight);
    column->addWidget(list_);
    // Room under the last row for the add menu.
    column->addSpacing(128);
    column->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    auto* dial = new SpeedDial({SpeedDialChild{l10n.contacts_scan_invitation(), Icon::qrCodeScanner,
                                               [context] { go(NewContactScanRoute{}, context); }},
                                SpeedDialChild{l10n.contacts_generate_invitation(), Icon::userPlus,
                                               [context] { go(ContactCreationRoute{}, context); }}},
                               addMenuOpen_, l10n, this);
    dial->setAccessibleName(l10n.contacts_add_menu());
    dial->setToolTip(l10n.contacts_add_menu());
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(16, 0, 16, 16);
    bottom->addStretch(1);
    bottom->addWidget(dial);
    outer->addLayout(bottom);

    connect(tile_, &ListRowDelegate::trailingClicked, this,
            [this](const QModelIndex& index) { openMenu(model_->idAt(index.row())); });
    connect(list_, &QListView::activated, this,
            [this](const QModelIndex& index) { openMenu(model_->idAt(index.row())); });
    context.container->watch(contactListProvider, this, [this](const std::vector<Contact>&) { refresh(); });
    // A password set or removed republishes the vault's state without changing its contacts.
    context.container->watch(persoVaultProvider, this, [this](const PersoVaultState&) { refresh(); });
    refresh();
}

void ContactListView::refresh()
{
    contacts_ = context_.container->read(contactListProvider);
    bool hasPassword = false;
    try {
        // From the vault itself: the provider follows the open vault, not its password.
        const CurrentVault current = context_.container->read(currentVaultProvider);
        hasPassword = lockwren::hasPassword(
            context_.container->read(vaultServicesProvider).facade().personalVault(current.vaultIndex));
    } catch (const std::exception&) {
        try {
            hasPassword = context_.container->read(passwordEnabledProvider);
        } catch (const std::exception&) {
            // A vault being locked: no password tile until it reads again.
        }
    }
    const ContactDangers dangers = contactDangers(contacts_, hasPassword);
    dataDanger_->setVisible(dangers.noDataBackup);
    passwordDanger_->setVisible(dangers.noMasterPasswordBackup);
    std::vector<KeyedRow> rows;
    rows.reserve(contacts_.size());
    for (const Contact& contact : contacts_)
        rows.push_back(contactRow(contact, *context_.l10n));
    model_->setRows(std::move(rows));
    empty_->setVisible(contacts_.empty());
    list_->setVisible(!contacts_.empty());
}

std::optional<Contact> ContactListView::contactOf(const QString& id) const
{
    const std::string wanted = id.toStdString();
    for (const Contact& contact : contacts_)
        if (contact.id == wanted) return contact;
    return std::nullopt;
}

bool ContactListView::mounted(const QString& id) const
{
    return model_->rowOf(id) >= 0;
}

QMenu* ContactListView::openMenu(const QString& contactId)
{
    const auto contact = contactOf(contactId);
    if (!contact) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("contactMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(context_.l10n->contact_actions(QString::fromStdString(contact->name)));
    menu->setMaximumWidth(std::max(200, window()->width() * 3 / 4));
    int n = 0;
    for (const ContactMenuEntry& entry : contactMenu(*contact, *context_.l10n)) {
        switch (entry.kind) {
        case ContactMenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case ContactMenuEntry::Kind::heading:
            menu->addAction(entry.text)->setEnabled(false);
            break;
        case ContactMenuEntry::Kind::action: {
            QAction* item = menu->addAction(
                makeIcon(*entry.icon, entry.danger ? theme::error : theme::primary), entry.text);
            item->setObjectName(QStringLiteral("contactAction_%1").arg(static_cast<int>(*entry.action)));
            const ContactTileAction action = *entry.action;
            connect(item, &QAction::triggered, this,
                    [this, contactId, action] { fireAndForget(run(contactId, action)); });
            ++n;
            break;
        }
        }
    }
    const int row = model_->rowOf(contactId);
    const QRect rect = list_->visualRect(model_->index(row));
    menu->popup(list_->viewport()->mapToGlobal(QPoint(rect.right() - 40, rect.top() + 24)));
    return menu;
}

QCoro::Task<void> ContactListView::run(QString contactId, ContactTileAction action)
{
    const auto found = contactOf(contactId);
    if (!found) co_return;
    const Contact contact = *found;
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const QString name = QString::fromStdString(contact.name);
    const std::string id = contact.id;
    QPointer<ContactListView> self(this);
    const PageScope scope(this, context);
    const auto stillShown = [&] { return self && self->mounted(contactId); };

    switch (action) {
    case ContactTileAction::giveBackupOfMyMasterPassword: {
        auto call = entrustMasterPasswordBackup(scope, id);
        co_await std::move(call);
        co_return;
    }
    case ContactTileAction::cancelMasterPasswordBackup:
    case ContactTileAction::cancelDataBackup:
    case ContactTileAction::initDataBackup: {
        const ConfirmedBackupTexts texts = confirmedBackupTexts(action, name, l10n);
        auto asking = confirmContactAction(context, texts.title, texts.message);
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !stillShown()) co_return;
        auto call = reportedContactCall(
            scope, [id, action](PersoVaultOperations& ops) { return confirmedBackupCall(ops, action, id); },
            texts.success);
        co_await std::move(call);
        co_return;
    }
    case ContactTileAction::generateDataBackupCode:
    case ContactTileAction::generateMasterPasswordBackupCode: {
        const bool data = action == ContactTileAction::generateDataBackupCode;
        auto asking = showConfirmationDialog(
            context.dialogs(), DialogLabel{l10n.cancel(), std::nullopt},
            l10n.greatPowerGreatResponsibilityMessage(name),
            DialogLabel{l10n.greatPowerGreatResponsibilityConfirmation(name).toUpper(), theme::orange},
            ConfirmationOptions{.title = l10n.greatPowerGreatResponsibility()});
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !stillShown()) co_return;
        auto call = withOperations<PhysicalDataTransferDTO>(
            currentPersoVaultOperations(context), [id, data](PersoVaultOperations& ops) {
                return data ? ops.backups.sendContactDataBackupToRestore(id)
                            : ops.backups.sendContactMasterPasswordBackup(id);
            });
        auto waiting = awaitCall(scope, std::move(call), CallToasts(ToastPolicy::always));
        const auto outcome = co_await std::move(waiting);
        if (outcome.isFailure() || !stillShown()) co_return;
        const QString code = QString::fromStdString(outcome.value().physicalTransferCodes);
        if (data)
            go(ContactBackupToRestoreRoute{code, name, outcome.value().expirationDate}, context);
        else
            go(ContactMasterPasswordToRestoreRoute{code, name, outcome.value().expirationDate}, context);
        co_return;
    }
    case ContactTileAction::reinvite: {
        const std::string ownName = context.container->read(currentVaultNameProvider).toStdString();
        // The relationship by its id: names may repeat, and a name could name another's key.
        auto call = withOperations<PhysicalDataTransferDTO>(
            currentPersoVaultOperations(context),
            [ownName, name = contact.name, id](PersoVaultOperations& ops) {
                return ops.contacts.generateTrustedContactInvitation(ownName, name, id);
            });
        auto waiting = awaitCall(scope, std::move(call), CallToasts(ToastPolicy::always));
        const auto outcome = co_await std::move(waiting);
        if (outcome.isFailure() || !stillShown()) co_return;
        go(ContactInvitationRoute{.code = QString::fromStdString(outcome.value().physicalTransferCodes),
                                  .name = name,
                                  .displayInvitationName = QString::fromStdString(ownName),
                                  .expiryDate = outcome.value().expirationDate},
           context);
        co_return;
    }
    case ContactTileAction::edit: {
        auto asking = showTextEditionDialog(context.dialogs(), l10n.newContactName(), name);
        const std::optional<QString> renamed = co_await std::move(asking);
        if (!renamed || !self) co_return;
        auto call = reportedContactCall(
            scope,
            [id, renamed = renamed->toStdString()](PersoVaultOperations& ops) {
                return ops.contacts.editTrustedContact(id, renamed, kContactFailureRaised);
            },
            l10n.contactUpdated());
        co_await std::move(call);
        co_return;
    }
    case ContactTileAction::remove: {
        auto asking = showDeletionConfirmationDialog(context.dialogs(),
                                                     l10n.deleteTrustedContactConfirmationMessage(name),
                                                     l10n.deleteTrustedContactConfirmationTitle());
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self) co_return;
        auto call = reportedContactCall(
            scope,
            [id](PersoVaultOperations& ops) {
                return ops.contacts.revokeTrustedContact(id, kContactFailureRaised);
            },
            l10n.contactDeleted());
        co_await std::move(call);
        co_return;
    }
    }
}

} // namespace lockwren::app
