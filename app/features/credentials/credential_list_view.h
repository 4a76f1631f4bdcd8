#pragma once

// The rows of the credentials tab: one QListView over a KeyedListModel, painted by a delegate
// (never a widget per row). Folder rows fold and unfold, credential rows open their tile; the
// controls painted on a row (action menu, folder menu, accesses, selection tick box) are reported
// as intents for the screens that own those menus. Keyboard: arrows move through the rows, Enter
// taps the current row, Space ticks it in the selection mode, the menu key or Shift+F10 asks for
// the current row's menu. A row without a menu (and the empty space) shows the list's actions.

#include "app/components/lists/keyed_list_model.h"
#include "app/components/lists/list_actions.h"
#include "app/components/lists/list_row_delegate.h"
#include "app/features/credentials/credential_list_rows.h"

#include <QHash>
#include <QListView>
#include <QPixmap>

namespace lockwren {
class AppLocalizations;
}

namespace lockwren::app {

// Where the parts of a row lie in its rectangle.
struct CredentialRowGeometry {
    QRect bars;    // the depth bars (empty when none are drawn)
    QRect shield;  // a credential's shield slot
    QRect box;     // a credential's header, a folder's whole tile
    QRect chevron; // a folder's fold mark
    QRect icon;
    QRect name;
    QRect sharedMark;
    QRect accesses;
    QRect menu;
    QRect tickBox;
};
CredentialRowGeometry credentialRowGeometry(const QRect& rowRect, const CredentialRowLook& look);

class CredentialRowDelegate : public ListRowDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;

    CredentialRowDelegate(const AppLocalizations& l10n, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    QPixmap pixmap(int icon, const QColor& colour, int size, qreal ratio) const;
    // The group icon of a shared vault's row, with its owner's badge and other recipients' number.
    void paintAccesses(QPainter* painter, const CredentialRowLook& look, const QRect& place,
                       const QColor& colour, const QFont& font) const;
    void paintFolder(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                     const CredentialRowLook& look, const CredentialRowGeometry& at) const;
    void paintCredential(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                         const CredentialRowLook& look, const CredentialRowGeometry& at) const;

    const AppLocalizations& l10n_;
    mutable QHash<QString, QPixmap> pixmaps_;
};

class CredentialListView : public QListView {
    Q_OBJECT
public:
    // The actions offered on the rows (and by the keys), handled by the tab.
    CredentialListView(const AppLocalizations& l10n, const std::vector<ListActions::Offered>& offered,
                       ListActions::Handler handler, QWidget* parent = nullptr);

    KeyedListModel& rows() const { return *model_; }
    ListActions& actions() const { return *actions_; }
    CredentialRowDelegate& rowDelegate() const { return *delegate_; }
    // The look of the row of `id`, if it is shown.
    std::optional<CredentialRowLook> lookOf(const QString& id) const;

Q_SIGNALS:
    // A tap on a row (click or Enter): a folder folds or unfolds, a credential's tile opens or closes.
    void rowTapped(const QString& id);
    // The action menu of a credential, the menu of a folder, the accesses of a shared vault.
    void actionMenuRequested(const QString& credentialId, const QPoint& globalPos);
    void folderMenuRequested(const QString& folderId, const QPoint& globalPos);
    void accessesRequested(const QString& id, const QPoint& globalPos);
    // The selection tick box of a credential was clicked (or Space pressed on its row).
    void selectionToggled(const QString& id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A click on a control of a row reports the control's intent and does not tap the row (the view
    // emits `clicked` before its delegate sees the release).
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Whether the release at `point` hit a control of its row (and reported it).
    bool releasedOnControl(const QPoint& point, const QPoint& globalPos);
    // Reports the menu of the row at `index`; false when it has none.
    bool requestRowMenu(const QModelIndex& index, const QPoint& globalPos);
    void openMenuFromKeyboard();
    void popupListMenu(const QPoint& globalPos);

    bool releaseOnControl_ = false;

    KeyedListModel* model_;
    CredentialRowDelegate* delegate_;
    ListActions* actions_;
};

} // namespace lockwren::app
