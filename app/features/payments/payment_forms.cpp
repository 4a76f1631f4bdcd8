/*
 * Checks the typed texts of a card or an IBAN, turns them into submissions, and builds the two
 * forms around those functions. A form's constructor adds its fields with addField, fills them
 * from an existing element if there is one, and calls finish last to create the Save button. Save,
 * or Return in a field, leads to submit(), which reads the texts once, runs the check, shows or
 * clears the messages, and emits submitted only when no error remains. Nothing is stored here: the
 * values leave through that signal.
 */
#include "app/features/payments/payment_forms.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/components/widgets/plain_text.h"
#include "app/features/vault/vault_widgets.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/utils/expiry_date.h"
#include "app/utils/iban.h"
#include "app/utils/input_formatters.h"
#include "app/utils/regular_expressions.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {

namespace {

// Only a text with no characters at all is missing; blanks count as content because nothing is
// trimmed.
std::optional<QString> formRequiredField(const QString& text, const AppLocalizations& l10n)
{
    if (text.isEmpty()) return l10n.required_field();
    return std::nullopt;
}

// Removes blanks anywhere in the text, not just at its ends, but no tabs or other white space.
QString formWithoutBlanks(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

QString formOptionalLabel(const QString& label, const AppLocalizations& l10n)
{
    return label + QStringLiteral(" (") + l10n.optional() + QLatin1Char(')');
}

QString formText(const std::string& text)
{
    return QString::fromStdString(text);
}

// Fills a field with a stored value. The field's limit is what can be typed; a longer stored value
// (a four-digit CVV, a number from another client or from migrated data) raises it, as the field
// would otherwise cut the value and saving the untouched form would write it cut.
void fillWhole(QLineEdit* field, const std::string& stored)
{
    const QString text = formText(stored);
    // The limit has to rise before setText, which cuts to the limit in force. For a stored CVV
    // "1234" in a field limited to 3, max(3, 4) gives 4; a shorter value leaves the limit alone.
    field->setMaxLength(std::max(field->maxLength(), static_cast<int>(text.size())));
    field->setText(text);
}

} // namespace

// --- Checks ---------------------------------------------------------------------------------------

CreditCardErrors checkCreditCard(const CreditCardTexts& texts, const AppLocalizations& l10n)
{
    CreditCardErrors errors;
    errors.cardTitle = formRequiredField(texts.cardTitle, l10n);
    errors.nameOnCard = formRequiredField(texts.nameOnCard, l10n);
    errors.cardNumber = formRequiredField(texts.cardNumber, l10n);
    // The pattern is tried only on a filled field, so an empty one keeps the "required" message
    // instead of having it replaced by the one about digits.
    if (!errors.cardNumber && !regexps::cardNumberRegExp().match(texts.cardNumber).hasMatch())
        errors.cardNumber = l10n.credit_card_number_error_16_digits();
    errors.expiryDate = formRequiredField(texts.expiryDate, l10n);
    if (!errors.expiryDate && !regexps::expiryDateRegExp().match(texts.expiryDate).hasMatch())
        errors.expiryDate = l10n.invalid_format();
    // The CVV is optional: an empty one passes, and only a filled one must match. The postal code
    // has no check at all.
    if (!texts.cvv.isEmpty() && !regexps::cvvRegExp().match(texts.cvv).hasMatch())
        errors.cvv = l10n.invalid_format();
    return errors;
}

CreditCardSubmission creditCardSubmission(const CreditCardTexts& texts, const QDate& today)
{
    // Meant for texts that checkCreditCard has accepted. It does not report failures: an expiry
    // text that cannot be parsed becomes a null QDate.
    return CreditCardSubmission{.cardTitle = texts.cardTitle,
                                .cardNumber = texts.cardNumber,
                                .nameOnCard = texts.nameOnCard,
                                .expiryDate = parseExpiryDate(texts.expiryDate, today).value_or(QDate()),
                                .cvv = texts.cvv,
                                .postalCode = texts.postalCode};
}

IbanErrors checkIban(const IbanTexts& texts, const AppLocalizations& l10n)
{
    IbanErrors errors;
    errors.ibanTitle = formRequiredField(texts.ibanTitle, l10n);
    errors.ibanNumber = formRequiredField(texts.ibanNumber, l10n);
    if (!errors.ibanNumber) {
        // For a number that fails, the value of the check is the message to show, so it goes
        // straight into the field's error.
        const IbanCheck check = isIbanValid(texts.ibanNumber);
        if (!check.valid) errors.ibanNumber = check.value;
    }
    // An empty BIC passes since the field is optional. Blanks around it are ignored for the test,
    // and ibanSubmission removes them from the value.
    if (!texts.bic.isEmpty() && !regexps::bicRegExp().match(texts.bic.trimmed()).hasMatch())
        errors.bic = l10n.invalid(l10n.iban_bic());
    return errors;
}

IbanSubmission ibanSubmission(const IbanTexts& texts)
{
    // Numbers are often typed or pasted in groups, so the blanks are dropped before the value
    // leaves the form: "AB12 3456" is submitted as "AB123456". The title and holder name keep
    // theirs.
    return IbanSubmission{.bic = formWithoutBlanks(texts.bic),
                          .holderName = texts.holderName,
                          .ibanNumber = formWithoutBlanks(texts.ibanNumber),
                          .ibanTitle = texts.ibanTitle};
}

// --- Forms ----------------------------------------------------------------------------------------

PaymentForm::PaymentForm(const QString& objectName, const AppLocalizations& l10n, QWidget* parent)
    : QWidget(parent), l10n_(l10n), column_(new QVBoxLayout(this))
{
    setObjectName(objectName);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
}

PaymentForm::Field PaymentForm::addField(const QString& name, const QString& label, const QString& hint,
                                         QVBoxLayout* into)
{
    // Without a layout of its own the field goes to the bottom of the main column, so the order of
    // the addField calls is the order on screen.
    QVBoxLayout* target = into ? into : column_;
    auto* caption = plainLabel(label, this);
    // The caption and error label derive their object names from the field's: "cvvField" gives
    // "cvvFieldLabel" and "cvvFieldError". Renaming a field renames all three.
    caption->setObjectName(name + QStringLiteral("Label"));
    auto* edit = makeField(name, false, this);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(label);
    // No spell check and no word completion on any of these fields.
    edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    caption->setBuddy(edit);
    auto* error = plainLabel(this);
    error->setObjectName(name + QStringLiteral("Error"));
    error->setWordWrap(true);
    error->setProperty("fieldError", true);
    // Hidden, the label takes no room in the layout until showError has something to say.
    error->hide();
    ui::announceWhenShown(error);
    target->addWidget(caption);
    target->addWidget(edit);
    target->addWidget(error);
    // Return obeys the same switch as the button. The connection is made before the Save button
    // exists, which submitEnabled allows for.
    connect(edit, &QLineEdit::returnPressed, this, [this] {
        if (submitEnabled()) submit();
    });
    return {edit, error};
}

// Call it once, after the last addField: it appends the button below whatever the column holds by
// then, and the button must exist before setSubmitEnabled is used.
void PaymentForm::finish(QLineEdit* first)
{
    column_->addSpacing(16);
    save_ = makeButton(l10n_.save(), QStringLiteral("saveButton"), this);
    save_->setIcon(makeIcon(Icon::check, Qt::white));
    column_->addWidget(save_, 0, Qt::AlignHCenter);
    connect(save_, &QPushButton::clicked, this, [this] { submit(); });
    // Giving focus to the form puts the cursor in this field.
    setFocusProxy(first);
}

void PaymentForm::setSubmitEnabled(bool enabled)
{
    save_->setEnabled(enabled);
}

bool PaymentForm::submitEnabled() const
{
    // The null test covers the time before finish has run; until then nothing can be submitted.
    return save_ && save_->isEnabled();
}

void PaymentForm::showError(const Field& field, const std::optional<QString>& message)
{
    // The text is set before the label becomes visible, so it already holds its message when it
    // appears. Without a message the old text is cleared and the label hidden.
    field.error->setText(message.value_or(QString()));
    field.error->setVisible(message.has_value());
}

CreditCardForm::CreditCardForm(const AppLocalizations& l10n, const std::optional<CreditCard>& card,
                               QWidget* parent)
    : PaymentForm(QStringLiteral("CreditCardForm"), l10n, parent)
{
    title_ =
        addField(QStringLiteral("cardTitleField"), l10n.credit_card_title(), l10n.credit_card_title_hint());
    number_ = addField(QStringLiteral("cardNumberField"), l10n.credit_card_number(),
                       l10n.credit_card_number_hint());
    // The hints are combined with those from addField; assigning the new one alone would drop the
    // ban on predictive text.
    number_.edit->setInputMethodHints(number_.edit->inputMethodHints() | Qt::ImhDigitsOnly);
    setUpCardNumberField(number_.edit);
    name_ = addField(QStringLiteral("nameOnCardField"), l10n.credit_card_name_on_card(),
                     l10n.credit_card_name_on_card_hint());
    installFormatters(name_.edit, {upperCaseFormat});
    // The expiry date and the CVV side by side.
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    auto* expiryColumn = new QVBoxLayout();
    auto* cvvColumn = new QVBoxLayout();
    // The nested columns take over the main column's spacing, so that caption, field and error sit
    // as close together here as elsewhere.
    expiryColumn->setSpacing(column_->spacing());
    cvvColumn->setSpacing(column_->spacing());
    row->addLayout(expiryColumn, 1);
    row->addLayout(cvvColumn, 1);
    // Placed now so that the row falls between the name and the postal code, which is added to the
    // main column afterwards.
    column_->addLayout(row);
    expiry_ = addField(QStringLiteral("expiryDateField"), l10n.credit_card_expiry_date(),
                       l10n.credit_card_expiry_date_hint(), expiryColumn);
    expiry_.edit->setInputMethodHints(expiry_.edit->inputMethodHints() | Qt::ImhDate);
    setUpExpiryDateField(expiry_.edit);
    cvv_ = addField(QStringLiteral("cvvField"), l10n.credit_card_cvv(), QStringLiteral("123"), cvvColumn);
    cvv_.edit->setInputMethodHints(cvv_.edit->inputMethodHints() | Qt::ImhDigitsOnly);
    // This limit must be set before the stored value is filled in: fillWhole can then raise it,
    // whereas setting it later would cut a longer CVV.
    cvv_.edit->setMaxLength(3);
    installFormatters(cvv_.edit, {digitsOnly()});
    // The stretch below each field absorbs extra height, so an error under one of the two does not
    // push the other out of line.
    expiryColumn->addStretch(1);
    cvvColumn->addStretch(1);
    postalCode_ = addField(QStringLiteral("postalCodeField"), l10n.credit_card_postal_code(), QString());
    // Filling comes after the limits and formatters are in place. Without a card the fields stay
    // empty for a new entry, and a card without a CVV leaves that field empty.
    if (card) {
        title_.edit->setText(formText(card->cardTitle));
        fillWhole(number_.edit, card->cardNumber);
        name_.edit->setText(formText(card->nameOnCard));
        expiry_.edit->setText(card->formattedExpiryDate());
        fillWhole(cvv_.edit, card->cvv.value_or(std::string()));
        postalCode_.edit->setText(formText(card->postalCode));
    }
    finish(title_.edit);
}

CreditCardTexts CreditCardForm::texts() const
{
    return CreditCardTexts{.cardTitle = title_.edit->text(),
                           .cardNumber = number_.edit->text(),
                           .nameOnCard = name_.edit->text(),
                           .expiryDate = expiry_.edit->text(),
                           .cvv = cvv_.edit->text(),
                           .postalCode = postalCode_.edit->text()};
}

void CreditCardForm::submit()
{
    // Repeats the test made for the Return key, so that a direct call is refused too while the
    // button is disabled.
    if (!submitEnabled()) return;
    // One snapshot serves both the check and the submission, so what is emitted is exactly what
    // was checked.
    const CreditCardTexts values = texts();
    const CreditCardErrors errors = checkCreditCard(values, l10n_);
    // Each checked field is updated on every attempt, even without an error, because this is what
    // removes the message of a field corrected since the last one.
    showError(title_, errors.cardTitle);
    showError(number_, errors.cardNumber);
    showError(name_, errors.nameOnCard);
    showError(expiry_, errors.expiryDate);
    showError(cvv_, errors.cvv);
    if (!errors.any()) Q_EMIT submitted(creditCardSubmission(values));
}

IbanForm::IbanForm(const AppLocalizations& l10n, const std::optional<Iban>& iban, QWidget* parent)
    : PaymentForm(QStringLiteral("IbanForm"), l10n, parent)
{
    title_ = addField(QStringLiteral("ibanTitleField"), l10n.iban_title(), l10n.iban_title_hint());
    number_ = addField(QStringLiteral("ibanNumberField"), l10n.iban(), l10n.iban_value_hint());
    // This hint only asks an on-screen keyboard for capitals and does not change the text. The
    // holder name below gets a formatter instead.
    number_.edit->setInputMethodHints(number_.edit->inputMethodHints() | Qt::ImhPreferUppercase);
    bic_ = addField(QStringLiteral("bicField"), formOptionalLabel(l10n.iban_bic(), l10n), QString());
    bic_.edit->setInputMethodHints(bic_.edit->inputMethodHints() | Qt::ImhPreferUppercase);
    holder_ = addField(QStringLiteral("holderNameField"), formOptionalLabel(l10n.iban_holder_name(), l10n),
                       QString());
    installFormatters(holder_.edit, {upperCaseFormat});
    // An absent element means a new entry with blank fields; a stored one is shown ungrouped, as
    // it was saved.
    if (iban) {
        title_.edit->setText(formText(iban->ibanTitle));
        number_.edit->setText(formText(iban->ibanNumber));
        bic_.edit->setText(formText(iban->bic));
        holder_.edit->setText(formText(iban->holderName));
    }
    finish(title_.edit);
}

IbanTexts IbanForm::texts() const
{
    return IbanTexts{.ibanTitle = title_.edit->text(),
                     .ibanNumber = number_.edit->text(),
                     .bic = bic_.edit->text(),
                     .holderName = holder_.edit->text()};
}

// Follows the card form's sequence: guard, one snapshot, check, messages, signal. The holder name
// is optional and has no check, so its error label is never used here.
void IbanForm::submit()
{
    if (!submitEnabled()) return;
    const IbanTexts values = texts();
    const IbanErrors errors = checkIban(values, l10n_);
    showError(title_, errors.ibanTitle);
    showError(number_, errors.ibanNumber);
    showError(bic_, errors.bic);
    // Blanks are removed only now, in the submitted copy; the fields keep what the user typed.
    if (!errors.any()) Q_EMIT submitted(ibanSubmission(values));
}

} // namespace lockwren::app
