#pragma once

#include <clocale>
#include <string>

namespace lockwren::testing {

// Sets the C library's character classes (what tolower and toupper follow) to a locale for the
// scope, as the application's QApplication does from the user's environment; the previous setting
// comes back at the end. isSet() is false where that locale is not installed: a test then skips.
class ScopedCharacterLocale {
public:
    explicit ScopedCharacterLocale(const char* name)
        : previous_(std::setlocale(LC_CTYPE, nullptr)), set_(std::setlocale(LC_CTYPE, name) != nullptr)
    {}
    ~ScopedCharacterLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    ScopedCharacterLocale(const ScopedCharacterLocale&) = delete;
    ScopedCharacterLocale& operator=(const ScopedCharacterLocale&) = delete;

    bool isSet() const { return set_; }

private:
    std::string previous_;
    bool set_;
};

} // namespace lockwren::testing
