#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

#include "platform/state/provider_container.h"
#include "platform/ui/layer_host.h"

class QLabel;
class QVariantAnimation;

namespace lockwren::app {

// The spinner: two rings of the given colour turning against each other, 50 pixels across with a
// ring width of 7, one turn every 1200 ms, centred in a box 64 pixels high.
class Loading : public QWidget {
    Q_OBJECT
public:
    explicit Loading(QColor colour, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor colour_;
    QVariantAnimation* turn_;
    qreal angle_ = 0;
};

// The busy overlay: while loadingNotifierProvider says loading, a barrier of black at 50 % over the
// pages and dialogs with the spinner in white and the message under it; the host blocks all input
// beneath it meanwhile (and refuses the system back).
class LoadingOverlay : public QWidget {
    Q_OBJECT
public:
    LoadingOverlay(state::ProviderContainer& container, ui::LayerHost& host);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool) override { return true; } // focus stays on the barrier

private:
    void showState(bool loading, const std::optional<QString>& message);

    ui::LayerHost& host_;
    QLabel* message_;
};

} // namespace lockwren::app
