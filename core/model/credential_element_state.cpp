/*
 * Holds the in-memory states of folders, internet accounts, secure codes and connector accounts on
 * top of one common base. A state is built from its DTO by fromDTO and altered through copyWith,
 * where a value that is not given keeps the current one. Internet accounts keep their texts behind
 * shared pointers to constant data, so a changed copy shares the texts it did not change. Called
 * on a temporary, copyWith of internet accounts and secure codes moves the object and changes it
 * in place instead of copying it.
 */
#include "core/model/credential_element_state.h"

#include "core/model/element_id.h"
#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {

// Given means present, not filled: a present empty text replaces "Mail" with "", while nullopt
// keeps "Mail".
template <typename T> T pick(const std::optional<T>& given, const T& current)
{
    return given ? *given : current;
}

// An optional field: a given value replaces it, nothing given keeps it (never clears).
inline std::optional<std::string> pickOptional(const std::optional<std::string>& given,
                                               const std::optional<std::string>& current)
{
    // With a single level of optional, nullopt can only mean "keep". The nearest to clearing is a
    // present empty text, which leaves a note that exists but is empty.
    return given ? given : current;
}

} // namespace

// --- CredentialElementState ---

CredentialElementState::CredentialElementState(std::string id, std::string name, std::string parentID,
                                               bool isOneElementSharedVault)
    : id_(std::move(id)), name_(std::move(name)), parentID_(std::move(parentID)),
      isOneElementSharedVault_(isOneElementSharedVault)
{}

// The in-place counterpart of pick. The copyWith versions for temporaries call it on their own
// local object, so no state that others can see changes.
void CredentialElementState::change(const std::optional<std::string>& id,
                                    const std::optional<std::string>& name,
                                    const std::optional<std::string>& parentID,
                                    std::optional<bool> isOneElementSharedVault)
{
    if (id) id_ = *id;
    if (name) name_ = *name;
    if (parentID) parentID_ = *parentID;
    if (isOneElementSharedVault) isOneElementSharedVault_ = *isOneElementSharedVault;
}

// Worked out from the id on each call and not stored, so a change of id can change the answer.
bool CredentialElementState::isShared() const
{
    return ElementIDX::isShared(id_);
}

// isOneElementSharedVault_ takes no part: two states that differ only in it are equal here.
bool CredentialElementState::operator==(const CredentialElementState& other) const
{
    return id_ == other.id_ && name_ == other.name_ && parentID_ == other.parentID_;
}

std::size_t CredentialElementState::hash() const
{
    // isShared() depends on the id alone, so including it cannot make equal states hash apart. XOR
    // ignores order, so swapping name and parentID gives the same hash, and operator== tells such
    // states apart.
    return rs::hashText(id_) ^ rs::hashText(name_) ^ rs::hashText(parentID_) ^ std::hash<bool>{}(isShared());
}

std::string CredentialElementState::toString() const
{
    return "CredentialElement{name: " + name_ + ", id: " + id_ + ", parentID: " + parentID_ +
           ", isShared: " + rs::boolText(isShared()) + "}";
}

std::ostream& operator<<(std::ostream& out, const CredentialElementState& state)
{
    return out << state.toString();
}

// --- FolderState ---

FolderState::FolderState(std::string id, std::string name, std::string parentID, bool isOneElementSharedVault,
                         bool isSharedVault)
    : CredentialElementState(std::move(id), std::move(name), std::move(parentID), isOneElementSharedVault),
      isSharedVault_(isSharedVault)
{}

// A folder is never marked as a one-element shared vault: the flag is fixed to false here and
// again in copyWith.
FolderState FolderState::fromDTO(const FolderDTO& folder)
{
    return FolderState(folder.id(), folder.name(), folder.parentID(), false, folder.isSharedVault());
}

FolderState FolderState::copyWith(const Changes& changes) const
{
    // isSharedVault_ is carried over from the current folder, whatever the changes hold.
    return FolderState(pick(changes.id, id()), pick(changes.name, name()), pick(changes.parentID, parentID()),
                       false, isSharedVault_);
}

// --- InternetAccountState ---

