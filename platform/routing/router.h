#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/routing/location_codec.h"
#include "platform/ui/completion.h"

class QStackedLayout;

namespace lockwren::routing {

// What a page is built from: the decoded path parameters of its route and its ancestors, and the
// decoded query parameters of the location.
struct RouteMatch {
    std::map<QString, QString> pathParameters;
    QueryParameters queryParameters;

    std::optional<QString> query(const QString& key) const;
};

// Builds a page; throwing fails the route (the router then shows its error page with the failure's
// text).
using PageBuilder = std::function<QWidget*(const RouteMatch&)>;

// One route of the tree: a path relative to its parent ("/" for the home route; ":name" stands for
// one non-empty path parameter; literal text around it must match as written) and its page.
struct RouteNode {
    QString path;
    PageBuilder build;
    std::vector<RouteNode> children;
};

// The error page: given the failure's text, empty when no route matched.
using ErrorPageBuilder = std::function<QWidget*(const QString& failure)>;

// The routes a location goes through, from the home route down, with what the page builders get.
struct MatchedChain {
    std::vector<const RouteNode*> nodes;
    std::vector<QString> paths; // the matched path of each node, e.g. "/", "/vault", "/vault/settings"
    RouteMatch match;
};

// Matches `location` against `routes`: none when no route matches the whole path (an empty path
// parameter never matches) or a component does not decode.
std::optional<MatchedChain> matchLocation(const std::vector<RouteNode>& routes, const QString& location);

// The router: a route tree and the page stack it shows in a page area. `go` makes the stack the
// chain of pages from the home route down to the target; `push` adds the target's page on top and
// completes when that page closes; ancestors stay alive, hidden, under the top page.
//
// Locations may carry secrets (one-time codes, keys); the router never logs or reports one and never
// shows one on its error page. A caller that holds its route as a value hands the top page's builder
// in: that page is then built from the value, and the location only decides the stack.
class Router : public QObject {
    Q_OBJECT
public:
    Router(std::vector<RouteNode> routes, QWidget* pageArea, ErrorPageBuilder errorPage,
           QObject* parent = nullptr);
    ~Router() override;

    void go(const QString& location, PageBuilder top = {});
    // Completes with the value the page was popped with (none when it closed otherwise).
    QCoro::Task<std::optional<QVariant>> push(const QString& location, PageBuilder top = {});
    void pushReplacement(const QString& location, PageBuilder top = {});
    // Closes the top page with `result`; false (and nothing done) when it is the only page.
    bool pop(std::optional<QVariant> result = std::nullopt);
    bool canPop() const { return pages_.size() > 1; }

    int depth() const { return static_cast<int>(pages_.size()); }
    QWidget* topPage() const;
    QWidget* pageAt(int index) const;
    // The location shown (the top page's); for tests and the pages' own logic, never for logs.
    QString location() const;

Q_SIGNALS:
    void pagesChanged();

private:
    struct Page {
        QString key; // matched path + "?" + query: equal keys are the same page for `go`
        QString location;
        QPointer<QWidget> widget;
        std::shared_ptr<ui::Completion<QVariant>> completion;
    };

    Page makePage(const MatchedChain& chain, std::size_t index, const QString& location,
                  const PageBuilder& top);
    Page makeErrorPage(const QString& failure, const QString& location);
    void pushPage(const QString& location, const PageBuilder& top,
                  std::shared_ptr<ui::Completion<QVariant>> completion);
    void dropPage(Page& page, std::optional<QVariant> result);
    void showTop();

    std::vector<RouteNode> routes_;
    QPointer<QWidget> pageArea_;
    QStackedLayout* stack_;
    ErrorPageBuilder errorPage_;
    std::vector<Page> pages_;
    // Pages taken off the stack and left to the event loop: deleted with the router if it goes first.
    std::vector<QPointer<QWidget>> dropped_;
};

} // namespace lockwren::routing
