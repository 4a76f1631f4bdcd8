/*
 * Turns the vault descriptions and the content of the open vault into the list a browser receives,
 * as a Json value through toMap or straight to text through toJsonText; the two paths write the
 * same keys in the same order and must change together. compute places the open vault's folders in
 * one flat list, linked by position with the root first, and asks a callable for each account's
 * password strength. StrengthCache remembers ratings by a keyed digest of the account's texts and,
 * for the list last filled, by position; fillOnWorkers rates what is still missing on worker
 * threads. Its mutex_ guards both stores and is not held while hashing or rating, and filling_
 * lets one fill run at a time.
 */
#include "core/features/browser_extension_channel/vault_list_content_for_browser_extensions.h"

#include "core/cryptography/password_strength.h"
#include "platform/runtime/worker.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QThread>

#include <algorithm>
#include <sstream>
#include <unordered_set>

namespace lockwren {

namespace {

// These words are part of what the browser reads, through both toMap and writeAccount. A value
// outside the named ones also ends as "unknown".
const char* strengthName(Strength strength)
{
    switch (strength) {
    case Strength::weak:
        return "weak";
    case Strength::medium:
        return "medium";
    case Strength::strong:
        return "strong";
    case Strength::unknown:
        break;
    }
    return "unknown";
}

// The length in UTF-16 code units of a UTF-8 text: one per character, two for those beyond U+FFFF.
std::size_t utf16Length(const std::string& text)
{
    std::size_t units = 0;
    for (const unsigned char byte : text) {
        // Continuation bytes (10xxxxxx) add nothing. A one-byte, a two-byte and a four-byte
        // character together take 7 bytes and count 1 + 1 + 2 = 4 units.
        if ((byte & 0xC0) != 0x80) ++units; // a character starts here
        if ((byte & 0xF8) == 0xF0) ++units; // a four-byte sequence is a surrogate pair
    }
    return units;
}

// The password itself stays behind: the list gets whether there is one, its length and its rating.
// The rating is asked once per account placed, so a slow callable slows the whole list.
AccountForBE accountFromState(const InternetAccountState& account, const AccountStrength& strength)
{
    return AccountForBE{account.id(),
                        account.name(),
                        account.login(),
                        account.urls(),
                        !account.password().empty(),
                        utf16Length(account.password()),
                        strength(account)};
}

// Children by parent id. The keys view the texts that parentID() returns and the pointers lead
// into the caller's lists, so both must outlive the index and stay unmoved.
struct ChildIndex {
    std::unordered_map<std::string_view, std::vector<const FolderState*>> folders;
    std::unordered_map<std::string_view, std::vector<const InternetAccountState*>> accounts;
};

} // namespace

// Works on a copy, so the caller's account stays whole and the keys are set in one place.
Json AccountForBE::toMap() const&
{
    return AccountForBE(*this).toMap();
}

// Empties the account: its texts and addresses are moved into the map, so it must not be read
// afterwards. A key added or moved here needs the same change in writeAccount.
Json AccountForBE::toMap() &&
{
    Json map = Json::object();
    map["type"] = "account";
    map["id"] = std::move(id);
    map["name"] = std::move(name);
    map["login"] = std::move(login);
    map["redirectUrls"] = std::move(redirectUrls);
    map["hasPassword"] = hasPassword;
    map["pwdLength"] = pwdLength;
    map["passwordShield"] = strengthName(passwordShield);
    return map;
}

// The login is left out and the addresses are given as a count.
std::string AccountForBE::toString() const
{
    std::ostringstream out;
    out << "_AccountForBE(id: " << id << ", name: " << name << ", redirectUrls: " << redirectUrls.size()
        << ", hasPassword: " << hasPassword << ", pwdLength: " << pwdLength
        << ", passwordShield: " << strengthName(passwordShield) << ")";
    return out.str();
}

std::string FolderForBE::toString() const
{
    std::ostringstream out;
    out << "_FolderForBE(id: " << id << ", name: " << name << ", isShared: " << isShared
        << ", children: " << folders.size() + accounts.size() << ")";
    return out.str();
}

// Counts the root's direct children, not the whole tree: a root with two folders of ten accounts
// each and one account of its own gives 3. A tree without even a root gives 0.
std::size_t FolderTreeForBE::childCount() const
{
    return folders.empty() ? 0 : folders.front().folders.size() + folders.front().accounts.size();
}

// Gives the children of the root as an array; the root itself is not shown. Folders and accounts
// are moved out, so the tree is spent afterwards.
Json FolderTreeForBE::childrenMap() &&
{
    if (folders.empty()) return Json::array();
    // Built from the last folder back: a folder's children, placed after it, are ready before it.
    std::vector<Json> built(folders.size());
    // The decrement sits in the test because the counter is unsigned: three folders are visited as
    // 2, 1, 0. This relies on each child having a higher place than its parent, as
    // computeFoldersAndAccounts ensures; otherwise a child would be moved out before it was built.
    for (std::size_t at = folders.size(); at-- > 0;) {
        FolderForBE& folder = folders[at];
        Json children = Json::array();
        // The Json type has no reserve of its own, so the room is asked of the array inside it.
        children.get_ref<Json::array_t&>().reserve(folder.folders.size() + folder.accounts.size());
        for (const std::size_t child : folder.folders)
            children.push_back(std::move(built[child]));
        for (auto& account : folder.accounts)
            children.push_back(std::move(account).toMap());
        if (at == 0) return children;
        Json map = Json::object();
        map["type"] = "folder";
        map["id"] = std::move(folder.id);
        map["name"] = std::move(folder.name);
        map["isShared"] = folder.isShared;
        map["children"] = std::move(children);
        built[at] = std::move(map);
    }
    return Json::array();
}

Json VaultForBE::toMap() const&
{
    return VaultForBE(*this).toMap();
}

// A pro vault is named by its bank and user email, any other by its name, so a reader tells them
// apart by keys as well as by the list they are in. writeVault makes the same choice.
Json VaultForBE::toMap() &&
{
    Json map = Json::object();
    map["id"] = id;
    if (isPro) {
        map["bankName"] = bankName;
        map["userEmail"] = userEmail;
    } else {
        map["name"] = name;
    }
    map["isLocked"] = isLocked;
    map["children"] = std::move(tree).childrenMap();
    map["ownedSharedVaultIds"] = ownedSharedVaultIds;
    return map;
}

std::string VaultForBE::toString() const
{
    std::ostringstream out;
    out << (isPro ? "_ProVaultForBE(id: " : "_PersoVaultForBE(id: ") << id << ", isLocked: " << isLocked
        << ", children: " << tree.childCount() << ")";
    return out.str();
}

// The key is drawn afresh for each cache, so a digest means nothing to another cache or after a
// restart.
StrengthCache::StrengthCache() : key_(crypto_generichash_KEYBYTES)
{
    randombytes_buf(key_.data(), key_.size());
}

// Covers the texts the rating is computed from. When one of them changes the digest changes too,
// so an outdated rating is simply not found and nothing has to be invalidated.
StrengthCache::Digest StrengthCache::digestOf(const InternetAccountState& account) const
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), 32);
    const auto feed = [&state](const std::string& text) {
        // The length goes in before the text, so that texts cut differently do not collide: "ab"
        // then "c" hashes apart from "a" then "bc". It also keeps the variable number of addresses
        // unambiguous.
        const std::uint64_t size = text.size();
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&size), sizeof size);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
    feed(account.password());
    feed(account.login());
    feed(account.name());
    for (const auto& url : account.urls())
        feed(url);
    std::string digest(32, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
    return digest;
}

