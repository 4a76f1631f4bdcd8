/*
 * Answers the requests of browser extensions: a JSON object naming its request comes in, and a
 * JSON object, or its text, goes out. The object entry point dispatches on the name and turns an
 * exception into "contract_error"; the text entry point serves the vault list itself and passes
 * other requests on to the first. Lock and unlock requests travel as events to the interface and
 * wait for its signal, while others read or change an unlocked vault through the context. List
 * requests share a VaultListTexts, which holds one written text with the content it came from, and
 * the signal of a writing in progress. The context is held by reference across waits, so it must
 * outlive each request.
 */
#include "core/features/browser_extension_channel/browser_extension_requests.h"

#include "core/cryptography/lockwren_password_generator.h"
#include "core/cryptography/secret_bytes.h"
#include "core/utils/unsafe_uri.h"
#include "platform/runtime/worker.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

namespace lockwren {

namespace {

// A failure of a known request: always answered "contract_error", never with its text.
class ContractError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Missing and wrongly typed members are refused alike, and 3.0 is refused too, since it parses as
// a floating-point number. An unsigned value above the signed 64-bit range still counts as an
// integer here and comes out negative: 18446744073709551615 gives -1. A caller must therefore
// check the range, as vaultIdMember does.
std::int64_t intMember(const Json& request, const char* key)
{
    const auto found = request.find(key);
    if (found == request.end() || !found->is_number_integer()) throw ContractError(std::string("Bad ") + key);
    return found->get<std::int64_t>();
}

// Vault indexes are ints: a wider id names no vault (narrowed, it would name the vault of its low bits).
std::int64_t vaultIdMember(const Json& request)
{
    const auto vaultId = intMember(request, "vaultId");
    // For example 4294967297 (2^32 + 1), cut to 32 bits, would be vault 1.
    if (vaultId < 0 || vaultId > std::numeric_limits<int>::max())
        throw ContractError("No vault with id " + std::to_string(vaultId));
    return vaultId;
}

// Empty text passes: only a missing member or another JSON type is refused.
std::string textMember(const Json& request, const char* key)
{
    const auto found = request.find(key);
    if (found == request.end() || !found->is_string()) throw ContractError(std::string("Bad ") + key);
    return found->get<std::string>();
}

// Text or null (absent counts as null).
std::optional<std::string> optionalTextMember(const Json& request, const char* key)
{
    const auto found = request.find(key);
    if (found == request.end() || found->is_null()) return std::nullopt;
    // A wrong type is an error rather than an absent value, so a request carrying a number as its
    // login changes nothing.
    if (!found->is_string()) throw ContractError(std::string("Bad ") + key);
    return found->get<std::string>();
}

Json errorAnswer(const char* word)
{
    Json answer = Json::object();
    answer["error"] = word;
    return answer;
}

UnlockedVaultView requireVault(const BrowserExtensionVaults& vaults, std::int64_t vaultId)
{
    auto view = vaults.findUnlockedVault(vaultId);
    if (!view) throw ContractError("No vault with id " + std::to_string(vaultId));
    return *view;
}

// The result points into the list held by `view`, so the caller must keep the view as long as it
// uses the account. Passing a temporary view would leave the reference dangling.
const InternetAccountState& requireAccount(const UnlockedVaultView& view, const std::string& accountId)
{
    for (const auto& account : *view.internetAccounts)
        if (account.id() == accountId) return account;
    throw ContractError("No account with id " + accountId + " in vault " + std::to_string(view.index));
}

// Waits without a time limit: the answer comes only when the signal is completed or failed.
// `refresh` is called in both cases, and before the exception on failure.
QCoro::Task<Json> lockOrUnlock(BrowserExtensionEvent event, std::function<void()> refresh,
                               BrowserExtensionEventStream& events)
{
    // Taken before the event is moved into the stream, which leaves the event's own pointer empty.
    const auto signal = event.unlockCompleter;
    events.add(std::move(event));
    try {
        co_await signal->wait();
    } catch (...) {
        refresh();
        throw ContractError("The vault could not be locked or unlocked");
    }
    refresh();
    co_return Json::object();
}

// Builds the list on the calling thread, unlike vaultListText. It is reached through
// handleBrowserExtensionMessages called directly, because the text entry point answers this
// request itself.
VaultListContentForBrowserExtensions vaultListContent(BrowserExtensionRequestContext& context)
{
    const auto strengths = context.strengths;
    const AccountStrength strength = [strengths](const InternetAccountState& account) {
        return strengths ? strengths->strengthOf(account) : Strength::unknown;
    };
    return VaultListContentForBrowserExtensions::compute(context.vaults.vaultList(),
                                                         context.vaults.vaultToList(), strength);
}

// The list's JSON text; nullopt when a strength of the open vault is not known yet and `allKnown`
// is asked (otherwise such a strength is written "unknown").
std::optional<std::string> writeWithKnownStrengths(const std::vector<VaultPublicDescription>& vaults,
                                                   const std::optional<UnlockedVaultView>& open,
                                                   const std::shared_ptr<StrengthCache>& strengths,
                                                   bool allKnown)
{
    bool complete = true;
    const AccountStrength strength = [&](const InternetAccountState& account) {
        // Without a cache each strength counts as known to be "unknown". The list is then complete
        // at the first attempt, and nothing waits for estimates that could not be stored.
        const auto known = strengths ? strengths->known(account) : std::optional<Strength>(Strength::unknown);
        complete = complete && known.has_value();
        return known.value_or(Strength::unknown);
    };
    const auto content = VaultListContentForBrowserExtensions::compute(vaults, open, strength);
    // `complete` is settled only once compute() has asked for the strengths, so this check has to
    // follow it.
    if (allKnown && !complete) return std::nullopt;
    return content.toJsonText();
}

// Expects "request" to be present and a string, which handleBrowserExtensionMessages checks first.
// Failures leave as exceptions and become "contract_error" there. Members are read before the
// vault is looked up, so a malformed request is refused before it touches a vault.
QCoro::Task<Json> serve(Json request, std::function<void()> refresh, BrowserExtensionRequestContext& context)
{
    const std::string name = request["request"].get<std::string>();
    Json answer = Json::object();
    if (name == "unlockVault" || name == "lockVault") {
        const auto vaultId = vaultIdMember(request);
        auto event = name == "unlockVault" ? BrowserExtensionEvent::unlockVaultRequest(vaultId)
                                           : BrowserExtensionEvent::lockVaultRequest(vaultId);
        auto wait = lockOrUnlock(std::move(event), std::move(refresh), context.events);
        answer = co_await std::move(wait);
    } else if (name == "getVaultListContent") {
        answer = vaultListContent(context).toMap();
    } else if (name == "getAccountCredentials") {
        const auto vaultId = vaultIdMember(request);
        const auto accountId = textMember(request, "accountId");
        const auto view = requireVault(context.vaults, vaultId);
        const auto& account = requireAccount(view, accountId);
        answer["login"] = account.login();
        answer["password"] = account.password();
    } else if (name == "copyPassword") {
        const auto vaultId = vaultIdMember(request);
        const auto accountId = textMember(request, "accountId");
        const auto view = requireVault(context.vaults, vaultId);
        std::string password = requireAccount(view, accountId).password();
        // The password is handed to `copySensitive` only; the browser gets an empty object, not
        // the password.
        auto copy = context.copySensitive(std::move(password));
        co_await std::move(copy);
    } else if (name == "getHttpBasicAuthenticatedUrl") {
        const auto vaultId = vaultIdMember(request);
        const auto accountId = textMember(request, "accountId");
        const auto url = textMember(request, "url");
        const auto view = requireVault(context.vaults, vaultId);
        const auto& account = requireAccount(view, accountId);
        answer["authenticatedUrl"] =
            buildHttpBasicUrlString(QString::fromStdString(url), QString::fromStdString(account.login()),
                                    QString::fromStdString(account.password()))
                .toStdString();
    } else if (name == "generateStrongPassword") {
        answer["generatedPassword"] = LockWrenPasswordGenerator::generateRandomPassword(18);
    } else if (name == "createAccountInVault") {
        const auto vaultId = vaultIdMember(request);
        const auto url = textMember(request, "url");
        auto login = optionalTextMember(request, "login");
        auto password = optionalTextMember(request, "password");
        // A vault that is locked or unknown changes nothing and is refused: the browser must not
        // believe that its account was kept.
        const auto view = requireVault(context.vaults, vaultId);
        // Throws for an address that is not a web address, before anything is created. An absent
        // or null login or password is stored as empty text.
        auto account = accountForAddress(url, login.value_or(""), password.value_or(""));
        auto create = context.vaults.createInternetAccount(view, std::move(account));
        co_await std::move(create);
        answer["success"] = true;
    } else if (name == "updateAccountInVault") {
        const auto vaultId = vaultIdMember(request);
        const auto accountId = textMember(request, "accountId");
        auto newLogin = optionalTextMember(request, "newLogin");
        auto newPassword = optionalTextMember(request, "newPassword");
        const auto view = requireVault(context.vaults, vaultId);
        // Called for its exception alone: an unknown account is refused before ownership is asked
        // about.
        requireAccount(view, accountId);
        // A shared account changes for every recipient: only its owner or manager changes it.
        if (!context.vaults.amIOwner(view, accountId))
            throw ContractError("The account's shared vault is not the user's to change");
        // Absent, null and empty all mean "leave as it is", so this request cannot clear a login
        // or password. When neither is given, nothing is edited and the answer is still a success.
        if (newLogin && !newLogin->empty()) {
            auto edit = context.vaults.editInternetAccountLogin(view, accountId, std::move(*newLogin));
            co_await std::move(edit);
        }
        if (newPassword && !newPassword->empty()) {
            auto edit = context.vaults.editInternetAccountPassword(view, accountId, std::move(*newPassword));
            co_await std::move(edit);
        }
        answer["success"] = true;
    } else {
        answer = errorAnswer("unknwown_request");
    }
    co_return answer;
}

} // namespace

// Built on workers (the list of a large vault takes long to write, and a cold vault's strengths
// longer to estimate): the event loop keeps serving meanwhile. The view keeps the vault's lists
// alive, and they never change once published.
QCoro::Task<std::shared_ptr<const std::string>> vaultListText(std::vector<VaultPublicDescription> vaults,
                                                              std::optional<UnlockedVaultView> open,
                                                              std::shared_ptr<StrengthCache> strengths,
                                                              std::shared_ptr<VaultListTexts> texts)
{
    if (texts) {
        if (auto known = texts->find(vaults, open)) co_return known;
        // Another request is already writing a list: waiting for it may spare writing the same
        // text twice. The second look can still find nothing, as when that list was of other
        // content or was not kept, and then this request writes its own.
        if (const auto writing = texts->writing()) {
            co_await writing->wait();
            if (auto known = texts->find(vaults, open)) co_return known;
        }
    }
    // Whatever happens below, the lists waiting for this one are woken.
    struct Writing {
        // Must stay declared before `signal`, whose initialiser reads it.
        std::shared_ptr<VaultListTexts> texts;
        std::shared_ptr<CompletionSignal> signal = texts ? texts->startWriting() : nullptr;
        // Runs on return as well as on an exception. On return it comes after keep(), so the woken
        // requests already find the kept text.
        ~Writing()
        {
            if (texts) texts->finishWriting(signal);
        }
    } writing{texts};
    // Read before the workers start. If it is 4 here and clear() runs meanwhile, the number
    // becomes 5 and keep() ignores the text written for 4.
    const std::uint64_t generation = texts ? texts->generation() : 0;
    // The workers read this constant copy, and `vaults` and `open` are moved from after this
    // point. `texts` is not captured by the worker functions, so it is touched only outside them.
    const auto shared = std::make_shared<
        const std::pair<std::vector<VaultPublicDescription>, std::optional<UnlockedVaultView>>>(
        std::move(vaults), std::move(open));
    const auto write = [shared, strengths] {
        return writeWithKnownStrengths(shared->first, shared->second, strengths, true);
    };
    auto writingText = runOnWorker(write);
    std::optional<std::string> text = co_await std::move(writingText);
    // No text means a strength was asked for and not known, which takes an open vault; that is why
    // `shared->second` is dereferenced below without a check.
    if (!text) {
        // A cold vault: its strengths are estimated on several workers, then the list is written.
        auto fill = StrengthCache::fillOnWorkers(strengths, *shared->second);
        co_await std::move(fill);
        auto again = runOnWorker(write);
        text = co_await std::move(again);
    }
    if (!text) {
        // A strength still unknown is written "unknown", and such a list is not kept.
        const auto writeAny = [shared, strengths] {
            return writeWithKnownStrengths(shared->first, shared->second, strengths, false);
        };
        auto any = runOnWorker(writeAny);
        text = co_await std::move(any);
        co_return sharedWipedText(std::move(*text));
    }
    // Kept only when every strength was known: the same content then always gives the same text.
    auto written = sharedWipedText(std::move(*text));
    // A list without an open vault is not kept, and find() never returns one.
    if (texts && shared->second) texts->keep(shared->first, *shared->second, written, generation);
    co_return written;
}

bool VaultListTexts::writtenFrom(const std::vector<VaultPublicDescription>& vaults,
                                 const UnlockedVaultView& open) const
{
    const auto content = content_.lock();
    // Content is recognised by identity, not by comparing accounts. Locking the weak pointer first
    // matters: once the old content is gone the lock gives null, so new content at the same memory
    // address is not mistaken for it.
    return content && content == open.keepAlive && open_.index == open.index && open_.isPro == open.isPro &&
           open_.folders == open.folders && open_.internetAccounts == open.internetAccounts &&
           vaults_ == vaults;
}

std::shared_ptr<const std::string> VaultListTexts::find(const std::vector<VaultPublicDescription>& vaults,
                                                        const std::optional<UnlockedVaultView>& open) const
{
    if (!text_ || !open || !open->keepAlive || !writtenFrom(vaults, *open)) return nullptr;
    return text_;
}

// Replaces the text held before, so one list is kept at a time. A view without `keepAlive` is
// ignored, having nothing by which its content could be recognised later.
void VaultListTexts::keep(const std::vector<VaultPublicDescription>& vaults, const UnlockedVaultView& open,
                          std::shared_ptr<const std::string> text, std::uint64_t generation)
{
    if (!open.keepAlive || generation != generation_) return;
    vaults_ = vaults;
    content_ = open.keepAlive;
    // The copy is stored without its `keepAlive`, so that keeping a text does not hold the vault's
    // content in memory.
    open_ = UnlockedVaultView{open.index, open.isPro, nullptr, open.folders, open.internetAccounts};
    text_ = std::move(text);
}

void VaultListTexts::clear()
{
    // Makes keep() refuse a text whose writing began before this call.
    ++generation_;
    text_.reset();
    vaults_.clear();
    content_.reset();
    open_ = {};
    // The list being written is of a content no longer published: nobody waits for it any more.
    writing_.reset();
}

// Replaces the signal of an earlier writing, if there is one. That writer holds its own reference
// and still wakes its waiters through finishWriting.
std::shared_ptr<CompletionSignal> VaultListTexts::startWriting()
{
    writing_ = CompletionSignal::make();
    return writing_;
}

void VaultListTexts::finishWriting(const std::shared_ptr<CompletionSignal>& signal)
{
    if (!signal) return;
    // Writer A may end after clear() and after writer B has started. The signals then differ, so
    // B's stays in place while A's waiters are woken.
    if (writing_ == signal) writing_.reset();
    signal->complete();
}

// Reduces the address to its origin: scheme https, host example.org, port 8443 and path /login
// give the host example.org and an origin of scheme, host and port, without the path. Other
// schemes, such as file, and addresses without a host are refused.
NewInternetAccount accountForAddress(const std::string& url, std::string login, std::string password)
{
    const QUrl address = parseUnsafeUri(QString::fromStdString(url));
    const QString scheme = address.scheme().toLower();
    if ((scheme != "http" && scheme != "https") || address.host().isEmpty())
        throw ContractError("The address has no web origin");
    // The host in its ASCII form, as the browser sends it: decoded, Qt turns an international
    // domain into Unicode for some top-level domains and not for others.
    const QString host = address.host(QUrl::EncodeUnicode);
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(host);
    // QUrl gives -1 when the address names no port; the origin then has none either.
    if (address.port() != -1) origin.setPort(address.port());
    return NewInternetAccount{host.toStdString(),
                              {origin.toString(QUrl::EncodeUnicode).toStdString()},
                              std::move(login),
                              std::move(password)};
}

QCoro::Task<Json> handleBrowserExtensionMessages(Json request, std::function<void()> refresh,
                                                 BrowserExtensionRequestContext& context)
{
    const auto name = request.find("request");
    // A request that is not a JSON object, such as an array, also ends here, because find() on it
    // returns end().
    if (name == request.end()) co_return errorAnswer("missing_request");
    if (!name->is_string()) co_return errorAnswer("unknwown_request");
    try {
        auto handle = serve(std::move(request), std::move(refresh), context);
        Json answer = co_await std::move(handle);
        // Each exception is caught below, not just ContractError, so failures of the vault calls
        // get the same answer and their text does not reach the browser.
        co_return answer;
    } catch (...) {
        co_return errorAnswer("contract_error");
    }
}

QCoro::Task<std::shared_ptr<const std::string>>
handleBrowserExtensionMessagesAsText(Json request, std::function<void()> refresh,
                                     BrowserExtensionRequestContext& context)
{
    const auto name = request.find("request");
    // The list skips serve() so that its kept text can be handed out again without building and
    // writing the JSON anew. `refresh` is not called on this path.
    if (name != request.end() && name->is_string() && name->get<std::string>() == "getVaultListContent") {
        try {
            auto vaults = context.vaults.vaultList();
            auto open = context.vaults.vaultToList();
            auto write =
                vaultListText(std::move(vaults), std::move(open), context.strengths, context.listTexts);
            auto text = co_await std::move(write);
            co_return text;
        } catch (...) {
        }
        // Reached only after an exception above, since success has already returned.
        co_return sharedWipedText(errorAnswer("contract_error").dump());
    }
    auto handle = handleBrowserExtensionMessages(std::move(request), std::move(refresh), context);
    const Json answer = co_await std::move(handle);
    co_return sharedWipedText(answer.dump());
}

} // namespace lockwren
