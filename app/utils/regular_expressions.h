#pragma once

// The patterns that the forms check their fields with. Each is compiled once, at first use; all are
// case-sensitive and match anywhere in the text unless anchored.

#include <QRegularExpression>

namespace lockwren::regexps {

const QRegularExpression& emailRegExp();
const QRegularExpression& strongPasswordRegExp();
const QRegularExpression& unallowedCharactersRegExp();
const QRegularExpression& cardNumberRegExp();
const QRegularExpression& expiryDateRegExp();
// The characters the expiry field lets through.
const QRegularExpression& expiryDatePattern();
const QRegularExpression& cvvRegExp();
const QRegularExpression& bicRegExp();
const QRegularExpression& ibanCharacterSetRegExp();

} // namespace lockwren::regexps