namespace {

// What a text without a pointer reads as.
template <typename T> const T& sharedOrEmpty(const std::shared_ptr<const T>& text)
{
    // One static value for each T, so the returned reference stays valid after the call. A null
    // pointer, such as a moved-from shared_ptr, thus reads as an empty text, list or optional.
    static const T empty{};
    return text ? *text : empty;
}

// The text is constant once stored, which is what lets several states share it: a change makes a
// new text and never edits the old one.
template <typename T> std::shared_ptr<const T> sharedText(T text)
{
    return std::make_shared<const T>(std::move(text));
}

// Texts given by value, in one block that each pointer shares.
InternetAccountState::Texts textsInOneBlock(std::vector<std::string> urls, std::string login,
                                            std::string password, std::optional<std::string> note,
                                            std::optional<std::string> totp)
{
    // Groups the five values so that a new account needs one shared allocation for them instead of
    // five.
    struct Block {
        std::vector<std::string> urls;
        std::string login;
        std::string password;
        std::optional<std::string> note;
        std::optional<std::string> totp;
    };
    const auto block = std::make_shared<const Block>(
        Block{std::move(urls), std::move(login), std::move(password), std::move(note), std::move(totp)});
    // Each pointer uses shared_ptr's aliasing form: it points at one field but counts as an owner
    // of the whole block. The block is therefore freed only when the last pointer to any of its
    // fields goes. After a copyWith that changes just the login, the copy has a new login text
    // while its other four pointers still hold the old block.
    return {.urls = {block, &block->urls},
            .login = {block, &block->login},
            .password = {block, &block->password},
            .note = {block, &block->note},
            .totp = {block, &block->totp}};
}

// A given text replaces the pointer; nothing given keeps it, shared.
template <typename T>
std::shared_ptr<const T> pickShared(const std::optional<T>& given, const std::shared_ptr<const T>& current)
{
    // Only a changed text is copied into new memory; an unchanged one costs a raised reference
    // count.
    return given ? sharedText(*given) : current;
}

// The same for an optional text, which a given value replaces and nothing given keeps (never clears).
std::shared_ptr<const std::optional<std::string>>
pickSharedOptional(const std::optional<std::string>& given,
                   const std::shared_ptr<const std::optional<std::string>>& current)
{
    // Passes the optional itself and not its content, because the pointer's target type is the
    // optional.
    return given ? sharedText(given) : current;
}

} // namespace

// For texts given by value: packs them into one block and delegates to the constructor below.
InternetAccountState::InternetAccountState(std::string id, std::string name, std::string parentID,
                                           bool isOneElementSharedVault, std::vector<std::string> urls,
                                           std::string login, std::string password,
                                           std::optional<std::string> note, std::optional<std::string> totp,
                                           std::optional<Strength> strength)
    : InternetAccountState(std::move(id), std::move(name), std::move(parentID), isOneElementSharedVault,
                           textsInOneBlock(std::move(urls), std::move(login), std::move(password),
                                           std::move(note), std::move(totp)),
                           strength)
{}

// Takes ready pointers, which is how copyWith passes on unchanged texts without copying them. Null
// pointers are accepted and read as empty through the getters.
InternetAccountState::InternetAccountState(std::string id, std::string name, std::string parentID,
                                           bool isOneElementSharedVault, Texts texts,
                                           std::optional<Strength> strength)
    : CredentialElementState(std::move(id), std::move(name), std::move(parentID), isOneElementSharedVault),
      texts_(std::move(texts)), strength_(strength)
{}

// Like the four getters below, returns a reference into shared data, valid as long as some state
// still holds that text.
const std::vector<std::string>& InternetAccountState::urls() const
{
    return sharedOrEmpty(texts_.urls);
}

const std::string& InternetAccountState::login() const
{
    return sharedOrEmpty(texts_.login);
}

const std::string& InternetAccountState::password() const
{
    return sharedOrEmpty(texts_.password);
}

const std::optional<std::string>& InternetAccountState::note() const
{
    return sharedOrEmpty(texts_.note);
}

const std::optional<std::string>& InternetAccountState::totp() const
{
    return sharedOrEmpty(texts_.totp);
}

InternetAccountState InternetAccountState::fromDTO(const InternetAccountDTO& account,
                                                   bool isOneElementSharedVault)
{
    return InternetAccountState(account.id(), account.name(), account.parentID(), isOneElementSharedVault,
                                account.urls(), account.login(), account.password(), account.note(),
                                account.totp());
}

// Leaves this object untouched. The id, name and parentID are copied in full, while the five
// larger texts are shared unless a change replaces them.
InternetAccountState InternetAccountState::copyWith(const Changes& changes) const&
{
    return InternetAccountState(pick(changes.id, id()), pick(changes.name, name()),
                                pick(changes.parentID, parentID()),
                                pick(changes.isOneElementSharedVault, isOneElementSharedVault()),
                                Texts{.urls = pickShared(changes.urls, texts_.urls),
                                      .login = pickShared(changes.login, texts_.login),
                                      .password = pickShared(changes.password, texts_.password),
                                      .note = pickSharedOptional(changes.note, texts_.note),
                                      .totp = pickSharedOptional(changes.totp, texts_.totp)},
                                changes.strength ? changes.strength : strength_);
}

// For temporaries: reuses the object's own strings and pointers, which spares the copies that the
// const version makes.
InternetAccountState InternetAccountState::copyWith(const Changes& changes) &&
{
    InternetAccountState changed(std::move(*this));
    changed.change(changes.id, changes.name, changes.parentID, changes.isOneElementSharedVault);
    // The values to keep now live in `changed`, since this object's own texts_ was moved out
    // above. Each pick returns a new pointer before the assignment, so a member can be both the
    // fallback and the target.
    Texts& texts = changed.texts_;
    texts.urls = pickShared(changes.urls, texts.urls);
    texts.login = pickShared(changes.login, texts.login);
    texts.password = pickShared(changes.password, texts.password);
    texts.note = pickSharedOptional(changes.note, texts.note);
    texts.totp = pickSharedOptional(changes.totp, texts.totp);
    // Can be replaced but not cleared, and a new password alone leaves it as it is: a caller that
    // wants a new strength has to give it in the same changes.
    if (changes.strength) changed.strength_ = changes.strength;
    return changed;
}