void StrengthCache::keep(Digest digest, Strength strength, const InternetAccountState* account)
{
    const std::lock_guard lock(mutex_);
    // Bounded: a cache that grew past every vault's size starts afresh.
    if (entries_.size() > 100000) entries_.clear();
    // The size is tested before this insertion, so the map reaches 100,001 entries at most; the
    // next call empties it and leaves one. A digest already present keeps its first rating. The
    // ratings held by position survive the emptying.
    entries_.emplace(std::move(digest), strength);
    if (!account) return;
    if (const auto place = filledPlace(*account)) filled_.strengths[*place] = strength;
}

// The place of an account in the list last filled, found from its address alone. The caller must
// hold mutex_. The account's texts are not compared, so a list must not be altered in place while
// its content is alive.
std::optional<std::size_t> StrengthCache::filledPlace(const InternetAccountState& account) const
{
    // Once the content is gone its memory may hold other accounts, and an address match would then
    // give a stranger's rating.
    if (!filled_.accounts || filled_.content.expired()) return std::nullopt;
    // The content filled is alive, so its list is where it was: an account within it is one of it.
    const InternetAccountState* first = filled_.accounts->data();
    // std::less orders unrelated pointers, which the built-in comparison does not promise. In a
    // list of three, the second account gives place 1, and an address at first + 3 or beyond gives
    // none.
    const std::less<const InternetAccountState*> before;
    if (before(&account, first) || !before(&account, first + filled_.accounts->size())) return std::nullopt;
    return static_cast<std::size_t>(&account - first);
}

