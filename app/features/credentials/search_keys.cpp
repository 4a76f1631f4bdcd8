/*
 * Folds names, logins and addresses into ASCII keys and looks for a query in them as a substring.
 * Both searchKey overloads use one fold table, and computeSearchKeys applies them to the fields
 * the element's type has. SearchKeyCache calls it only when neither of its two generations holds
 * an entry made of the same fields. Matching runs on the separate keys or on their joined text.
 * The comparison is byte for byte, so a query must be folded by searchKey first.
 */
#include "app/features/credentials/search_keys.h"

#include <cstring>

#include "core/utils/unsafe_uri.h"

#include <QUrl>

#include <array>

namespace lockwren::app {

namespace {

// Each lower-case unit that the search folds into a letter, the letter; 0 for the others. The same
// sets as prepareForSearchMatch (a test holds the two to the same results).
const std::array<char, 0x10000>& foldTable()
{
    // Built once, on the first call. It has an entry for each of the 65,536 values of a UTF-16
    // unit, so a lookup needs no range check.
    static const auto table = [] {
        auto folds = std::make_unique<std::array<char, 0x10000>>();
        folds->fill(0);
        // A unit gives one letter, even a ligature: "œuvre" becomes "ouvre", not "oeuvre".
        const std::pair<const char*, char> sets[] = {
            {"àâªæáäãåā", 'a'}, {"éèêëęėeē", 'e'}, {"îïìíįī", 'i'}, {"ôœºöòóõøoō", 'o'},
            {"ûùüúū", 'u'},     {"ÿ", 'y'},        {"çćč", 'c'},    {"ñń", 'n'},
        };
        for (const auto& [units, letter] : sets)
            for (const QChar c : QString::fromUtf8(units))
                (*folds)[c.unicode()] = letter;
        for (char c = 'a'; c <= 'z'; ++c)
            (*folds)[static_cast<unsigned char>(c)] = c;
        for (char c = '0'; c <= '9'; ++c)
            (*folds)[static_cast<unsigned char>(c)] = c;
        return folds;
    }();
    return *table;
}

// An element that is neither kind of account counts as 's'.
char elementKind(const CredentialElementState& element)
{
    if (dynamic_cast<const InternetAccountState*>(&element)) return 'i';
    if (dynamic_cast<const ConnectorAccountState*>(&element)) return 'c';
    return 's';
}

} // namespace

std::string searchKey(const QString& text)
{
    const auto& folds = foldTable();
    const QString lower = text.toLower();
    std::string out;
    out.reserve(static_cast<std::size_t>(lower.size()));
    // Units that fold to 0 are dropped without a separator: "Mon Été 2" gives "monete2". A text
    // made only of such units gives an empty key.
    for (const QChar c : lower)
        if (const char folded = folds[c.unicode()]) out.push_back(folded);
    return out;
}

std::string searchKey(std::string_view utf8Text)
{
    return searchKey(QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())));
}

std::optional<QString> urlOrigin(const std::string& url)
{
    const QString text = QString::fromStdString(url);
    const QUrl parsed = parseUnsafeUri(text);
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    const QString host = hostAsWritten(parsed, text);
    if (host.isEmpty()) return std::nullopt;
    QString origin = scheme + QStringLiteral("://") + host;
    const int port = parsed.port();
    const int defaultPort = scheme == u"https" ? 443 : 80;
    // QUrl gives -1 when the address names no port. Port 443 is left out under https but kept
    // under http.
    if (port != -1 && port != defaultPort) origin += u':' + QString::number(port);
    return origin;
}

ElementSearchKeys computeSearchKeys(const CredentialElementState& element)
{
    ElementSearchKeys keys{.name = searchKey(element.name())};
    const auto addOrigin = [&keys](const std::string& url) {
        // Folding also removes the origin's punctuation: scheme https, host a.bc and port 8443
        // become "httpsabc8443". An address without an origin adds no key.
        if (const auto origin = urlOrigin(url)) keys.origins.push_back(searchKey(*origin));
    };
    if (const auto* account = dynamic_cast<const InternetAccountState*>(&element)) {
        keys.login = searchKey(account->login());
        for (const auto& url : account->urls())
            addOrigin(url);
    } else if (const auto* connector = dynamic_cast<const ConnectorAccountState*>(&element)) {
        addOrigin(connector->url());
    }
    return keys;
}

