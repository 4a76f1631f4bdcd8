#include "app/features/credentials/folder_tree.h"
#include "app/features/credentials/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace lockwren::app::natural_order_tests {
namespace {

struct Pair {
    const char* first;
    const char* second;
};

// Each pair in order: the first name sorts strictly before the second.
constexpr Pair kOrdered[] = {
    {"item 9", "Item 9b"},
    {"Item 9b", "item 10"},
    {"item 9", "item 10"},
    {"a2", "a02"},
    {"file9", "file10"},
    {"a1", "a01"},
    {"a01", "a2"},
    {"a00", "a1"},
    {"x", "x0"},
    {"a1b", "a10"},
    {"a100", "a101"},
    {"a102", "a1000"},
    {"a007", "a008"},
    {"a05", "a005"},
    {"0a", "00"},
    {"a1", "ab"},
    {"Z", "é"},
};

TEST(NaturalOrder, SortsNamesAsTheListShowsThem)
{
    for (const auto& [first, second] : kOrdered) {
        SCOPED_TRACE(std::string(first) + " < " + second);
        EXPECT_LT(compareNaturally(QString::fromUtf8(first), QString::fromUtf8(second)), 0);
        EXPECT_GT(compareNaturally(QString::fromUtf8(second), QString::fromUtf8(first)), 0);
    }
    EXPECT_EQ(compareNaturally(QStringLiteral("B"), QStringLiteral("b")), 0);
    // Tied names go by identifier, so the tree's order is total.
    EXPECT_LT(compareTreeEntries(QStringLiteral("b"), "1_2", QStringLiteral("b"), "1_3"), 0);
    EXPECT_GT(compareTreeEntries(QStringLiteral("b"), "1_3", QStringLiteral("b"), "1_2"), 0);
}

// Random texts over digits, letters and punctuation, of every length up to 8.
std::vector<QString> randomTexts(std::size_t count, unsigned seed)
{
    const char16_t units[] = {u'0', u'0', u'1', u'2', u'9', u'a', u'b', u' ', u'-', u'é'};
    std::mt19937 random(seed);
    std::vector<QString> texts;
    for (std::size_t i = 0; i < count; ++i) {
        QString text;
        const auto length = random() % 9;
        for (unsigned j = 0; j < length; ++j)
            text += QChar(units[random() % std::size(units)]);
        texts.push_back(text);
    }
    return texts;
}

// The order is a strict total order on lower-cased texts: antisymmetric, equal only for the same
// text, and transitive (a sorted sequence is in order pair by pair).
TEST(NaturalOrder, IsATotalOrder)
{
    auto texts = randomTexts(1500, 20261214);
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = 0; j < texts.size(); j += 7) {
            const int ab = compareLowerCasedNaturally(texts[i], texts[j]);
            const int ba = compareLowerCasedNaturally(texts[j], texts[i]);
            ASSERT_EQ(ab<0, ba> 0) << texts[i].toStdString() << " / " << texts[j].toStdString();
            ASSERT_EQ(ab == 0, texts[i] == texts[j])
                << texts[i].toStdString() << " / " << texts[j].toStdString();
        }
    std::sort(texts.begin(), texts.end(),
              [](const QString& a, const QString& b) { return compareLowerCasedNaturally(a, b) < 0; });
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            ASSERT_LE(compareLowerCasedNaturally(texts[i], texts[j]), 0)
                << texts[i].toStdString() << " / " << texts[j].toStdString();
    // Triples drawn at random: a < b and b < c give a < c.
    std::mt19937 random(7);
    for (int n = 0; n < 200000; ++n) {
        const auto& a = texts[random() % texts.size()];
        const auto& b = texts[random() % texts.size()];
        const auto& c = texts[random() % texts.size()];
        if (compareLowerCasedNaturally(a, b) < 0 && compareLowerCasedNaturally(b, c) < 0) {
            ASSERT_LT(compareLowerCasedNaturally(a, c), 0);
        }
    }
}

} // namespace
} // namespace lockwren::app::natural_order_tests
