#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <string>

#include "app/features/devices/device_list_providers.h"
#include "app/routing/screen_context.h"

class QLabel;
class QListView;
class QMenu;
class QToolButton;

namespace lockwren {
class KeyedListModel;
class DetailRowDelegate;
} // namespace lockwren

// The devices tab of an open vault: the personal vault's devices with their synchronisation status,
// or the devices the professional server authorised.
namespace lockwren::app {

// What both tabs share: the description, the danger notice, the list and the floating add button.
class DeviceListBase : public QWidget {
    Q_OBJECT
public:
    QListView* list() const { return list_; }
    KeyedListModel* rows() const { return rows_; }
    // The menu of the row of `id` (rebuilt at each opening; for tests and the keyboard).
    virtual QMenu* openMenu(const QString& id) = 0;

protected:
    DeviceListBase(const ScreenContext& context, const QString& objectName, const QString& description,
                   const QString& danger, int rowHeight);
    void resizeEvent(QResizeEvent* event) override;
    QMenu* newMenu(const QString& id);

    ScreenContext context_;
    QWidget* danger_ = nullptr;
    QListView* list_ = nullptr;
    KeyedListModel* rows_ = nullptr;
    DetailRowDelegate* delegate_ = nullptr;
    QToolButton* add_ = nullptr;
    QMenu* menu_ = nullptr;
};

class PersoDeviceListView : public DeviceListBase {
    Q_OBJECT
public:
    explicit PersoDeviceListView(const ScreenContext& context, QWidget* parent = nullptr);
    QMenu* openMenu(const QString& id) override;

private:
    void refresh();
    QCoro::Task<void> revoke(Device device);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    std::vector<Device> devices_;
    // The statuses are asked only while the tab is shown.
    state::Subscription* statuses_ = nullptr;
};

class ProDeviceListView : public DeviceListBase {
    Q_OBJECT
public:
    explicit ProDeviceListView(const ScreenContext& context, QWidget* parent = nullptr);
    QMenu* openMenu(const QString& id) override;

private:
    void refresh();
    QCoro::Task<void> rename(ProAuthorizedDevice device);
    QCoro::Task<void> revoke(ProAuthorizedDevice device, bool current, bool onlyDevice);
    void showEvent(QShowEvent* event) override;

    QWidget* loading_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failureText_ = nullptr;
    std::vector<ProAuthorizedDevice> devices_;
    bool ended_ = false;
};

// The tab's view for the open vault's kind.
QWidget* deviceListView(const ScreenContext& context);

} // namespace lockwren::app
