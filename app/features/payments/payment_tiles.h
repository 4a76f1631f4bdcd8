#pragma once

// What a payment's tile shows once opened in the payments tab: one row per value, each with a copy
// button (the row copies when tapped too), the secret ones masked until their eye button is
// pressed. And the bank-data hint above the personal vaults' payments.

#include <QFrame>
#include <QWidget>

#include "app/components/widgets/buttons.h"
#include "app/features/payments/payment_elements.h"
#include "app/routing/screen_context.h"

class QLabel;

namespace lockwren::app {
class SafetyHint;
}

namespace lockwren::app {

// The copy of every button of the tiles: the vault's clipboard choice, with its notices.
CopyAction paymentCopyAction(const ScreenContext& context);

class CreditCardTileContent : public QWidget {
    Q_OBJECT
public:
    CreditCardTileContent(const CreditCard& card, const AppLocalizations& l10n, CopyAction copy,
                          QWidget* parent = nullptr);
};

class IbanTileContent : public QWidget {
    Q_OBJECT
public:
    IbanTileContent(const Iban& iban, const AppLocalizations& l10n, CopyAction copy,
                    QWidget* parent = nullptr);
};

// The tile content of either kind.
QWidget* makePaymentTileContent(const PaymentElement& element, const AppLocalizations& l10n, CopyAction copy,
                                QWidget* parent = nullptr);

// The bank-data hint: a lock and the question; a tap, Enter or Space shows or hides the answer.
class SafetyHintTile : public QFrame {
    Q_OBJECT
public:
    explicit SafetyHintTile(const AppLocalizations& l10n, QWidget* parent = nullptr);
    bool answerShown() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SafetyHint* hint_;
    QLabel* answer_;
};

} // namespace lockwren::app
