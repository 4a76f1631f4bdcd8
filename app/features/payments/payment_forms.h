#pragma once

// The card and IBAN forms: their fields, masks and checks. The checks are plain functions over the
// fields' texts; the forms show their messages under the failing fields and hand on what passed.

#include <QDate>
#include <QString>
#include <QWidget>

#include <optional>

#include "app/features/payments/payment_elements.h"
#include "app/l10n/app_localizations.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lockwren::app {

// The texts of the card form's fields, as shown.
struct CreditCardTexts {
    QString cardTitle;
    QString cardNumber;
    QString nameOnCard;
    QString expiryDate;
    QString cvv;
    QString postalCode;
};

// The message under each field, none where the field passes.
struct CreditCardErrors {
    std::optional<QString> cardTitle;
    std::optional<QString> cardNumber;
    std::optional<QString> nameOnCard;
    std::optional<QString> expiryDate;
    std::optional<QString> cvv;
    bool any() const { return cardTitle || cardNumber || nameOnCard || expiryDate || cvv; }
    friend bool operator==(const CreditCardErrors&, const CreditCardErrors&) = default;
};
CreditCardErrors checkCreditCard(const CreditCardTexts& texts, const AppLocalizations& l10n);

// What a valid card form hands on: the texts, the expiry read as the first day of its month.
struct CreditCardSubmission {
    QString cardTitle;
    QString cardNumber; // as shown: grouped when typed, the stored digits when left untouched
    QString nameOnCard;
    QDate expiryDate;
    QString cvv; // possibly empty
    QString postalCode;
};
// The submission of texts that passed `checkCreditCard`.
CreditCardSubmission creditCardSubmission(const CreditCardTexts& texts,
                                          const QDate& today = QDate::currentDate());

struct IbanTexts {
    QString ibanTitle;
    QString ibanNumber;
    QString bic;
    QString holderName;
};

struct IbanErrors {
    std::optional<QString> ibanTitle;
    std::optional<QString> ibanNumber;
    std::optional<QString> bic;
    bool any() const { return ibanTitle || ibanNumber || bic; }
    friend bool operator==(const IbanErrors&, const IbanErrors&) = default;
};
IbanErrors checkIban(const IbanTexts& texts, const AppLocalizations& l10n);

// The number and BIC without any blank; the title and holder as typed.
struct IbanSubmission {
    QString bic;
    QString holderName;
    QString ibanNumber;
    QString ibanTitle;
};
IbanSubmission ibanSubmission(const IbanTexts& texts);

// A column of labelled fields with a message line under each, and a centred Save button enabled
// while the form is. Enter in any field submits, as Save does, while the form is enabled.
class PaymentForm : public QWidget {
    Q_OBJECT
public:
    // The Save button follows the flag (off while a submission runs).
    void setSubmitEnabled(bool enabled);
    bool submitEnabled() const;
    QPushButton* saveButton() const { return save_; }
    // Checks the fields, shows the messages, and hands on the values when all pass.
    virtual void submit() = 0;

protected:
    PaymentForm(const QString& objectName, const AppLocalizations& l10n, QWidget* parent);
    struct Field {
        QLineEdit* edit;
        QLabel* error;
    };
    // A labelled field with its message line, in `into` (the form's column by default).
    Field addField(const QString& name, const QString& label, const QString& hint,
                   QVBoxLayout* into = nullptr);
    // The Save button, last; the first field takes the keyboard when the form's page shows.
    void finish(QLineEdit* first);
    static void showError(const Field& field, const std::optional<QString>& message);

    const AppLocalizations& l10n_;
    QVBoxLayout* column_;
    QPushButton* save_ = nullptr;
};

class CreditCardForm : public PaymentForm {
    Q_OBJECT
public:
    // Prefilled from `card` when given, else empty.
    CreditCardForm(const AppLocalizations& l10n, const std::optional<CreditCard>& card,
                   QWidget* parent = nullptr);
    void submit() override;
    CreditCardTexts texts() const;

Q_SIGNALS:
    void submitted(const lockwren::app::CreditCardSubmission& values);

private:
    Field title_, number_, name_, expiry_, cvv_, postalCode_;
};

class IbanForm : public PaymentForm {
    Q_OBJECT
public:
    IbanForm(const AppLocalizations& l10n, const std::optional<Iban>& iban, QWidget* parent = nullptr);
    void submit() override;
    IbanTexts texts() const;

Q_SIGNALS:
    void submitted(const lockwren::app::IbanSubmission& values);

private:
    Field title_, number_, bic_, holder_;
};

} // namespace lockwren::app
