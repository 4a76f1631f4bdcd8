/*
 * Tests small helpers: the display name of an entry, digit filtering, UTF-8 bytes and the app
 * version. The display name falls back from the entry's own name to the host of its first URL,
 * then to a given default. The other helpers are independent of each other.
 */
#include "core/utils/app_version.h"
#include "core/utils/non_empty_name.h"
#include "core/utils/string_x.h"

#include <gtest/gtest.h>

namespace lockwren {
namespace {

TEST(GetNonEmptyName, NameThenHostThenFallback)
{
    struct Case {
        std::string_view label;
        std::optional<std::string_view> name, urls;
        std::string_view expected;
    };
    // Only an empty or absent name falls through; a single space counts as a name. A port is
    // dropped when it is the default of its own scheme, so http on 443 keeps it.
    // "example.com:8080" parses as a scheme followed by a path, which leaves no host, so the whole
    // text is used.
    const Case cases[] = {
        {"own name", "My bank", "https://bank.example.com", "My bank"},
        {"blank name is a name", " ", "https://bank.example.com", " "},
        {"https on 8443, second url ignored", "",
         "https://site.example.com:8443/login,https://other.example.com", "site.example.com:8443"},
        {"http without port", std::nullopt, "http://site.example.com/a", "site.example.com"},
        {"https on its default port", "", "https://site.example.com:443", "site.example.com"},
        {"http on its default port", "", "http://site.example.com:80", "site.example.com"},
        {"http on 443", "", "http://site.example.com:443", "site.example.com:443"},
        {"typed without scheme", "", "  site.example.com/login  ", "site.example.com"},
        {"ftp keeps host only", "", "ftp://files.example.com:2121", "files.example.com"},
        {"no host: whole url", "", "example.com:8080", "example.com:8080"},
        {"no urls", "", std::nullopt, "Account"},
        {"empty urls", std::nullopt, "", "Account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(getNonEmptyName(c.name, c.urls, "Account"), c.expected);
    }
}

// A punycode host must stay punycode and a Unicode host must stay Unicode, whatever the top-level
// domain. Letter case is not kept: "Shop.Example.com" comes back in lower case.
TEST(GetNonEmptyName, KeepsTheHostAsWritten)
{
    struct Case {
        std::string_view label, urls, expected;
    };
    // Qt decodes a punycode host only for the top-level domains it trusts (com, not fr).
    constexpr Case cases[] = {
        {"punycode .com", "https://xn--bcher-kva.com/login", "xn--bcher-kva.com"},
        {"punycode .fr", "https://xn--cole-9oa.fr/", "xn--cole-9oa.fr"},
        {"punycode with a port", "https://xn--bcher-kva.com:8443", "xn--bcher-kva.com:8443"},
        {"plain host", "https://Shop.Example.com/a", "shop.example.com"},
        {"unicode .com", "https://b\u00fccher.com/", "b\u00fccher.com"},
        {"unicode .fr typed without scheme", "\u00e9cole.fr/inscription", "\u00e9cole.fr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(getNonEmptyName(std::nullopt, c.urls, "Account"), c.expected);
    }
}

TEST(StringUtils, RemoveNonNumericCharacters)
{
    EXPECT_EQ(StringX::removeNonNumericCharacters("4970 1012-3456 7890"), "4970101234567890");
    // The literal is split because a hex escape takes as many hex digits as follow, so "\xa3"
    // would otherwise swallow the "12".
    EXPECT_EQ(StringX::removeNonNumericCharacters("n\xc2\xb0 \xd9\xa3"
                                                  "12"),
              "12"); // Arabic-Indic three dropped
    EXPECT_EQ(StringX::removeNonNumericCharacters(""), "");
}

TEST(StringUtils, Utf8BytesSignedAndUnsignedAgree)
{
    // Covers characters of one, two and four bytes.
    const std::string text = "\u00e9t\u00e9 \U0001F511";
    const auto unsignedBytes = utf8EncodedUnsignedBytes(text);
    const auto signedBytes = utf8EncodedSignedBytes(text);
    const std::vector<std::uint8_t> expected{0xC3, 0xA9, 't', 0xC3, 0xA9, ' ', 0xF0, 0x9F, 0x94, 0x91};
    EXPECT_EQ(unsignedBytes, expected);
    ASSERT_EQ(signedBytes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(static_cast<std::uint8_t>(signedBytes[i]), expected[i]);
    }
    // 0xC3 is 195, and 195 - 256 = -61 as a signed byte.
    EXPECT_EQ(signedBytes[0], -61);
    EXPECT_EQ(utf8EncodedSignedBytes(std::string_view("\xc3\xa9")), (std::vector<std::int8_t>{-61, -87}));
}

TEST(AppVersion, VersionAndBuildNumber)
{
    const std::string version = getAppVersion();
    EXPECT_FALSE(version.empty());
    // The plus sign separates the version from the build number, so the version itself must not
    // contain one.
    EXPECT_EQ(version.find('+'), std::string::npos);
    const std::string withBuild = getAppVersionWithBuildNumber();
    EXPECT_EQ(withBuild.rfind(version + "+", 0), 0u);
    // The extra 1 stands for the plus sign, so at least one character of build number has to
    // follow it.
    EXPECT_GT(withBuild.size(), version.size() + 1);
}

} // namespace
} // namespace lockwren
