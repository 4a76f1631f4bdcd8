#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/components/page_frame.h"
#include "app/features/shared_vault/recipient_menu.h"
#include "app/routing/screen_context.h"

class QLabel;
class QListView;
class QMenu;
class QToolButton;

namespace lockwren {
class KeyedListModel;
class DetailRowDelegate;
} // namespace lockwren

// Who has access to a shared vault of the open vault, and what its owners change about it.
namespace lockwren::app {

// A recipient as a row shows it.
struct RecipientView {
    QString id; // the recipient index (personal) or the server's recipient id (professional)
    QString name;
    bool owner = false;
    bool mine = false;
    friend bool operator==(const RecipientView&, const RecipientView&) = default;
};

// The personal "add a recipient" picker: the trusted contact chosen among those that can be invited
// into the shared vault of an element, none when cancelled, and whether there was any to choose.
struct ContactPick {
    bool noneToInvite = false;
    std::optional<std::string> contactId;
};
using TrustedContactPicker =
    std::function<QCoro::Task<ContactPick>(ScreenContext context, std::string elementId)>;
// The trusted-contact picker over the contacts that can be invited (a test may put another in).
extern const state::Provider<TrustedContactPicker> trustedContactPickerProvider;

class SharedVaultInfoScreen : public PageFrame {
    Q_OBJECT
public:
    QListView* list() const { return list_; }
    KeyedListModel* rows() const { return rows_; }
    QToolButton* addButton() const { return add_; }
    // Opens the menu of the row of `id`; null for a row without one.
    QMenu* openMenu(const QString& id);

protected:
    SharedVaultInfoScreen(const ScreenContext& context, const char* objectName, QString elementId,
                          std::optional<QString> nameOverride, bool personal);
    void resizeEvent(QResizeEvent* event) override;

    // Shows the recipients (none: the list is not there, no menu and no add button).
    void showRecipients(const QString& vaultName, std::optional<std::vector<RecipientView>> recipients);
    virtual QCoro::Task<void> engineCall(RecipientAction action, RecipientView row) = 0;
    virtual void afterSuccess(RecipientAction) {}
    virtual void onAdd() = 0;

    ScreenContext context_;
    QString elementId_;
    std::optional<QString> nameOverride_;
    QLabel* title_ = nullptr;
    QListView* list_ = nullptr;
    KeyedListModel* rows_ = nullptr;
    DetailRowDelegate* delegate_ = nullptr;
    QToolButton* add_ = nullptr;
    QWidget* body_ = nullptr;
    std::vector<RecipientView> shown_;

private:
    QCoro::Task<void> run(RecipientAction action, RecipientView row);

    bool personal_;
    bool iAmOwner_ = false;
    bool iAmOnlyOwner_ = false;
    QMenu* menu_ = nullptr;
};

class PersoSharedVaultInfosScreen : public SharedVaultInfoScreen {
    Q_OBJECT
public:
    PersoSharedVaultInfosScreen(const ScreenContext& context, QString elementId,
                                std::optional<QString> nameOverride);

private:
    void refresh();
    QCoro::Task<void> engineCall(RecipientAction action, RecipientView row) override;
    void onAdd() override;
    QCoro::Task<void> add();
    bool gone_ = false;
};

class ProSharedVaultInfosScreen : public SharedVaultInfoScreen {
    Q_OBJECT
public:
    ProSharedVaultInfosScreen(const ScreenContext& context, QString elementId,
                              std::optional<QString> nameOverride);

private:
    void refresh();
    QCoro::Task<void> engineCall(RecipientAction action, RecipientView row) override;
    void afterSuccess(RecipientAction action) override;
    void onAdd() override;

    std::int64_t sharedVaultId_ = 0;
    QString vaultName_;
    QLabel* loading_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failureText_ = nullptr;
    std::vector<std::string> emails_;
};

} // namespace lockwren::app
