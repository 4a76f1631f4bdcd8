#include "core/utils/unsafe_uri.h"

#include <gtest/gtest.h>

namespace lockwren {
namespace {

TEST(ParseUnsafeUri, FollowsTheSteps)
{
    struct Case {
        std::string_view name, text, url;
    };
    constexpr Case cases[] = {
        {"complete https", "https://example.com/login?x=1#y", "https://example.com/login?x=1#y"},
        {"complete with port and user", "http://u:p@example.com:8080/a", "http://u:p@example.com:8080/a"},
        {"blanks around", " \t https://example.com/a \n", "https://example.com/a"},
        {"host and path without scheme", "example.com/login", "https://example.com/login"},
        {"host only", "example.com", "https://example.com"},
        {"blanks around a bare host", "  example.com  ", "https://example.com"},
        {"starts with ://", "://example.com/a", "https://example.com/a"},
        {"starts with a single :", ":example.com/a", "https://example.com/a"},
        {"ipv6 without brackets", "https://2001:db8::1/path/to", "https://[2001:db8::1]/path/to"},
        {"ipv6 without brackets nor path", "http://fe80::1", "http://[fe80::1]"},
        {"ipv6 with brackets", "https://[2001:db8::1]:8443/a", "https://[2001:db8::1]:8443/a"},
        {"a colon without authority is kept as a URL", "example.com:8080", "example.com:8080"},
        {"mailto", "mailto:someone@example.com", "mailto:someone@example.com"},
        {"scheme only", "https://", "https://"},
        {"empty", "", "https://"},
        {"ipv6 with a path and query", "https://::1/a/b?c=d", "https://[::1]/a/b?c=d"},
        {"localhost with port", "http://localhost:8080", "http://localhost:8080"},
        {"unreadable", "a b", "http://localhost"},
        {"unreadable with a port", "exa mple.com:8080", "http://localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseUnsafeUri(QString::fromUtf8(c.text.data(), qsizetype(c.text.size())))
                      .toString()
                      .toStdString(),
                  c.url);
    }
}

TEST(ParseUnsafeUri, BlanksChangeNothing)
{
    for (const char* text : {"example.com/a", "https://2001:db8::1/x", ":example.com", "a b"}) {
        SCOPED_TRACE(text);
        const QString bare = QString::fromUtf8(text);
        EXPECT_EQ(parseUnsafeUri(QLatin1String("  ") + bare + QLatin1String("\t\n")), parseUnsafeUri(bare));
    }
}

TEST(UrlHelpers, CleanEndRemovesBlanksAndOneSlash)
{
    struct Case {
        const char* text;
        const char* clean;
    };
    constexpr Case cases[] = {
        {"  https://pro.example.com/ \n", "https://pro.example.com"},
        {"https://pro.example.com", "https://pro.example.com"},
        {"https://pro.example.com//", "https://pro.example.com/"},
        {"https://pro.example.com/api/", "https://pro.example.com/api"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(urlWithCleanEnd(QString::fromUtf8(c.text)), QString::fromUtf8(c.clean));
    }
}

TEST(UrlHelpers, WithoutSensitiveDataKeepsSchemeAndHost)
{
    struct Case {
        const char* text;
        const char* reduced;
    };
    constexpr Case cases[] = {
        {"https://user:secret@bank.example.com:8443/account?id=7#top", "https://bank.example.com"},
        {"bank.example.com/login", "https://bank.example.com"},
        {"http://intranet/", "http://intranet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(urlWithouSensitiveData(QString::fromUtf8(c.text)), QString::fromUtf8(c.reduced));
    }
}

TEST(UrlHelpers, HttpBasicUrlReplacesTheUserInformation)
{
    struct Case {
        const char* text;
        const char* login;
        const char* password;
        const char* url;
    };
    constexpr Case cases[] = {
        {"https://example.com/path", "alice", "pa55", "https://alice:pa55@example.com/path"},
        {"https://old:creds@example.com", "bob", "x", "https://bob:x@example.com"},
        {"https://example.com", "a:b", "p@ss/w%rd", "https://a%3Ab:p%40ss%2Fw%25rd@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(buildHttpBasicUrlString(QString::fromUtf8(c.text), QString::fromUtf8(c.login),
                                          QString::fromUtf8(c.password)),
                  QString::fromUtf8(c.url));
    }
    const QUrl url = buildHttpBasicUrl(QUrl(QStringLiteral("https://example.com")), QStringLiteral("a:b"),
                                       QStringLiteral("p@ss"));
    EXPECT_EQ(url.userName(), QStringLiteral("a:b"));
    EXPECT_EQ(url.password(), QStringLiteral("p@ss"));
}

// Whatever people type, the result is a usable URL and nothing throws.
TEST(ParseUnsafeUri, AnyTextGivesAValidUrl)
{
    const QString alphabet = QStringLiteral("aZ09.-_:/[]@%?# \t,\u00e9\u4e2d");
    std::uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = static_cast<int>(state % 24);
        for (int i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            text += alphabet.at(
                static_cast<qsizetype>((state >> 16) % static_cast<std::uint32_t>(alphabet.size())));
        }
        state = state * 1664525u + 1013904223u;
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(parseUnsafeUri(text).isValid());
    }
}

} // namespace
} // namespace lockwren