// None means either that the account is not in the filled list or that its place has no rating
// yet. The caller must hold mutex_.
std::optional<Strength> StrengthCache::filledStrength(const InternetAccountState& account) const
{
    const auto place = filledPlace(account);
    return place ? filled_.strengths[*place] : std::nullopt;
}

// Rates the account on the calling thread when its digest is unknown. Two threads may rate the
// same account at once, since the lock is released in between; the first rating stored is the one
// kept.
Strength StrengthCache::strengthOf(const InternetAccountState& account)
{
    auto digest = digestOf(account);
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = entries_.find(digest); found != entries_.end()) return found->second;
    }
    const Strength strength = getAccountStatePasswordStrength(account);
    keep(std::move(digest), strength);
    return strength;
}

// Looks up without ever rating. The position is tried first because it needs no hashing; the lock
// is then released while the digest is computed, so other threads are not held up.
std::optional<Strength> StrengthCache::known(const InternetAccountState& account) const
{
    {
        const std::lock_guard lock(mutex_);
        if (const auto filled = filledStrength(account)) return filled;
    }
    const auto digest = digestOf(account);
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(digest); found != entries_.end()) return found->second;
    return std::nullopt;
}

void StrengthCache::clear()
{
    const std::lock_guard lock(mutex_);
    entries_.clear();
    // Without this, known would go on answering by position for a list that is still alive.
    filled_ = {};
}

// Rates one slice on a worker and returns the accounts that could not be rated. The parameters are
// taken by value because a coroutine can outlive its caller's arguments.
QCoro::Task<std::vector<const InternetAccountState*>>
StrengthCache::estimateSlice(std::shared_ptr<StrengthCache> cache, std::shared_ptr<const void> keepAlive,
                             Missing slice)
{
    // keepAlive is not read in the body: holding it keeps the content alive, and with it the
    // accounts that the slice points to.
    auto work = [cache = std::move(cache), keepAlive = std::move(keepAlive), slice = std::move(slice)] {
        std::vector<const InternetAccountState*> failed;
        for (const auto& [digest, account] : slice) {
            const auto strength = passwordStrengthUnreported(account->password(), account->urls(),
                                                             account->login(), account->name());
            if (strength)
                cache->keep(digest, *strength, account);
            else
                failed.push_back(account);
        }
        return failed;
    };
    auto estimate = runOnWorker(std::move(work));
    auto failed = co_await std::move(estimate);
    co_return failed;
}

