#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <vector>

#include "app/features/contacts/contact_list_providers.h"
#include "app/routing/screen_context.h"

class QLabel;
class QListView;
class QPushButton;

namespace lockwren {
class KeyedListModel;
class ListRowDelegate;
} // namespace lockwren

namespace lockwren::app {

// What the forgotten-password block shows for the vault's contacts: only confirmed contacts count,
// split into those holding a backup of the master password and the others.
struct ForgottenPasswordContacts {
    enum class Shown { noContact, notActivated, activated };
    Shown shown = Shown::noContact;
    std::vector<Contact> holders;
    std::vector<Contact> others;
    // "Add another contact" (activated, with a confirmed contact still without the backup).
    bool addAnother = false;
};
ForgottenPasswordContacts forgottenPasswordContacts(const std::vector<Contact>& contacts);

// The block of the personal master-password screen that entrusts trusted contacts with a backup of
// the master password, and withdraws it. It redraws itself from the vault's contacts.
class PersonalForgottenPassword : public QWidget {
    Q_OBJECT
public:
    explicit PersonalForgottenPassword(const ScreenContext& context, QWidget* parent = nullptr);

    QListView* holderList() const { return holders_; }
    KeyedListModel* holderRows() const { return rows_; }

private:
    void refresh();
    QCoro::Task<void> activate();
    QCoro::Task<void> deactivate(QString contactId);

    ScreenContext context_;
    ForgottenPasswordContacts shown_;
    QLabel* text_ = nullptr;
    QListView* holders_ = nullptr;
    KeyedListModel* rows_ = nullptr;
    ListRowDelegate* rowLook_ = nullptr;
    QPushButton* activate_ = nullptr;
    QPushButton* addAnother_ = nullptr;
};

} // namespace lockwren::app
