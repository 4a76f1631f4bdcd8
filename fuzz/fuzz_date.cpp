// Fuzzes the date reader against the date grammar written as a regular expression.
// Checks: a text is read only when it matches the grammar; a matching text with plain field
// values is always read; what is read is written in a form that reads back equal and is stable.
#include "core/utils/date_time.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

const std::regex& grammar()
{
    static const std::regex re(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
                               R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"
                               R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?$)");
    return re;
}

int field(const std::smatch& m, int i)
{
    return m[i].matched ? std::stoi(m[i].str()) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64) return 0; // dates are short; keeps the regular expression cheap
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::smatch m;
    const bool matches = std::regex_match(text, m, grammar());

    bool read = false;
    lockwren::DateTime date;
    try {
        date = lockwren::DateTime::parse(text);
        read = true;
    } catch (const std::invalid_argument&) {
    }
    check(!read || matches);

    if (matches) {
        // Four-digit years 1900-2100 with every field in range must be read.
        const std::string year = m[1].str();
        const int month = field(m, 2), day = field(m, 3), hour = field(m, 4), minute = field(m, 5);
        const int second = field(m, 6), offsetHours = field(m, 10), offsetMinutes = field(m, 11);
        const bool plain = year.size() == 4 && year >= "1900" && year <= "2100" && month >= 1 &&
                           month <= 12 && day >= 1 && day <= 28 && hour <= 23 && minute <= 59 &&
                           second <= 59 && offsetHours <= 23 && offsetMinutes <= 59;
        check(!plain || read);
    }

    if (read) {
        const std::string written = date.toIsoString();
        const auto again = lockwren::DateTime::parse(written);
        check(again == date);
        check(again.toIsoString() == written);
        check(std::regex_match(written, grammar()));
    }
    return 0;
}
