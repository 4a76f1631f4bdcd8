#pragma once

// Formatters that rewrite a field's text while it is typed: each maps the field's old value and
// the value the keystroke made to the value the field takes. Fields chain them in order.

#include <QString>
#include <functional>
#include <vector>

class QLineEdit;
class QRegularExpression;

namespace lockwren {

struct FieldValue {
    QString text;
    qsizetype cursor = 0; // the collapsed selection
    bool operator==(const FieldValue&) const = default;
};

using InputFormatter = std::function<FieldValue(const FieldValue& oldValue, const FieldValue& newValue)>;

// Every character in upper case; the cursor stays.
FieldValue upperCaseFormat(const FieldValue& oldValue, const FieldValue& newValue);
// A blank after every fourth character except the last; the cursor goes to the end. Left as typed
// when the cursor stands at 0. It keeps blanks already there, so a digits-only filter goes first.
FieldValue blankSpaceEveryFourDigitsFormat(const FieldValue& oldValue, const FieldValue& newValue);
// "MM/yy" while typing: "/" after the month when typing forward, never put back when deleting.
FieldValue expiryDateFormat(const FieldValue& oldValue, const FieldValue& newValue);
// The one-time code mask "XXXXXXXX-XXXXXXXX-XXXXXXXX" (X a letter or digit): other characters
// are dropped, and a dash follows a complete group as soon as it is typed.
FieldValue codeMaskFormat(const FieldValue& oldValue, const FieldValue& newValue);

// Keeps only the characters that the pattern matches one by one.
InputFormatter allowOnly(const QRegularExpression& characterPattern);
InputFormatter digitsOnly();

// The mask and its hint, shared by every code field.
inline constexpr auto kCodeMask = "XXXXXXXX-XXXXXXXX-XXXXXXXX";

// Runs the formatters on every edit the user makes in the field (typing, pasting, deleting).
void installFormatters(QLineEdit* field, std::vector<InputFormatter> formatters);

// The field set-ups of the forms.
void setUpCardNumberField(QLineEdit* field);
void setUpExpiryDateField(QLineEdit* field);
void setUpCodeField(QLineEdit* field);

} // namespace lockwren
