#include "core/model/credential_element_state.h"

#include "core/model/element_id.h"
#include "core/model/record_support.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

namespace {

template <typename T> T pick(const std::optional<T>& given, const T& current)
{
    return given ? *given : current;
}

// An optional field: a given value replaces it, nothing given keeps it (never clears).
inline std::optional<std::string> pickOptional(const std::optional<std::string>& given,
                                               const std::optional<std::string>& current)
{
    return given ? given : current;
}

} // namespace

// --- CredentialElementState ---

CredentialElementState::CredentialElementState(std::string id, std::string name, std::string parentID,
                                               bool isOneElementSharedVault)
    : id_(std::move(id)), name_(std::move(name)), parentID_(std::move(parentID)),
      isOneElementSharedVault_(isOneElementSharedVault)
{}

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

bool CredentialElementState::isShared() const
{
    return ElementIDX::isShared(id_);
}

bool CredentialElementState::operator==(const CredentialElementState& other) const
{
    return id_ == other.id_ && name_ == other.name_ && parentID_ == other.parentID_;
}

std::size_t CredentialElementState::hash() const
{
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

FolderState FolderState::fromDTO(const FolderDTO& folder)
{
    return FolderState(folder.id(), folder.name(), folder.parentID(), false, folder.isSharedVault());
}

FolderState FolderState::copyWith(const Changes& changes) const
{
    return FolderState(pick(changes.id, id()), pick(changes.name, name()), pick(changes.parentID, parentID()),
                       false, isSharedVault_);
}

// --- InternetAccountState ---

InternetAccountState::InternetAccountState(std::string id, std::string name, std::string parentID,
                                           bool isOneElementSharedVault, std::vector<std::string> urls,
                                           std::string login, std::string password,
                                           std::optional<std::string> note, std::optional<std::string> totp,
                                           std::optional<Strength> strength)
    : CredentialElementState(std::move(id), std::move(name), std::move(parentID), isOneElementSharedVault),
      urls_(std::move(urls)), login_(std::move(login)), password_(std::move(password)),
      note_(std::move(note)), totp_(std::move(totp)), strength_(strength)
{}

InternetAccountState InternetAccountState::fromDTO(const InternetAccountDTO& account,
                                                   bool isOneElementSharedVault)
{
    return InternetAccountState(account.id(), account.name(), account.parentID(), isOneElementSharedVault,
                                account.urls(), account.login(), account.password(), account.note(),
                                account.totp());
}

InternetAccountState InternetAccountState::copyWith(const Changes& changes) const&
{
    return InternetAccountState(
        pick(changes.id, id()), pick(changes.name, name()), pick(changes.parentID, parentID()),
        pick(changes.isOneElementSharedVault, isOneElementSharedVault()), pick(changes.urls, urls_),
        pick(changes.login, login_), pick(changes.password, password_), pickOptional(changes.note, note_),
        pickOptional(changes.totp, totp_), changes.strength ? changes.strength : strength_);
}

InternetAccountState InternetAccountState::copyWith(const Changes& changes) &&
{
    InternetAccountState changed(std::move(*this));
    changed.change(changes.id, changes.name, changes.parentID, changes.isOneElementSharedVault);
    if (changes.urls) changed.urls_ = *changes.urls;
    if (changes.login) changed.login_ = *changes.login;
    if (changes.password) changed.password_ = *changes.password;
    if (changes.note) changed.note_ = changes.note;
    if (changes.totp) changed.totp_ = changes.totp;
    if (changes.strength) changed.strength_ = changes.strength;
    return changed;
}

std::string InternetAccountState::toString() const
{
    return "InternetAccountState(id: " + id() + ", parentID: " + parentID() + ", name: " + name() +
           ", urls: " + rs::textList(urls_) + ", login: " + login_ + ", password: " + rs::hiddenText() +
           ", note: " + rs::hiddenOptionalText(note_) + ", totp: " + rs::hiddenOptionalText(totp_) +
           ", isOneElementSharedVault: " + rs::boolText(isOneElementSharedVault()) + ")";
}

// --- SecureCodeState ---

SecureCodeState::SecureCodeState(std::string id, std::string name, std::string parentID,
                                 bool isOneElementSharedVault, std::string code,
                                 std::optional<std::string> note)
    : CredentialElementState(std::move(id), std::move(name), std::move(parentID), isOneElementSharedVault),
      code_(std::move(code)), note_(std::move(note))
{}

SecureCodeState SecureCodeState::fromDTO(const SecureCodeDTO& code, bool isOneElementSharedVault)
{
    return SecureCodeState(code.id(), code.name(), code.parentID(), isOneElementSharedVault, code.code(),
                           code.note());
}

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
    if (changes.note) changed.note_ = changes.note;
    return changed;
}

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

ConnectorAccountState ConnectorAccountState::fromDTO(const ConnectorAccountDTO& account,
                                                     bool isOneElementSharedVault)
{
    return ConnectorAccountState(account.id(), account.name(), account.parentID(), isOneElementSharedVault,
                                 account.url(), account.login(), account.password(), account.note(),
                                 account.accountData());
}

ConnectorAccountState ConnectorAccountState::copyWith(const Changes& changes) const
{
    return ConnectorAccountState(
        pick(changes.id, id()), pick(changes.name, name()), pick(changes.parentID, parentID()),
        pick(changes.isOneElementSharedVault, isOneElementSharedVault()), url_, login_, password_,
        pickOptional(changes.note, note_), pick(changes.accountData, accountData_));
}

} // namespace lockwren
