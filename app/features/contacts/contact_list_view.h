#pragma once

// The contacts tab of a personal vault: what trusted contacts are for, the dangers of a vault no
// contact can help recover, one row per contact with its menu of actions, and the add menu.

#include <QCoro/QCoroTask>
#include <QWidget>

#include <vector>

#include "app/components/lists/list_row_delegate.h"
#include "app/features/contacts/contact_rules.h"
#include "app/routing/screen_context.h"

class QLabel;
class QListView;
class QMenu;

namespace lockwren {
class KeyedListModel;
class ObservableFlag;
} // namespace lockwren

namespace lockwren::app {

// A contact's row: the user icon, the name, the backup lines, "Invitation pending" while pending,
// and the "more" button that opens the row's menu.
class TrustedContactTile : public ListRowDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 132;
    TrustedContactTile(const AppLocalizations& l10n, QObject* parent = nullptr);

protected:
    void paintTexts(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                    const QRect& textRect) const override;

private:
    const AppLocalizations& l10n_;
};

class ContactListView : public QWidget {
    Q_OBJECT
public:
    explicit ContactListView(const ScreenContext& context);

    QListView* list() const { return list_; }
    // Builds and opens the row's menu (its actions named "contactAction_<n>"); null for an unknown id.
    QMenu* openMenu(const QString& contactId);
    // Runs a row action on the contact of this id, as its menu entry does.
    QCoro::Task<void> run(QString contactId, ContactTileAction action);

private:
    void refresh();
    std::optional<Contact> contactOf(const QString& id) const;
    bool mounted(const QString& id) const;

    ScreenContext context_;
    std::vector<Contact> contacts_;
    QWidget* dataDanger_;
    QWidget* passwordDanger_;
    QLabel* empty_;
    KeyedListModel* model_;
    QListView* list_;
    TrustedContactTile* tile_;
    ObservableFlag* addMenuOpen_;
};

} // namespace lockwren::app
