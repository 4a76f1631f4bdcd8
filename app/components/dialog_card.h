#pragma once

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "app/components/dialogs.h"
#include "app/components/widgets/plain_text.h"
#include "app/theme/theme.h"

namespace lockwren::app {

// A dialog's card: optional title, a scrolling content column and the actions in a row at the end.
class DialogCard : public QFrame {
public:
    DialogCard(const QString& objectName, const std::optional<QString>& title)
    {
        setObjectName(objectName);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("DialogCard, QFrame#%1 { background: white; border-radius: 4px; }"
                                     "QLabel { color: #202124; }")
                          .arg(objectName));
        setMinimumWidth(280);
        setMaximumWidth(560);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        scroll_ = new QScrollArea(this);
        auto* scroll = scroll_;
        scroll->setObjectName(QStringLiteral("dialogScroll"));
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes straight to the controls
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* inner = new QWidget(scroll);
        column_ = new QVBoxLayout(inner);
        column_->setContentsMargins(24, 24, 24, 8);
        column_->setSpacing(12);
        if (title) {
            auto* heading = plainLabel(*title, inner);
            heading->setObjectName(QStringLiteral("dialogTitle"));
            heading->setWordWrap(true);
            heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
            column_->addWidget(heading);
        }
        scroll->setWidget(inner);
        outer->addWidget(scroll, 1);
        actions_ = new QHBoxLayout();
        actions_->setContentsMargins(8, 8, 8, 8);
        actions_->setSpacing(8);
        actions_->addStretch(1);
        outer->addLayout(actions_);
    }

    QVBoxLayout* column() const { return column_; }

    QLabel* addText(const QString& text, const QString& name)
    {
        auto* label = plainLabel(text);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("font-size: 15px;"));
        column_->addWidget(label);
        return label;
    }

    // An action button at the end of the card. The default action (at most one) takes the keyboard
    // when the card opens without a field, and Enter runs it wherever the focus is but on another
    // button.
    QPushButton* addAction(const DialogLabel& label, const QString& name, bool isDefault = false)
    {
        auto* button = new QPushButton(label.text.toUpper(), this);
        button->setObjectName(name);
        button->setFlat(true);
        button->setDefault(isDefault);
        button->setCursor(Qt::PointingHandCursor);
        const QColor colour = label.colour.value_or(theme::primary);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; padding: 8px 12px;"
                                             " border: none; border-radius: 4px; }"
                                             "QPushButton:hover, QPushButton:focus { background: #14000000; }"
                                             "QPushButton:pressed { background: #29000000; }")
                                  .arg(colour.name()));
        actions_->addWidget(button);
        keepClearOfToasts(button);
        return button;
    }

    // Wide enough for a sentence per line, as narrow as a short content allows, and never narrower
    // than its actions at their full size (a long label keeps its padding); the height follows
    // from the width (wrapped texts), so the card fits its content without scrolling when it can.
    // The content is measured beside a vertical scroll bar: a scroll area that showed its bar once
    // (while the card was still being sized) keeps it as long as the narrower content overflows,
    // and its texts then wrap onto more lines than a measure at the full width counts.
    QSize sizeHint() const override
    {
        const int wanted = std::max(column_->totalSizeHint().width(), actions_->totalSizeHint().width());
        const int width = std::clamp(wanted, 400, 560);
        return {width, heightForWidth(width)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int besideBar = width - scroll_->verticalScrollBar()->sizeHint().width();
        const int content = column_->hasHeightForWidth() ? column_->totalHeightForWidth(besideBar)
                                                         : column_->totalSizeHint().height();
        return content + actions_->totalSizeHint().height() + 2;
    }

private:
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    QHBoxLayout* actions_;
};

} // namespace lockwren::app
