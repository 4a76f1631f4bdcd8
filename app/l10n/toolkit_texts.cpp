/*
 * Installs Qt's own French widget translation while a ToolkitTexts object lives and removes it
 * afterwards.
 */
#include "app/l10n/toolkit_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace lockwren {
namespace {

// The toolkit's catalogue of its widgets' texts in a language; none for English, the toolkit's own.
QString toolkitTranslationName(Language language)
{
    switch (language) {
    case Language::en:
        return {};
    case Language::fr:
        return QStringLiteral("qtbase_fr");
    }
    return {};
}

} // namespace

QString toolkitTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

ToolkitTexts::ToolkitTexts(Language language, const QString& folder)
{
    const QString name = toolkitTranslationName(language);
    // English stops here with no translator, and missing_ stays false because nothing was
    // expected.
    if (name.isEmpty()) return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, folder)) {
        missing_ = true;
        return;
    }
    // installTranslator does not take ownership, so translator_ must hold the object for as long
    // as it is installed.
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
}

ToolkitTexts::~ToolkitTexts()
{
    // This runs before translator_ is destroyed, so the application is not left with a dangling
    // pointer. The second test covers an application object that has already gone.
    if (translator_ && QCoreApplication::instance()) QCoreApplication::removeTranslator(translator_.get());
}

} // namespace lockwren
