#include "platform/routing/router.h"

#include <QApplication>
#include <QStackedLayout>

#include "platform/ui/keyboard_focus.h"

#include <exception>

namespace lockwren::routing {
namespace {

struct CompiledPattern {
    QRegularExpression expression;
    QStringList names;
};

CompiledPattern compile(const QString& pattern)
{
    static const QRegularExpression parameter(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    CompiledPattern compiled;
    QString expression = QStringLiteral("^");
    qsizetype at = 0;
    for (auto it = parameter.globalMatch(pattern); it.hasNext();) {
        const auto found = it.next();
        expression += QRegularExpression::escape(pattern.mid(at, found.capturedStart() - at));
        expression += QStringLiteral("([^/]+)");
        compiled.names.append(found.captured(1));
        at = found.capturedEnd();
    }
    expression += QRegularExpression::escape(pattern.mid(at));
    expression += QStringLiteral("(?=/|$)");
    compiled.expression.setPattern(expression);
    return compiled;
}

// Matches `remaining` (the path below the parent, without its leading "/") against `node` and its
// descendants, depth first in declaration order.
bool matchNode(const RouteNode& node, const QString& remaining, const QString& parentPath,
               MatchedChain& chain)
{
    QString rest;
    QString path;
    std::map<QString, QString> parameters;
    if (node.path == QStringLiteral("/")) {
        rest = remaining;
        path = QStringLiteral("/");
    } else {
        const CompiledPattern pattern = compile(node.path);
        const auto found = pattern.expression.match(remaining);
        if (!found.hasMatch()) return false;
        for (qsizetype i = 0; i < pattern.names.size(); ++i) {
            const auto decoded = decodeComponent(found.captured(int(i) + 1), false);
            if (!decoded) return false;
            parameters[pattern.names[i]] = *decoded;
        }
        rest = remaining.mid(found.capturedLength());
        if (rest.startsWith(QChar('/'))) rest.remove(0, 1);
        path = (parentPath.endsWith(QChar('/')) ? parentPath : parentPath + QChar('/')) + found.captured(0);
    }

    chain.nodes.push_back(&node);
    chain.paths.push_back(path);
    const auto saved = chain.match.pathParameters;
    chain.match.pathParameters.insert(parameters.begin(), parameters.end());
    if (rest.isEmpty()) return true;
    for (const RouteNode& child : node.children)
        if (matchNode(child, rest, path, chain)) return true;
    chain.nodes.pop_back();
    chain.paths.pop_back();
    chain.match.pathParameters = saved;
    return false;
}

} // namespace

std::optional<QString> RouteMatch::query(const QString& key) const
{
    for (const auto& [name, value] : queryParameters)
        if (name == key) return value;
    return std::nullopt;
}

std::optional<MatchedChain> matchLocation(const std::vector<RouteNode>& routes, const QString& location)
{
    const SplitLocation split = splitLocation(location);
    if (!split.path.startsWith(QChar('/'))) return std::nullopt;
    auto query = readQuery(split.query);
    if (!query) return std::nullopt;
    MatchedChain chain;
    chain.match.queryParameters = std::move(*query);
    const QString below = split.path.mid(1);
    for (const RouteNode& root : routes)
        if (matchNode(root, below, QString(), chain)) return chain;
    return std::nullopt;
}

Router::Router(std::vector<RouteNode> routes, QWidget* pageArea, ErrorPageBuilder errorPage, QObject* parent)
    : QObject(parent), routes_(std::move(routes)), pageArea_(pageArea), stack_(new QStackedLayout(pageArea)),
      errorPage_(std::move(errorPage))
{
    stack_->setContentsMargins(0, 0, 0, 0);
}

Router::~Router()
{
    // Taken out first: a page going below may still call the router, which then holds none.
    std::vector<Page> pages = std::move(pages_);
    pages_.clear();
    // Pages still waited for end without a value.
    for (auto& page : pages)
        if (page.completion) page.completion->complete(std::nullopt);
    // The pages go now, the top one first, while the router and whatever it was built with still
    // stand: a page's destructor may reach them (the vault screen locks its vault as it goes, and
    // what observes the vault hands work to the router).
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        delete it->widget.data();
    for (auto& page : dropped_)
        delete page.data();
}

Router::Page Router::makePage(const MatchedChain& chain, std::size_t index, const QString& location,
                              const PageBuilder& top)
{
    Page page;
    const SplitLocation split = splitLocation(location);
    page.key = chain.paths[index] + QChar('?') + split.query;
    page.location = chain.paths[index] + (split.query.isEmpty() ? QString() : QChar('?') + split.query);
    const bool isTop = index + 1 == chain.nodes.size();
    const PageBuilder& builder = isTop && top ? top : chain.nodes[index]->build;
    QWidget* widget = builder(chain.match); // may throw: handled by the callers
    page.widget = widget;
    return page;
}

Router::Page Router::makeErrorPage(const QString& failure, const QString& location)
{
    Page page;
    page.key = QStringLiteral("!error");
    page.location = location;
    page.widget = errorPage_ ? errorPage_(failure) : new QWidget();
    return page;
}

void Router::dropPage(Page& page, std::optional<QVariant> result)
{
    if (page.completion) page.completion->complete(std::move(result));
    if (page.widget) {
        stack_->removeWidget(page.widget);
        page.widget->hide();
        page.widget->deleteLater();
        std::erase_if(dropped_, [](const QPointer<QWidget>& gone) { return gone.isNull(); });
        dropped_.emplace_back(page.widget);
    }
}

void Router::showTop()
{
    for (auto& page : pages_) {
        if (page.widget && stack_->indexOf(page.widget) < 0) stack_->addWidget(page.widget);
    }
    QWidget* shown = stack_->currentWidget();
    if (QWidget* top = topPage()) {
        stack_->setCurrentWidget(top);
        // A page that comes up takes the keyboard, unless a dialog or the busy overlay holds it (they
        // hand it to the page when they go).
        const QWidget* focus = QApplication::focusWidget();
        if (top != shown && (!focus || !focus->isVisible() || pageArea_->isAncestorOf(focus)))
            ui::focusOnArrival(top);
    }
    Q_EMIT pagesChanged();
}

static QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

void Router::go(const QString& location, PageBuilder top)
{
    const auto chain = matchLocation(routes_, location);
    std::vector<Page> next;
    std::vector<bool> reused;
    if (!chain) {
        next.push_back(makeErrorPage(QString(), location));
        reused.push_back(false);
    } else {
        const QString query = splitLocation(location).query;
        try {
            for (std::size_t i = 0; i < chain->nodes.size(); ++i) {
                const bool isTop = i + 1 == chain->nodes.size();
                // A page already shown for the same place stays, with its state; a top page handed in
                // as a value is always made from that value. The query belongs to the top page: an
                // ancestor of the same path stays whatever query its descendant's location carries.
                const bool samePlace =
                    i < pages_.size() && (isTop ? pages_[i].key == chain->paths[i] + QChar('?') + query
                                                : pages_[i].key.section(QChar('?'), 0, 0) == chain->paths[i]);
                const bool keep = samePlace && !pages_[i].completion && !(isTop && top);
                reused.push_back(keep);
                next.push_back(keep ? Page{} : makePage(*chain, i, location, top));
            }
        } catch (...) {
            // Never shown and without a parent: they go now, not with the event loop's next turn,
            // which may come after the context they were built with.
            for (auto& made : next)
                delete made.widget.data();
            next.clear();
            reused.clear();
            next.push_back(makeErrorPage(failureText(std::current_exception()), location));
            reused.push_back(false);
        }
    }
    for (std::size_t i = 0; i < next.size(); ++i)
        if (reused[i]) next[i] = std::move(pages_[i]);
    for (auto& old : pages_)
        if (old.widget || old.completion) dropPage(old, std::nullopt);
    pages_ = std::move(next);
    showTop();
}

void Router::pushPage(const QString& location, const PageBuilder& top,
                      std::shared_ptr<ui::Completion<QVariant>> completion)
{
    Page page;
    const auto chain = matchLocation(routes_, location);
    if (!chain) {
        page = makeErrorPage(QString(), location);
    } else {
        try {
            page = makePage(*chain, chain->nodes.size() - 1, location, top);
        } catch (...) {
            page = makeErrorPage(failureText(std::current_exception()), location);
        }
    }
    page.key = QStringLiteral("!pushed");
    page.completion = std::move(completion);
    pages_.push_back(std::move(page));
}

QCoro::Task<std::optional<QVariant>> Router::push(const QString& location, PageBuilder top)
{
    auto completion = ui::Completion<QVariant>::make();
    pushPage(location, top, completion);
    showTop();
    // Only the completion is touched after this point: the router may be gone when it resumes.
    co_return co_await completion->wait();
}

void Router::pushReplacement(const QString& location, PageBuilder top)
{
    if (pages_.empty()) return go(location, std::move(top));
    Page old = std::move(pages_.back());
    pages_.pop_back();
    // Whoever waited for the replaced page now waits for its replacement.
    pushPage(location, top, std::exchange(old.completion, nullptr));
    dropPage(old, std::nullopt);
    showTop();
}

bool Router::pop(std::optional<QVariant> result)
{
    if (!canPop()) return false;
    Page top = std::move(pages_.back());
    pages_.pop_back();
    dropPage(top, std::move(result));
    showTop();
    return true;
}

QWidget* Router::topPage() const
{
    return pages_.empty() ? nullptr : pages_.back().widget.data();
}

QWidget* Router::pageAt(int index) const
{
    return index >= 0 && index < depth() ? pages_[std::size_t(index)].widget.data() : nullptr;
}

QString Router::location() const
{
    return pages_.empty() ? QString() : pages_.back().location;
}

} // namespace lockwren::routing
