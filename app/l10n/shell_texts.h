#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The few texts the shell's layers need, English and French side by side, keyed by the catalogue's
// key names; the message catalogue takes them over when it is built.
namespace lockwren::app {

enum class Language { en, fr };

// The first of the system's preferred languages that is English or French; English otherwise.
Language chooseLanguage(const QStringList& preferredLanguages);

// The text of `key` in `language`; an unknown key is a programming error and gives the key itself.
QString shellText(QStringView key, Language language);

// "Copy " + label / "Copier le " + label.
QString copyText(const QString& label, Language language);
// label + " copied to clipboard" / label + " copié dans le presse-papier".
QString copiedToClipBoardText(const QString& label, Language language);

} // namespace lockwren::app
