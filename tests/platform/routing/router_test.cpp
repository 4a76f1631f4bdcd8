/*
 * Checks the percent-encoding of location parts, then drives a router that turns a location into a
 * stack of pages. Tree supplies the routes and page builders and keeps a QPointer to each page
 * made, so a test can see which were built and which are gone. go() sets the whole stack but keeps
 * shared ancestors, while push() adds one page and gives its awaiter a result when that page
 * leaves. Awaiters resume, and replaced pages may be deleted, only when the event loop turns, so
 * the places where a test calls qWait matter.
 */
#include "platform/routing/router.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/runtime/fire_and_forget.h"

namespace lockwren::routing {
namespace {

TEST(LocationCodec, EncodesAsTheRouteLocationsAreWritten)
{
    struct Case {
        const char16_t* text;
        const char* component;
        const char* query;
    };
    // The two encodings differ in the space, %20 against +, and in !~*'(), which only the query
    // form escapes. A literal plus becomes %2B in both, or the query decoder would read it as a
    // space.
    const Case cases[] = {
        {u"a/b&c=d?e#f:g h", "a%2Fb%26c%3Dd%3Fe%23f%3Ag%20h", "a%2Fb%26c%3Dd%3Fe%23f%3Ag+h"},
        {u"-_.!~*'()", "-_.!~*'()", "-_.%21~%2A%27%28%29"},
        {u"\u00e9t\u00e9 \u20ac", "%C3%A9t%C3%A9%20%E2%82%AC", "%C3%A9t%C3%A9+%E2%82%AC"},
        {u"+", "%2B", "%2B"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(encodeUriComponent(text).toStdString(), c.component);
        EXPECT_EQ(encodeQueryComponent(text).toStdString(), c.query);
        // The second argument says whether + is read as a space, so it has to match the encoder
        // used.
        EXPECT_EQ(decodeComponent(encodeUriComponent(text), false), text);
        EXPECT_EQ(decodeComponent(encodeQueryComponent(text), true), text);
    }
    EXPECT_EQ(decodeComponent(QStringLiteral("%E9"), false), std::nullopt); // not UTF-8
    EXPECT_EQ(decodeComponent(QStringLiteral("%2"), false), std::nullopt);
    EXPECT_EQ(decodeComponent(QStringLiteral("%zz"), false), std::nullopt);
}

// A small tree: "/" > "a" > "b/:id", and "/" > "p/code=:code&name=:name".
struct Tree {
    // Declared before the router, so it is destroyed after the router that was given its address.
    QWidget area;
    std::unique_ptr<Router> router;
    int built = 0;
    // An entry turns null once its page is deleted.
    std::vector<QPointer<QWidget>> made;

    Tree()
    {
        auto page = [this](const char* name) {
            return [this, name](const RouteMatch& match) {
                ++built;
                // The name is tested first because only b's pattern has an id to look up. The
                // throw comes before the label is made, so a failed b counts in built but leaves
                // no entry in made.
                if (std::string_view(name) == "b" && match.pathParameters.at(QStringLiteral("id")) == "bad")
                    throw std::invalid_argument("Cannot convert \"bad\"");
                auto* label = new QLabel(QString::fromLatin1(name));
                made.emplace_back(label);
                label->setObjectName(QString::fromLatin1(name));
                label->setProperty("id", match.pathParameters.contains(QStringLiteral("id"))
                                             ? match.pathParameters.at(QStringLiteral("id"))
                                             : QString());
                return label;
            };
        };
        std::vector<RouteNode> routes{
            {QStringLiteral("/"),
             page("home"),
             {{QStringLiteral("a"), page("a"), {{QStringLiteral("b/:id"), page("b"), {}}}},
              {QStringLiteral("p/code=:code&name=:name"), page("p"), {}}}}};
        // Error pages are neither counted in built nor recorded in made.
        router = std::make_unique<Router>(std::move(routes), &area, [](const QString& failure) {
            auto* label = new QLabel(failure);
            label->setObjectName(QStringLiteral("error"));
            return label;
        });
    }
};

TEST(Router, GoBuildsTheChainKeepsSharedAncestorsAndMatchesSegmentsExactly)
{
    Tree tree;
    // The location is split at its slashes before decoding, so x%2Fy stays one segment and yields
    // the id "x/y".
    tree.router->go(QStringLiteral("/a/b/x%2Fy"));
    ASSERT_EQ(tree.router->depth(), 3);
    EXPECT_EQ(tree.router->topPage()->property("id").toString(), QStringLiteral("x/y"));
    QPointer<QWidget> home = tree.router->pageAt(0);
    EXPECT_TRUE(tree.router->topPage()->isVisibleTo(&tree.area));
    EXPECT_FALSE(home->isVisibleTo(&tree.area)); // alive, hidden under the top page
    tree.router->go(QStringLiteral("/a"));
    EXPECT_EQ(tree.router->depth(), 2);
    EXPECT_EQ(tree.router->pageAt(0), home.data()); // the ancestor page stayed, with its state
    EXPECT_EQ(tree.built, 3);
    // A query in the location is the top page's: the ancestors stay.
    tree.router->go(QStringLiteral("/a/b/z?mode=pairing"));
    EXPECT_EQ(tree.router->pageAt(0), home.data());
    // Home, a, and b twice: the first b left the stack with the move to /a, so z needs a new one.
    EXPECT_EQ(tree.built, 4);

    // Here too the split comes before decoding: the escaped %26 and %3D do not end the first
    // parameter, so code is "a&name=b".
    const auto matched =
        matchLocation({{QStringLiteral("/"), {}, {{QStringLiteral("p/code=:code&name=:name"), {}, {}}}}},
                      QStringLiteral("/p/code=a%26name%3Db&name=c"));
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->match.pathParameters.at(QStringLiteral("code")), QStringLiteral("a&name=b"));
    EXPECT_EQ(matched->match.pathParameters.at(QStringLiteral("name")), QStringLiteral("c"));

    // In turn: an empty id, an empty code, an unknown route, no leading slash and a broken escape.
    // Each leaves the error page as the whole stack.
    for (const char* unmatched : {"/a/b/", "/p/code=&name=c", "/nowhere", "a", "/a/b/%ZZ"}) {
        SCOPED_TRACE(unmatched);
        tree.router->go(QString::fromLatin1(unmatched));
        ASSERT_EQ(tree.router->depth(), 1);
        EXPECT_EQ(tree.router->topPage()->objectName(), QStringLiteral("error"));
    }
}

TEST(Router, PagesMadeForAChainThatFailsGoAtOnce)
{
    // They were never shown and have no parent: left for the event loop, they would outlive a
    // shell that ends before it runs again, with the context they were built with.
    Tree tree;
    // Puts an error page on the stack first, so no page for "/" or "a" can be reused and the
    // failing chain has to make both.
    tree.router->go(QStringLiteral("/nowhere"));
    tree.router->go(QStringLiteral("/a/b/bad"));
    ASSERT_EQ(tree.router->depth(), 1);
    EXPECT_EQ(tree.router->topPage()->objectName(), QStringLiteral("error"));
    ASSERT_EQ(tree.made.size(), 2u); // "/" and "a"
    // No event loop turn has passed since go(), so a deferred deletion would still show these
    // pages alive.
    for (const auto& page : tree.made)
        EXPECT_TRUE(page.isNull());
}

TEST(Router, ItsPagesGoWithItTheTopOneFirst)
{
    // A page's destructor may still reach the router (the vault screen locks its vault as it goes,
    // and what observes the vault hands work to the router): the pages go while it stands.
    Tree tree;
    tree.router->go(QStringLiteral("/a/b/x"));
    QPointer<QWidget> dropped = tree.router->topPage();
    tree.router->go(QStringLiteral("/a")); // "b" is left to the event loop
    ASSERT_FALSE(dropped.isNull());
    std::vector<QString> order;
    for (int i = 0; i < tree.router->depth(); ++i) {
        QWidget* page = tree.router->pageAt(i);
        // The name is copied now so that the slot need not read from a page that is being
        // destroyed.
        QObject::connect(page, &QObject::destroyed,
                         [&order, name = page->objectName()] { order.push_back(name); });
    }
    tree.router.reset();
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("home")}));
    // The page already waiting for its deferred deletion went with the router too, without a turn
    // of the event loop.
    EXPECT_TRUE(dropped.isNull());
}

