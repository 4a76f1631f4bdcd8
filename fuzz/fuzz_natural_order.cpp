// Fuzzes the natural order of names. The input is three texts of UTF-16 units separated by the
// unit 0xFFFF. Checks: the order is antisymmetric, equal only for identical texts, and transitive;
// the comparison of names lower-cases them first, so a name and its lower-cased form are equal.
#include "app/features/credentials/natural_order.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

int orderSign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<QString> texts(1);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0xFFFF) {
            if (texts.size() == 3) break;
            texts.emplace_back();
        } else {
            texts.back().append(QChar(unit));
        }
    }
    texts.resize(3);
    for (const auto& a : texts)
        for (const auto& b : texts) {
            const int ab = orderSign(lockwren::app::compareLowerCasedNaturally(a, b));
            const int ba = orderSign(lockwren::app::compareLowerCasedNaturally(b, a));
            check(ab == -ba);
            check((ab == 0) == (a == b));
        }
    for (const auto& a : texts)
        for (const auto& b : texts)
            for (const auto& c : texts)
                if (lockwren::app::compareLowerCasedNaturally(a, b) < 0 &&
                    lockwren::app::compareLowerCasedNaturally(b, c) < 0)
                    check(lockwren::app::compareLowerCasedNaturally(a, c) < 0);
    for (const auto& a : texts)
        check(lockwren::app::compareNaturally(a, a.toLower()) == 0);
    return 0;
}