// Works in three steps: find the accounts without a rating, rate them in slices in parallel, then
// retry the failures. Without a cache or a list of accounts it does nothing.
QCoro::Task<void> StrengthCache::fillOnWorkers(std::shared_ptr<StrengthCache> cache, UnlockedVaultView view)
{
    if (!cache || !view.internetAccounts) co_return;
    // Held until the coroutine ends, across each wait, so two fills never mix their positions in
    // filled_. A second fill waits without blocking its thread, then finds by digest what the
    // first one rated.
    auto locking = cache->filling_.lock();
    const AsyncMutex::Guard filling = co_await std::move(locking);
    {
        const std::lock_guard lock(cache->mutex_);
        cache->filled_ = {};
        // Positions are trusted only while the content can be watched. Without an owner filled_
        // stays empty and lookups go by digest.
        if (view.keepAlive)
            cache->filled_ = Filled{view.keepAlive, view.internetAccounts,
                                    std::vector<std::optional<Strength>>(view.internetAccounts->size())};
    }
    auto find = [cache, view] {
        Missing missing;
        std::unordered_set<std::string> queued;
        for (const auto& account : *view.internetAccounts) {
            auto digest = cache->digestOf(account);
            {
                // Taken anew for each account, so that lookups from other threads get their turn
                // during a long search.
                const std::lock_guard lock(cache->mutex_);
                if (const auto found = cache->entries_.find(digest); found != cache->entries_.end()) {
                    // A rating known from an earlier content is copied to its position, which
                    // spares known the hashing.
                    if (const auto place = cache->filledPlace(account))
                        cache->filled_.strengths[*place] = found->second;
                    continue;
                }
            }
            // Accounts with identical texts are rated once. The second gets no rating by position,
            // but known still finds it by the shared digest.
            if (queued.insert(digest).second) missing.emplace_back(std::move(digest), &account);
        }
        return missing;
    };
    auto finding = runOnWorker(std::move(find));
    Missing missing = co_await std::move(finding);
    if (missing.empty()) co_return;

    // One slice per worker thread, none too small to be worth the hand-over.
    constexpr std::size_t kSmallestSlice = 32;
    // At least one, because std::clamp requires its upper bound not to be below its lower one.
    const std::size_t threads = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
    // With 8 threads, 100 missing accounts give 100 / 32 = 3 slices of at most (100 + 2) / 3 = 34,
    // so 34, 34 and 32. Ten accounts give 0, raised to one slice. Rounding the size up keeps the
    // loop from making more slices than counted.
    const std::size_t slices = std::clamp<std::size_t>(missing.size() / kSmallestSlice, 1, threads);
    const std::size_t sliceSize = (missing.size() + slices - 1) / slices;
    std::vector<QCoro::Task<std::vector<const InternetAccountState*>>> running;
    for (std::size_t first = 0; first < missing.size(); first += sliceSize) {
        const auto from = missing.begin() + static_cast<std::ptrdiff_t>(first);
        const auto to =
            missing.begin() + static_cast<std::ptrdiff_t>(std::min(missing.size(), first + sliceSize));
        Missing slice(std::make_move_iterator(from), std::make_move_iterator(to));
        // A QCoro task starts when it is created, so the slices are all under way before the first
        // is awaited below.
        running.push_back(estimateSlice(cache, view.keepAlive, std::move(slice)));
    }
    std::vector<const InternetAccountState*> failed;
    for (auto& task : running) {
        auto sliceFailed = co_await std::move(task);
        failed.insert(failed.end(), sliceFailed.begin(), sliceFailed.end());
    }
    // Rated again here, where the failure can be reported.
    for (const auto* account : failed)
        cache->strengthOf(*account);
}

