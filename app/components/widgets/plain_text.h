#pragma once

// Text shown as written. By default a QLabel, a tooltip or a message box guesses the format: a text
// that looks like markup is drawn as rich text. A vault, account or contact name, a login, a note,
// an imported field or a message from a server or another device is outside text: drawn as markup,
// a name like "<b>x</b>" would show bold, "<a href=...>" a link nobody typed, "<img src=...>" a
// picture. Every label that may show such a text is made here.

#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace lockwren {

inline QLabel* plainLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

inline QLabel* plainLabel(QWidget* parent = nullptr)
{
    return plainLabel(QString(), parent);
}

// A tooltip guesses the same way and cannot be told the format: the text goes escaped in markup of its
// own, on one line as a plain tooltip shows it.
inline QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

} // namespace lockwren
