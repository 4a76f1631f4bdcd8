#pragma once

#include "plugin/core_platform_interface/system_clipboard.h"

namespace lockwren::adapters {

// The toolkit's clipboard (needs a GUI application object). A secret copy carries the hint
// "x-kde-passwordManagerHint" = "secret", by which clipboard managers keep no history of it.
class QtSystemClipboard : public SystemClipboard {
public:
    void setText(const std::string& text, bool secret) override;
    std::optional<std::string> text() const override;
};

} // namespace lockwren::adapters