// Builds the tree from the root "0_0" down. Children keep the order of the input lists. A folder
// or account whose chain of parents does not reach the root is left out.
FolderTreeForBE computeFoldersAndAccounts(const std::vector<FolderState>& folders,
                                          const std::vector<InternetAccountState>& accounts,
                                          const AccountStrength& strength)
{
    ChildIndex index;
    for (const auto& folder : folders)
        index.folders[folder.parentID()].push_back(&folder);
    for (const auto& account : accounts)
        index.accounts[account.parentID()].push_back(&account);
    FolderTreeForBE tree;
    tree.folders.push_back(FolderForBE{"0_0", "", false, {}, {}});
    // The root counts as placed, so no folder can take its id again. A repeated id is skipped,
    // which also ends loops: with A under the root, B under A and a second A under B, that second
    // A is dropped.
    std::unordered_set<std::string> placed{"0_0"};
    // Depth first with a list of our own: a folder's children are placed, then the first child's
    // subtree is filled before the second's, so a folder met twice stays where it was met first.
    std::vector<std::size_t> toFill{0};
    while (!toFill.empty()) {
        const std::size_t at = toFill.back();
        toFill.pop_back();
        // The list grows below: the folder is reached by its place each time, never kept by reference.
        const std::string id = tree.folders[at].id;
        if (const auto found = index.folders.find(id); found != index.folders.end()) {
            for (const auto* child : found->second) {
                if (!placed.insert(child->id()).second) continue;
                // The size before the insertion is the place the child is about to take, so this
                // line must come before the push_back. It also gives each child a higher place
                // than its parent, which childrenMap relies on.
                tree.folders[at].folders.push_back(tree.folders.size());
                tree.folders.push_back(
                    FolderForBE{child->id(), child->name(), child->isSharedVault(), {}, {}});
            }
        }
        if (const auto found = index.accounts.find(id); found != index.accounts.end()) {
            for (const auto* account : found->second)
                tree.folders[at].accounts.push_back(accountFromState(*account, strength));
        }
        const auto& children = tree.folders[at].folders;
        // Added in reverse because the last entry is taken first: children at places 1 and 2 are
        // stored as 2, 1, and 1 is filled next.
        toFill.insert(toFill.end(), children.rbegin(), children.rend());
    }
    return tree;
}

// Vaults keep their given order within each of the two lists. At most the one matching `open` gets
// a tree; without `open`, none does.
VaultListContentForBrowserExtensions
VaultListContentForBrowserExtensions::compute(const std::vector<VaultPublicDescription>& vaults,
                                              const std::optional<UnlockedVaultView>& open,
                                              const AccountStrength& strength)
{
    VaultListContentForBrowserExtensions content;
    for (const auto& description : vaults) {
        VaultForBE vault;
        if (const auto* pro = std::get_if<ProVaultPublicDescription>(&description)) {
            vault.isPro = true;
            vault.id = pro->index();
            vault.bankName = pro->config().bankName();
            vault.userEmail = pro->email();
        } else {
            const auto& perso = std::get<PersoVaultPublicDescription>(description);
            vault.id = perso.index();
            vault.name = perso.name();
        }
        // The index alone is not enough: a pro vault and a personal one with the same number would
        // both be shown as open.
        if (open && open->index == vault.id && open->isPro == vault.isPro) {
            vault.isLocked = false;
            // Both lists of the view must be set here, since neither pointer is tested.
            vault.tree = computeFoldersAndAccounts(*open->folders, *open->internetAccounts, strength);
        }
        (vault.isPro ? content.proVaults : content.persoVaults).push_back(std::move(vault));
    }
    return content;
}

namespace {

// JSON text as the library writes it (UTF-8 kept, control characters escaped in lower-case hex).
class JsonTextWriter {
public:
    std::string text;

