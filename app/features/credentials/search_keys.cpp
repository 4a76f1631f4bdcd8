#include "app/features/credentials/search_keys.h"

#include "core/utils/unsafe_uri.h"

#include <QUrl>

#include <array>

namespace lockwren::app {

namespace {

// Each lower-case unit that the search folds into a letter, the letter; 0 for the others. The same
// sets as prepareForSearchMatch (a test holds the two to the same results).
const std::array<char, 0x10000>& foldTable()
{
    static const auto table = [] {
        auto folds = std::make_unique<std::array<char, 0x10000>>();
        folds->fill(0);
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

std::string elementContentKey(const CredentialElementState& element)
{
    // The fields the keys are made of, each ended by a unit no text holds.
    std::string key;
    key.reserve(element.name().size() + 64);
    const auto add = [&key](std::string_view part) {
        key.append(part);
        key.push_back('\0');
    };
    if (const auto* account = dynamic_cast<const InternetAccountState*>(&element)) {
        add("i");
        add(element.name());
        add(account->login());
        for (const auto& url : account->urls())
            add(url);
    } else if (const auto* connector = dynamic_cast<const ConnectorAccountState*>(&element)) {
        add("c");
        add(element.name());
        add(connector->url());
    } else {
        add("s");
        add(element.name());
    }
    return key;
}

template <typename V, typename Make>
std::shared_ptr<const V> cachedOrMade(std::unordered_map<std::string, std::shared_ptr<const V>>& current,
                                      std::unordered_map<std::string, std::shared_ptr<const V>>& previous,
                                      std::string key, Make make)
{
    if (auto found = current.find(key); found != current.end()) return found->second;
    std::shared_ptr<const V> value;
    if (auto old = previous.find(key); old != previous.end())
        value = old->second;
    else
        value = std::make_shared<const V>(make());
    current.emplace(std::move(key), value);
    return value;
}

} // namespace

std::string searchKey(const QString& text)
{
    const auto& folds = foldTable();
    const QString lower = text.toLower();
    std::string out;
    out.reserve(static_cast<std::size_t>(lower.size()));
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
    const QUrl parsed = parseUnsafeUri(QString::fromStdString(url));
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    const QString host = parsed.host();
    if (host.isEmpty()) return std::nullopt;
    QString origin = scheme + QStringLiteral("://") + host;
    const int port = parsed.port();
    const int defaultPort = scheme == u"https" ? 443 : 80;
    if (port != -1 && port != defaultPort) origin += u':' + QString::number(port);
    return origin;
}

ElementSearchKeys computeSearchKeys(const CredentialElementState& element)
{
    ElementSearchKeys keys{.name = searchKey(element.name())};
    const auto addOrigin = [&keys](const std::string& url) {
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

bool matchesSearch(const ElementSearchKeys& keys, std::string_view query)
{
    if (keys.name.find(query) != std::string::npos) return true;
    if (keys.login.find(query) != std::string::npos) return true;
    for (const auto& origin : keys.origins)
        if (origin.find(query) != std::string::npos) return true;
    return false;
}

std::shared_ptr<const ElementSearchKeys> SearchKeyCache::keysOf(const CredentialElementState& element)
{
    return cachedOrMade(elements_, previousElements_, elementContentKey(element),
                        [&element] { return computeSearchKeys(element); });
}

std::shared_ptr<const std::string> SearchKeyCache::nameKeyOf(const std::string& folderName)
{
    return cachedOrMade(folders_, previousFolders_, folderName,
                        [&folderName] { return searchKey(folderName); });
}

void SearchKeyCache::startGeneration()
{
    previousElements_ = std::move(elements_);
    elements_.clear();
    previousFolders_ = std::move(folders_);
    folders_.clear();
}

} // namespace lockwren::app
