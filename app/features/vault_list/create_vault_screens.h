#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QWidget>

#include <functional>

#include "app/components/page_frame.h"
#include "app/routing/screen_context.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace lockwren::app {

enum class CreateVaultChoice { personal, pro };
enum class PersoVaultCreationChoice { virgin, sync, recover };

// The frame of the vault-creation screens: the page's back control and a close button to the vault
// list in the bar, scrollable content, and a bottom bar with the primary button (right; disabled
// without an action).
class CreateVaultScaffold : public PageFrame {
    Q_OBJECT
public:
    CreateVaultScaffold(const ScreenContext& context, const QString& objectName, const QString& backLabel,
                        std::function<void()> onBack, const QString& primaryLabel,
                        std::function<void()> onPrimary);
    QVBoxLayout* content() const { return content_; }
    QPushButton* primaryButton() const { return primary_; }
    // The bottom bar comes last for the keyboard, after `last`, the content's last control.
    void endTabOrderAfter(QWidget* last);

private:
    QVBoxLayout* content_;
    QPushButton* primary_;
};

// A choice card: a radio button beside a card whose border shows the selection; choosing the card
// chooses its value.
class VaultSetupRadio : public QFrame {
    Q_OBJECT
public:
    VaultSetupRadio(const QString& objectName, QWidget* content, QWidget* parent = nullptr);
    QRadioButton* radio() const { return radio_; }
    void setSelected(bool selected);

Q_SIGNALS:
    void chosen();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRadioButton* radio_;
    QFrame* card_;
};

class CreateVaultScreen : public CreateVaultScaffold {
    Q_OBJECT
public:
    explicit CreateVaultScreen(const ScreenContext& context);
    CreateVaultChoice choice() const { return choice_; }

private:
    void select(CreateVaultChoice choice);
    ScreenContext context_;
    CreateVaultChoice choice_ = CreateVaultChoice::personal;
    VaultSetupRadio* personal_;
    VaultSetupRadio* pro_;
};

class CreatePersoVaultScreen : public CreateVaultScaffold {
    Q_OBJECT
public:
    explicit CreatePersoVaultScreen(const ScreenContext& context);

private:
    void select(PersoVaultCreationChoice choice);
    ScreenContext context_;
    PersoVaultCreationChoice choice_ = PersoVaultCreationChoice::virgin;
    std::vector<std::pair<PersoVaultCreationChoice, VaultSetupRadio*>> cards_;
};

// A new personal vault without a master password; the vault screen then offers to define one.
class CreateVirginVaultScreen : public CreateVaultScaffold {
    Q_OBJECT
public:
    explicit CreateVirginVaultScreen(const ScreenContext& context);
    QCoro::Task<void> finish();

private:
    void refresh();
    ScreenContext context_;
    QLineEdit* name_;
    QCheckBox* terms_;
    bool busy_ = false;
};

} // namespace lockwren::app