// The password, note and totp go through the hiding helpers; urls and login are printed. The
// strength does not appear.
std::string InternetAccountState::toString() const
{
    return "InternetAccountState(id: " + id() + ", parentID: " + parentID() + ", name: " + name() +
           ", urls: " + rs::textList(urls()) + ", login: " + login() + ", password: " + rs::hiddenText() +
           ", note: " + rs::hiddenOptionalText(note()) + ", totp: " + rs::hiddenOptionalText(totp()) +
           ", isOneElementSharedVault: " + rs::boolText(isOneElementSharedVault()) + ")";
}

// --- SecureCodeState ---

SecureCodeState::SecureCodeState(std::string id, std::string name, std::string parentID,
                                 bool isOneElementSharedVault, std::string code,
                                 std::optional<std::string> note)
    : CredentialElementState(std::move(id), std::move(name), std::move(parentID), isOneElementSharedVault),
      code_(std::move(code)), note_(std::move(note))
{}

// The flag comes from the caller and not from the DTO; the rest is copied from the record.
SecureCodeState SecureCodeState::fromDTO(const SecureCodeDTO& code, bool isOneElementSharedVault)
{
    return SecureCodeState(code.id(), code.name(), code.parentID(), isOneElementSharedVault, code.code(),
                           code.note());
}

// The code and note are held by value, unlike an internet account's texts, so each copy gets its
// own.
SecureCodeState SecureCodeState::copyWith(const Changes& changes) const&
{
    return SecureCodeState(pick(changes.id, id()), pick(changes.name, name()),
                           pick(changes.parentID, parentID()),
                           pick(changes.isOneElementSharedVault, isOneElementSharedVault()),
                           pick(changes.code, code_), pickOptional(changes.note, note_));
}

SecureCodeState SecureCodeState::copyWith(const Changes& changes) &&
{
    SecureCodeState changed(std::move(*this));
    changed.change(changes.id, changes.name, changes.parentID, changes.isOneElementSharedVault);
    if (changes.code) changed.code_ = *changes.code;
    // Assigned only when given; a plain assignment would erase the current note whenever the
    // changes leave it out.
    if (changes.note) changed.note_ = changes.note;
    return changed;
}

// Hides the code and note and leaves the name out.
std::string SecureCodeState::toString() const
{
    return "SecureCodeState(code: " + rs::hiddenText() + ", note: " + rs::hiddenOptionalText(note_) +
           ", isOneElementSharedVault: " + rs::boolText(isOneElementSharedVault()) +
           ", parentID: " + parentID() + ", id: " + id() + ")";
}

// --- ConnectorAccountState ---

ConnectorAccountState::ConnectorAccountState(std::string id, std::string name, std::string parentID,
                                             bool isOneElementSharedVault, std::string url, std::string login,
                                             std::string password, std::optional<std::string> note,
                                             std::vector<Json> accountData)
    : CredentialElementState(std::move(id), std::move(name), std::move(parentID), isOneElementSharedVault),
      url_(std::move(url)), login_(std::move(login)), password_(std::move(password)), note_(std::move(note)),
      accountData_(std::move(accountData))
{}

ConnectorAccountState::ConnectorAccountState(const ConnectorAccountState&) = default;
ConnectorAccountState::ConnectorAccountState(ConnectorAccountState&&) noexcept = default;
ConnectorAccountState& ConnectorAccountState::operator=(const ConnectorAccountState&) = default;
ConnectorAccountState& ConnectorAccountState::operator=(ConnectorAccountState&&) noexcept = default;
ConnectorAccountState::~ConnectorAccountState() = default;

// Copies the partner data along with the texts, so the state does not depend on the DTO's
// lifetime.
ConnectorAccountState ConnectorAccountState::fromDTO(const ConnectorAccountDTO& account,
                                                     bool isOneElementSharedVault)
{
    return ConnectorAccountState(account.id(), account.name(), account.parentID(), isOneElementSharedVault,
                                 account.url(), account.login(), account.password(), account.note(),
                                 account.accountData());
}

// The url, login and password are carried over from the current state; of the fields added to the
// base, only the note and accountData can change. A given accountData replaces the whole list
// without merging, so an empty list clears it, whereas the note cannot be cleared.
ConnectorAccountState ConnectorAccountState::copyWith(const Changes& changes) const
{
    return ConnectorAccountState(
        pick(changes.id, id()), pick(changes.name, name()), pick(changes.parentID, parentID()),
        pick(changes.isOneElementSharedVault, isOneElementSharedVault()), url_, login_, password_,
        pickOptional(changes.note, note_), pick(changes.accountData, accountData_));
}

} // namespace lockwren
