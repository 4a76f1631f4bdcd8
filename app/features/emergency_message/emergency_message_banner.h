#pragma once

#include <QFrame>
#include <QPointer>

#include "app/features/emergency_message/emergency_message_poller.h"
#include "app/l10n/app_localizations.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace lockwren::app {

// The red banner of the emergency message: expanded, the message and its link; collapsed, only
// "Urgent message" and the arrow that opens it again. It follows the poller's state.
class EmergencyMessageBanner : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kExpandedMaxHeight = 164;
    static constexpr int kCollapsedHeight = 48;

    EmergencyMessageBanner(EmergencyMessagePoller& poller, const AppLocalizations& l10n,
                           QWidget* parent = nullptr);

    void display(const EmergencyMessageBannerState& state);

private:
    QPointer<EmergencyMessagePoller> poller_;
    const AppLocalizations& l10n_;
    std::optional<QString> link_;
    QScrollArea* body_;
    QLabel* text_;
    QPushButton* linkButton_;
    QPushButton* label_;
    QToolButton* arrow_;
};

} // namespace lockwren::app