    void raw(std::string_view part) { text.append(part); }
    // The whole value is checked before its opening quote is written. A failure throws out of
    // toJsonText, so no partial text is returned.
    void string(std::string_view value)
    {
        checkUtf8(value);
        text.push_back('"');
        for (const char c : value) {
            switch (c) {
            case '"':
                text.append("\\\"");
                break;
            case '\\':
                text.append("\\\\");
                break;
            case '\b':
                text.append("\\b");
                break;
            case '\f':
                text.append("\\f");
                break;
            case '\n':
                text.append("\\n");
                break;
            case '\r':
                text.append("\\r");
                break;
            case '\t':
                text.append("\\t");
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static const char* const kHex = "0123456789abcdef";
                    text.append("\\u00");
                    text.push_back(kHex[(c >> 4) & 0xF]);
                    text.push_back(kHex[c & 0xF]);
                } else {
                    text.push_back(c);
                }
            }
        }
        text.push_back('"');
    }
    // The name is written without escaping or checking, so it must be a plain literal.
    void key(std::string_view name)
    {
        text.push_back('"');
        text.append(name);
        text.append("\":");
    }
    void boolean(bool value) { text.append(value ? "true" : "false"); }
    void number(std::int64_t value) { text.append(std::to_string(value)); }

private:
    // Reads each sequence's length from its first byte, then tests the bytes that follow. E2 82 AC
    // starts with the bits 1110, so its length is 3 and two continuation bytes are required; a
    // continuation byte in first position matches no case and gives 0.
    static void checkUtf8(std::string_view value)
    {
        std::size_t i = 0;
        while (i < value.size()) {
            const auto byte = static_cast<unsigned char>(value[i]);
            const std::size_t length = byte < 0x80           ? 1
                                       : (byte >> 5) == 0x6  ? 2
                                       : (byte >> 4) == 0xE  ? 3
                                       : (byte >> 3) == 0x1E ? 4
                                                             : 0;
            // The length is compared with what remains before the following bytes are read, so a
            // sequence cut off at the end throws instead of reading past the text.
            if (length == 0 || i + length > value.size()) throw std::invalid_argument("Text is not UTF-8");
            for (std::size_t k = 1; k < length; ++k)
                if ((static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80)
                    throw std::invalid_argument("Text is not UTF-8");
            i += length;
        }
    }
};

// Keys and order mirror AccountForBE::toMap.
void writeAccount(JsonTextWriter& out, const AccountForBE& account)
{
    out.raw("{\"type\":\"account\",");
    out.key("id");
    out.string(account.id);
    out.raw(",");
    out.key("name");
    out.string(account.name);
    out.raw(",");
    out.key("login");
    out.string(account.login);
    out.raw(",");
    out.key("redirectUrls");
    out.raw("[");
    for (std::size_t i = 0; i < account.redirectUrls.size(); ++i) {
        if (i > 0) out.raw(",");
        out.string(account.redirectUrls[i]);
    }
    out.raw("],");
    out.key("hasPassword");
    out.boolean(account.hasPassword);
    out.raw(",");
    out.key("pwdLength");
    out.number(static_cast<std::int64_t>(account.pwdLength));
    out.raw(",");
    out.key("passwordShield");
    out.string(strengthName(account.passwordShield));
    out.raw("}");
}

// A folder up to its children's opening bracket.
void writeFolderStart(JsonTextWriter& out, const FolderForBE& folder)
{
    out.raw("{\"type\":\"folder\",");
    out.key("id");
    out.string(folder.id);
    out.raw(",");
    out.key("name");
    out.string(folder.name);
    out.raw(",");
    out.key("isShared");
    out.boolean(folder.isShared);
    out.raw(",");
    out.key("children");
    // Left open on purpose: writeChildren closes both the array and the object once the folder's
    // content is written.
    out.raw("[");
}

// The root's children, with a list of the folders open, each with the place of its next child folder.
void writeChildren(JsonTextWriter& out, const FolderTreeForBE& tree)
{
    out.raw("[");
    if (tree.folders.empty()) {
        out.raw("]");
        return;
    }
    struct Open {
        std::size_t folder, next;
    };
    // The open folders are kept in this vector rather than in recursive calls, so deep nesting
    // does not use up the call stack. The root comes first, at place 0.
    std::vector<Open> open{{0, 0}};
    while (!open.empty()) {
        const FolderForBE& folder = tree.folders[open.back().folder];
        if (const std::size_t next = open.back().next; next < folder.folders.size()) {
            if (next > 0) out.raw(",");
            // Advanced before the child is pushed, because afterwards back() is the child's entry
            // and the parent would write the same child again.
            ++open.back().next;
            const std::size_t child = folder.folders[next];
            writeFolderStart(out, tree.folders[child]);
            open.push_back({child, 0});
            continue;
        }
        // Reached once all child folders are written, so folders come before accounts, as in
        // childrenMap. The first account needs a comma only if a folder came before it.
        for (std::size_t i = 0; i < folder.accounts.size(); ++i) {
            if (i > 0 || !folder.folders.empty()) out.raw(",");
            writeAccount(out, folder.accounts[i]);
        }
        open.pop_back();
        // Tested after the removal: nothing left means the root was closed, which has an array but
        // no object around it. A root holding folder A and account x gives [, A's start, A's
        // accounts, ]}, a comma, x and ].
        out.raw(open.empty() ? "]" : "]}");
    }
}

void writeVault(JsonTextWriter& out, const VaultForBE& vault)
{
    out.raw("{");
    out.key("id");
    out.number(vault.id);
    out.raw(",");
    if (vault.isPro) {
        out.key("bankName");
        out.string(vault.bankName);
        out.raw(",");
        out.key("userEmail");
        out.string(vault.userEmail);
    } else {
        out.key("name");
        out.string(vault.name);
    }
    out.raw(",");
    out.key("isLocked");
    out.boolean(vault.isLocked);
    out.raw(",");
    out.key("children");
    writeChildren(out, vault.tree);
    out.raw(",");
    out.key("ownedSharedVaultIds");
    out.raw("[");
    for (std::size_t i = 0; i < vault.ownedSharedVaultIds.size(); ++i) {
        if (i > 0) out.raw(",");
        out.string(vault.ownedSharedVaultIds[i]);
    }
    out.raw("]}");
}

} // namespace

