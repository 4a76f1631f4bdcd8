#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "app/components/page_frame.h"
#include "app/routing/screen_context.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class QToolButton;

namespace lockwren {
class KeyedListModel;
class DetailRowDelegate;
} // namespace lockwren

namespace lockwren::app {

struct RecipientAdditionParameters {
    QString sharedVaultName;
    std::int64_t sharedVaultId = 0;
    std::vector<std::string> existingRecipients;
    bool sharedCredential = false;
};

// The addresses of a batch of invitations that remain selected once it ended: the failed ones, in
// selection order (those that succeeded are not invited a second time).
std::vector<std::string> stillToInvite(const std::vector<std::string>& selection,
                                       const std::vector<bool>& succeeded);

// The page on which a manager of a professional shared vault searches the organisation's addresses,
// selects some and invites them at once.
class RecipientAdditionScreen : public PageFrame {
    Q_OBJECT
public:
    RecipientAdditionScreen(const ScreenContext& context, RecipientAdditionParameters parameters,
                            QWidget* parent = nullptr);

    static constexpr int kDebounceMs = 200;

    QLineEdit* searchField() const { return search_; }
    KeyedListModel* rows() const { return rows_; }
    QListView* list() const { return list_; }
    const std::vector<std::string>& selection() const { return selection_; }

private:
    void refresh();
    void onRowChosen(const QString& id);
    QCoro::Task<void> submit();

    ScreenContext context_;
    RecipientAdditionParameters parameters_;
    QLineEdit* search_ = nullptr;
    QToolButton* clear_ = nullptr;
    QTimer* debounce_ = nullptr;
    QString typed_;
    QListView* list_ = nullptr;
    KeyedListModel* rows_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* retry_ = nullptr;
    std::vector<std::string> selection_;
};

void pushRecipientAdditionScreen(const ScreenContext& context, RecipientAdditionParameters parameters);

} // namespace lockwren::app
