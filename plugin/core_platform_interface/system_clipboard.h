#pragma once

#include <optional>
#include <string>

namespace lockwren {

// The system clipboard as the core and the desktop adapters see it (plain text only). The
// application gives the toolkit's clipboard; tests give a fake.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;

    // Replaces the clipboard content with `text`. `secret` asks clipboard managers to keep no
    // history of it.
    virtual void setText(const std::string& text, bool secret) = 0;
    // The clipboard's plain text; nullopt when it holds none.
    virtual std::optional<std::string> text() const = 0;
};

} // namespace lockwren