// Gives the text of toMap's value without building that value, which matters for a large vault.
// Throws std::invalid_argument when a text is not UTF-8.
std::string VaultListContentForBrowserExtensions::toJsonText() const
{
    JsonTextWriter out;
    // Room for a list of up to 256 KiB without growing; a longer one makes the string reallocate.
    out.text.reserve(256 * 1024);
    const auto writeList = [&out](const std::vector<VaultForBE>& vaults) {
        out.raw("[");
        for (std::size_t i = 0; i < vaults.size(); ++i) {
            if (i > 0) out.raw(",");
            writeVault(out, vaults[i]);
        }
        out.raw("]");
    };
    out.raw("{");
    out.key("persoVaults");
    writeList(persoVaults);
    out.raw(",");
    out.key("proVaults");
    writeList(proVaults);
    out.raw("}");
    // The move is needed: a member of a local object is not moved implicitly on return, and the
    // whole text would be copied.
    return std::move(out.text);
}

Json VaultListContentForBrowserExtensions::toMap() const&
{
    return VaultListContentForBrowserExtensions(*this).toMap();
}

// Empties both lists of their vaults' contents, so this value is for a last use; the const version
// above works on a copy.
Json VaultListContentForBrowserExtensions::toMap() &&
{
    Json perso = Json::array();
    for (auto& vault : persoVaults)
        perso.push_back(std::move(vault).toMap());
    Json pro = Json::array();
    for (auto& vault : proVaults)
        pro.push_back(std::move(vault).toMap());
    Json map = Json::object();
    map["persoVaults"] = std::move(perso);
    map["proVaults"] = std::move(pro);
    return map;
}

} // namespace lockwren
