#pragma once

#include <QString>

#include <memory>

#include "app/l10n/app_localizations.h"

class QTranslator;

namespace lockwren {

// Where the system keeps the toolkit's own translations.
QString toolkitTranslationsFolder();

// The toolkit's own texts (a text field's menu, the scroll bars' menus, the file dialog) in the
// interface language, for as long as this lives. English needs nothing: those texts are English.
// French loads the toolkit's French translation from `folder`; without it they stay English and
// `missing()` says so, for the log.
class ToolkitTexts {
public:
    explicit ToolkitTexts(Language language, const QString& folder = toolkitTranslationsFolder());
    ~ToolkitTexts();
    ToolkitTexts(const ToolkitTexts&) = delete;
    ToolkitTexts& operator=(const ToolkitTexts&) = delete;

    bool missing() const { return missing_; }

private:
    std::unique_ptr<QTranslator> translator_;
    bool missing_ = false;
};

} // namespace lockwren
