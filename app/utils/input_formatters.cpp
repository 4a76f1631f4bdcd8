/*
 * Reshapes the text of a QLineEdit while the user edits it. Each formatter maps the old and new
 * value to the value to show, and the ones that add separators rebuild them from scratch instead
 * of patching them. A hook owned by the field passes the value through its formatters in list
 * order and writes the result back. The set-up functions at the end give each kind of field its
 * chain.
 */
#include "app/utils/input_formatters.h"

#include <QLineEdit>
#include <QRegularExpression>

#include "app/utils/regular_expressions.h"

namespace lockwren {

FieldValue upperCaseFormat(const FieldValue&, const FieldValue& newValue)
{
    return {newValue.text.toUpper(), newValue.cursor};
}

FieldValue blankSpaceEveryFourDigitsFormat(const FieldValue&, const FieldValue& newValue)
{
    if (newValue.cursor == 0) return newValue;
    QString text;
    const auto& typed = newValue.text;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        text += typed[i];
        // No blank after a group that ends the text: "1234" stays as it is and "12345" becomes
        // "1234 5". A trailing blank would come back each time the user deleted it.
        if ((i + 1) % 4 == 0 && i + 1 != typed.size()) text += u' ';
    }
    return {text, text.size()};
}

FieldValue expiryDateFormat(const FieldValue& oldValue, const FieldValue& newValue)
{
    const auto n = newValue.text.size();
    const auto o = oldValue.text.size();
    QString text;
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = newValue.text[i];
        if (c != u'/') text += c;
        // The slash already in the text is dropped above and set again here after the second
        // position. With "1" before, "12" becomes "12/". Deleting that slash leaves "12" with a
        // longer old text, so the last character gets none and the deletion holds; "12/34" cut to
        // "12/3" still keeps its slash.
        if (i % 2 == 1 && !text.contains(u'/') && (o < n || i != n - 1)) text += u'/';
    }
    return {text, text.size()};
}

FieldValue codeMaskFormat(const FieldValue& oldValue, const FieldValue& newValue)
{
    constexpr qsizetype groupSize = 8;
    constexpr qsizetype groups = 3;
    QString characters;
    for (const auto c : newValue.text) {
        const bool fits = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (fits && characters.size() < groupSize * groups) characters += c;
    }
    QString text;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        if (i > 0 && i % groupSize == 0) text += u'-';
        text += characters[i];
    }
    // Typing forward completes a group with its dash at once; deleting never puts one back.
    const bool typingForward = newValue.text.size() > oldValue.text.size();
    if (typingForward && !characters.isEmpty() && characters.size() % groupSize == 0 &&
        characters.size() < groupSize * groups)
        text += u'-';
    return {text, text.size()};
}

InputFormatter allowOnly(const QRegularExpression& characterPattern)
{
    // The pattern is held by reference, so it must outlive the formatter; the callers here pass
    // statics.
    return [&characterPattern](const FieldValue&, const FieldValue& newValue) {
        FieldValue kept{QString(), 0};
        for (qsizetype i = 0; i < newValue.text.size(); ++i) {
            const QString c = newValue.text.mid(i, 1);
            if (!characterPattern.match(c).hasMatch()) continue;
            kept.text += c;
            // The cursor moves back by the characters dropped before it: "12a3" with the cursor at
            // 3 becomes "123" with the cursor at 2.
            if (i < newValue.cursor) ++kept.cursor;
        }
        return kept;
    };
}

InputFormatter digitsOnly()
{
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    return allowOnly(digit);
}

namespace {

// Formats each user edit against the text the field held before it. A user edit emits textChanged
// and then textEdited, so the text before the edit is the one before the last textChanged.
class FormatterHook : public QObject {
public:
    FormatterHook(QLineEdit* field, std::vector<InputFormatter> formatters)
        : QObject(field), field_(field), formatters_(std::move(formatters)), before_(field->text()),
          current_(field->text())
    {
        QObject::connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
            before_ = current_;
            current_ = text;
        });
        QObject::connect(field, &QLineEdit::textEdited, this, [this] { onEdited(); });
    }

private:
    void onEdited()
    {
        const FieldValue old{before_, 0};
        FieldValue value{field_->text(), field_->cursorPosition()};
        for (const auto& format : formatters_)
            value = format(old, value);
        if (field_->maxLength() < value.text.size()) value.text.truncate(field_->maxLength());
        value.cursor = std::min(value.cursor, value.text.size());
        // setText does not emit textEdited, so this write does not start the formatters again. It
        // moves the cursor to the end, which is why the position is set afterwards.
        if (field_->text() != value.text) field_->setText(value.text);
        field_->setCursorPosition(static_cast<int>(value.cursor));
    }

    QLineEdit* field_;
    std::vector<InputFormatter> formatters_;
    QString before_;
    QString current_;
};

} // namespace

void installFormatters(QLineEdit* field, std::vector<InputFormatter> formatters)
{
    new FormatterHook(field, std::move(formatters));
}

void setUpCardNumberField(QLineEdit* field)
{
    field->setMaxLength(19); // 16 digits and 3 blanks
    installFormatters(field, {digitsOnly(), blankSpaceEveryFourDigitsFormat});
}

void setUpExpiryDateField(QLineEdit* field)
{
    field->setMaxLength(5);
    installFormatters(field, {allowOnly(regexps::expiryDatePattern()), expiryDateFormat});
}

void setUpCodeField(QLineEdit* field)
{
    field->setPlaceholderText(QString::fromLatin1(kCodeMask));
    // No maximum length is set: codeMaskFormat stops at 24 characters itself, and a limit could
    // cut a paste before its other separators are dropped.
    installFormatters(field, {codeMaskFormat});
}

} // namespace lockwren
