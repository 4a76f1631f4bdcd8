#pragma once

#include <QString>

namespace lockwren {

// The answer of the IBAN check: the IBAN without blanks when it is valid, else an error message
// (English only: the form shows it under the field).
struct IbanCheck {
    bool valid = false;
    QString value; // the IBAN without blanks, or the error message

    static IbanCheck ok(QString iban) { return {true, std::move(iban)}; }
    static IbanCheck error(QString message) { return {false, std::move(message)}; }
};

// Character set, country, length for the country and the ISO 13616 control key, in this order;
// the first step that fails gives the message.
IbanCheck isIbanValid(const QString& text);

} // namespace lockwren