// The outer optional tells whether the push has ended, the inner one whether the page handed back
// a value. The location is taken by value because the coroutine outlives the caller's temporary;
// result is a reference and must still exist when the coroutine resumes.
QCoro::Task<void> awaitPush(Router& router, QString location, std::optional<std::optional<QVariant>>& result)
{
    result = co_await router.push(location);
}

TEST(Router, PushedPageHandsItsResultToTheAwaitingCoroutine)
{
    Tree tree;
    tree.router->go(QStringLiteral("/"));
    std::optional<std::optional<QVariant>> result;
    // The coroutine runs up to its first suspension inside this call, so the page is already on
    // the stack when it returns.
    fireAndForget(awaitPush(*tree.router, QStringLiteral("/a/b/1"), result));
    EXPECT_EQ(tree.router->depth(), 2); // only the pushed page, over the current stack
    QTest::qWait(1);
    EXPECT_FALSE(result);
    EXPECT_TRUE(tree.router->pop(QVariant(42)));
    EXPECT_FALSE(result); // resumes on a later turn, not inside pop()
    QTest::qWait(1);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->toInt(), 42);
    EXPECT_FALSE(tree.router->pop()); // the last page stays
}

TEST(Router, AwaitersEndWithoutValueWhenTheirPageGoesOtherwiseOrTheRouterDies)
{
    // Kept outside the block because the coroutines write to them after the tree is gone.
    std::optional<std::optional<QVariant>> byGo, byReplacement, byRouterEnd;
    {
        Tree tree;
        tree.router->go(QStringLiteral("/"));
        fireAndForget(awaitPush(*tree.router, QStringLiteral("/a"), byGo));
        tree.router->go(QStringLiteral("/a/b/2"));
        fireAndForget(awaitPush(*tree.router, QStringLiteral("/a"), byReplacement));
        // Swaps the page on top and hands its awaiter to the new page, so the "done" popped below
        // reaches the coroutine that pushed the old one.
        tree.router->pushReplacement(QStringLiteral("/a/b/3"));
        EXPECT_EQ(tree.router->topPage()->property("id").toString(), QStringLiteral("3"));
        QTest::qWait(1);
        EXPECT_FALSE(byReplacement); // waits for the replacement now
        tree.router->pop(QVariant(QStringLiteral("done")));
        fireAndForget(awaitPush(*tree.router, QStringLiteral("/a"), byRouterEnd));
    }
    QTest::qWait(1);
    ASSERT_TRUE(byGo && byReplacement && byRouterEnd);
    EXPECT_FALSE(*byGo);
    EXPECT_EQ((*byReplacement)->toString(), QStringLiteral("done"));
    EXPECT_FALSE(*byRouterEnd);
}

} // namespace
} // namespace lockwren::routing