namespace {

// Whether `key` holds `query` (not empty). Keys are a few dozen characters: comparing in place
// costs less than one library search call per start letter found.
bool keyHolds(std::string_view key, std::string_view query)
{
    // Also keeps the unsigned subtraction for `last` below from wrapping.
    if (query.size() > key.size()) return false;
    // One character must be handled here: the code below reads query[1] and subtracts 2 from the
    // length.
    if (query.size() == 1) return std::memchr(key.data(), query.front(), key.size()) != nullptr;
    // A candidate is checked whole only when its first two characters are the query's: most of
    // a key's characters are then passed over without a call.
    const char first = query[0];
    const char second = query[1];
    const std::size_t rest = query.size() - 2;
    // The last position where the query still fits. For "ete" in "monete2" it is 7 - 3 = 4, and
    // the match is found at 3. A two-character query leaves `rest` at 0, and memcmp of no bytes
    // reports equality.
    const std::size_t last = key.size() - query.size();
    for (std::size_t at = 0; at <= last; ++at)
        if (key[at] == first && key[at + 1] == second &&
            std::memcmp(key.data() + at + 2, query.data() + 2, rest) == 0)
            return true;
    return false;
}

} // namespace

// Doesn't clear `text` first. An empty login still adds its line break.
void appendSearchText(const ElementSearchKeys& keys, std::string& text)
{
    for (const std::string* key : {&keys.name, &keys.login}) {
        text += *key;
        text += '\n';
    }
    for (const auto& origin : keys.origins) {
        text += origin;
        text += '\n';
    }
}

bool searchTextMatches(std::string_view searchText, std::string_view query)
{
    // keyHolds requires a non-empty query, so the empty one, which matches everything, is answered
    // before the call.
    return query.empty() || keyHolds(searchText, query);
}

bool matchesSearch(const ElementSearchKeys& keys, std::string_view query)
{
    if (query.empty()) return true;
    if (keyHolds(keys.name, query) || keyHolds(keys.login, query)) return true;
    for (const auto& origin : keys.origins)
        if (keyHolds(origin, query)) return true;
    return false;
}

// Tries the current generation, then the previous one, and computes the keys only when both fail.
// An entry counts only if its kind, name, login and addresses equal the element's, so an edited
// element gets new keys under the same identifier.
std::shared_ptr<const ElementSearchKeys> SearchKeyCache::keysOf(const CredentialElementState& element)
{
    static const std::string noLogin;
    static const std::vector<std::string> noUrls;
    const char kind = elementKind(element);
    const std::string* login = &noLogin;
    const std::vector<std::string>* urls = &noUrls;
    // Declared at this level because `urls` may point to it until the end of the method.
    std::vector<std::string> connectorUrl;
    if (const auto* account = dynamic_cast<const InternetAccountState*>(&element)) {
        login = &account->login();
        urls = &account->urls();
    } else if (const auto* connector = dynamic_cast<const ConnectorAccountState*>(&element)) {
        connectorUrl.push_back(connector->url());
        urls = &connectorUrl;
    }
    const auto sameFields = [&](const Entry& entry) {
        return entry.kind == kind && entry.name == element.name() && entry.login == *login &&
               entry.urls == *urls;
    };
    std::string id;
    id.reserve(element.id().size() + 1);
    id.push_back(kind);
    id.append(element.id());
    if (const auto found = elements_.find(id); found != elements_.end() && sameFields(found->second))
        return found->second.keys;
    // extract takes the entry out of the previous generation even when its fields have changed; a
    // stale one is then discarded with the node.
    if (auto node = previousElements_.extract(id); !node.empty() && sameFields(node.mapped())) {
        auto keys = node.mapped().keys;
        // Overwrites any entry with the same id whose fields no longer matched. Callers holding
        // its keys keep them through their shared pointer.
        elements_.insert_or_assign(std::move(id), std::move(node.mapped()));
        return keys;
    }
    Entry entry{kind, element.name(), *login, *urls,
                std::make_shared<const ElementSearchKeys>(computeSearchKeys(element))};
    auto keys = entry.keys;
    elements_.insert_or_assign(std::move(id), std::move(entry));
    return keys;
}

// The folder name is itself the map key, so a hit needs no comparison of fields as in keysOf.
std::shared_ptr<const std::string> SearchKeyCache::nameKeyOf(const std::string& folderName)
{
    if (const auto found = folders_.find(folderName); found != folders_.end()) return found->second;
    std::shared_ptr<const std::string> key;
    if (auto node = previousFolders_.extract(folderName); !node.empty())
        key = node.mapped();
    else
        key = std::make_shared<const std::string>(searchKey(folderName));
    folders_.emplace(folderName, key);
    return key;
}

// Entries not read since the last call are dropped here, so two calls in a row with no lookups
// between them empty the cache.
void SearchKeyCache::startGeneration()
{
    previousElements_ = std::move(elements_);
    // A moved-from map has unspecified contents; clearing it makes the new generation start empty.
    elements_.clear();
    previousFolders_ = std::move(folders_);
    folders_.clear();
}

} // namespace lockwren::app
