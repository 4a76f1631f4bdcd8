#pragma once

// The payments tab of an open vault: the bank-data hint (personal vaults), the list of cards then
// IBANs (or its empty state, or the no-result text), and the bottom bar with the search field and
// the add menu. A row's header opens or closes its tile (one open at a time); its menu (the dots,
// a right click, the menu key) edits or deletes the element. It reads everything through the
// payment holders and keeps no vault data of its own.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "app/components/lists/keyed_list_model.h"
#include "app/components/lists/keyed_list_view.h"
#include "app/components/lists/list_actions.h"
#include "app/features/payments/payment_elements.h"
#include "app/routing/screen_context.h"

class QLabel;
class QStackedWidget;

namespace lockwren {
class Footer;
class ObservableFlag;
} // namespace lockwren

namespace lockwren::app {

// The open row after a tap on `tapped`'s header: it closes when it was open, else it opens.
std::optional<std::string> expandedAfterTap(const std::optional<std::string>& expanded,
                                            const std::string& tapped);

// What the tab's body shows.
enum class PaymentsContent { empty, list, noResult };
PaymentsContent paymentsContentFor(std::size_t shown, const QString& search);

// The rows of the list, each a dark header bar; the open row holds its tile content under its header.
class PaymentListView : public KeyedListView {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 48;

    explicit PaymentListView(const AppLocalizations& l10n, ListActions::Handler handler,
                             QWidget* parent = nullptr);

    KeyedListModel& rows() const { return *model_; }
    ListActions& actions() const { return *actions_; }
    // Where the menu button of a row painted in `rowRect` lies.
    static QRect menuButtonRect(const QRect& rowRect);
    // Shows `content` under the header of row `id` (none: no open row); the view owns it.
    void setOpenContent(const QString& id, QWidget* content);
    QWidget* openContent() const { return content_; }
    // Opens the row menu of `id` at the row.
    void openMenu(const QString& id);

Q_SIGNALS:
    void headerTapped(const QString& id);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    KeyedListModel* model_;
    ListActions* actions_;
    QString openId_;
    QPointer<QWidget> content_;
};

class PaymentsView : public QWidget {
    Q_OBJECT
public:
    // `readOnly`: a professional vault in compatibility mode (no add menu); `withSafetyHint`: a
    // personal vault.
    PaymentsView(ScreenContext context, bool readOnly, bool withSafetyHint, QWidget* parent = nullptr);

    PaymentListView* list() const { return list_; }
    Footer* footer() const { return footer_; }
    PaymentsContent content() const { return content_; }
    const std::optional<std::string>& expanded() const { return expanded_; }

    // The menu entries' flows: the element's edition screen, and its deletion after a confirmation.
    void edit(const QString& id);
    QCoro::Task<void> remove(QString id);

private:
    void showElements(std::vector<PaymentElement> elements);
    void refresh();
    void tap(const QString& id);
    const PaymentElement* shownElement(const QString& id) const;

    ScreenContext context_;
    std::vector<PaymentElement> elements_;
    std::optional<std::string> expanded_;
    PaymentsContent content_ = PaymentsContent::empty;
    QStackedWidget* body_ = nullptr;
    QWidget* emptyState_ = nullptr;
    PaymentListView* list_ = nullptr;
    QLabel* noResult_ = nullptr;
    Footer* footer_ = nullptr;
    ObservableFlag* addMenuOpen_ = nullptr;
};

// The tab as the vault screen shows it, for the open vault.
QWidget* makePaymentsTab(const ScreenContext& context);

} // namespace lockwren::app
