#pragma once

#include "core/model/connector_account_dto.h"
#include "core/model/folder_dto.h"
#include "core/model/internet_account_dto.h"
#include "core/model/secure_code_dto.h"
#include "core/model/strength.h"
#include "core/utils/json_value.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// What the vault engines hand to the screens for an element that lives in a folder. Immutable; a
// changed element is a new state.
//
// Equality is the same for every kind and compares only `id`, `name` and `parentID`: an account whose
// password changed equals its former state, and states of two kinds with the same identifier, name and
// parent are equal. Selections and lists of the screens rely on that.
class CredentialElementState {
public:
    virtual ~CredentialElementState() = default;

    // Prefixed ("<shared vault>/<inner id>") when the element lives in a shared vault.
    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::string& parentID() const { return parentID_; }
    // The element is the only element of a shared vault that shares it alone; it is shown directly in
    // the folder that holds that shared vault.
    bool isOneElementSharedVault() const { return isOneElementSharedVault_; }
    // True when the identifier contains "/".
    bool isShared() const;

    bool operator==(const CredentialElementState& other) const;
    std::size_t hash() const;
    // Diagnostics only; secrets show only whether they are set.
    virtual std::string toString() const;

protected:
    CredentialElementState(std::string id, std::string name, std::string parentID,
                           bool isOneElementSharedVault);
    CredentialElementState(const CredentialElementState&) = default;
    CredentialElementState(CredentialElementState&&) noexcept = default;
    CredentialElementState& operator=(const CredentialElementState&) = default;
    CredentialElementState& operator=(CredentialElementState&&) noexcept = default;
    // Replaces the fields given (a changed copy taking the unchanged fields of a state it replaces).
    void change(const std::optional<std::string>& id, const std::optional<std::string>& name,
                const std::optional<std::string>& parentID, std::optional<bool> isOneElementSharedVault);

private:
    std::string id_;
    std::string name_;
    std::string parentID_;
    bool isOneElementSharedVault_;
};

std::ostream& operator<<(std::ostream& out, const CredentialElementState& state);

class FolderState final : public CredentialElementState {
public:
    FolderState(std::string id, std::string name, std::string parentID, bool isOneElementSharedVault,
                bool isSharedVault);

    // A folder never is a one-element shared vault.
    static FolderState fromDTO(const FolderDTO& folder);

    // The folder stands for a shared vault.
    bool isSharedVault() const { return isSharedVault_; }

    // A field left without a value keeps its current value. `isSharedVault` is always kept and
    // `isOneElementSharedVault` always becomes false.
    struct Changes {
        std::optional<std::string> id;
        std::optional<std::string> name;
        std::optional<std::string> parentID;
    };
    FolderState copyWith(const Changes& changes) const;

private:
    bool isSharedVault_;
};

class InternetAccountState final : public CredentialElementState {
public:
    // An account's texts, each held by a pointer that copies share: a copy, or a changed copy for
    // the texts left as they were, costs no text, and a vault replayed from its log points into the
    // events that created its accounts instead of holding copies of their texts.
    struct Texts {
        std::shared_ptr<const std::vector<std::string>> urls;
        std::shared_ptr<const std::string> login;
        std::shared_ptr<const std::string> password;
        std::shared_ptr<const std::optional<std::string>> note;
        std::shared_ptr<const std::optional<std::string>> totp;
    };

    InternetAccountState(std::string id, std::string name, std::string parentID, bool isOneElementSharedVault,
                         std::vector<std::string> urls, std::string login, std::string password,
                         std::optional<std::string> note, std::optional<std::string> totp,
                         std::optional<Strength> strength = std::nullopt);
    // A text given no pointer reads as empty.
    InternetAccountState(std::string id, std::string name, std::string parentID, bool isOneElementSharedVault,
                         Texts texts, std::optional<Strength> strength = std::nullopt);

    // Copies the record's fields; no strength.
    static InternetAccountState fromDTO(const InternetAccountDTO& account,
                                        bool isOneElementSharedVault = false);

    // A state moved from reads as empty texts.
    const std::vector<std::string>& urls() const;
    const std::string& login() const;
    const std::string& password() const;
    const std::optional<std::string>& note() const;
    const std::optional<std::string>& totp() const;
    // Filled in by the screens, never by the engines.
    const std::optional<Strength>& strength() const { return strength_; }

    // A field left without a value keeps its current value, so no optional field can be cleared.
    struct Changes {
        std::optional<std::string> id;
        std::optional<bool> isOneElementSharedVault;
        std::optional<std::string> login;
        std::optional<std::string> name;
        std::optional<std::string> note;
        std::optional<std::string> parentID;
        std::optional<std::string> password;
        std::optional<Strength> strength;
        std::optional<std::string> totp;
        std::optional<std::vector<std::string>> urls;
    };
    InternetAccountState copyWith(const Changes& changes) const&;
    // The same, taking this state's unchanged fields instead of copying them (a replay's edits).
    InternetAccountState copyWith(const Changes& changes) &&;

    std::string toString() const override;

private:
    Texts texts_;
    std::optional<Strength> strength_;
};

class SecureCodeState final : public CredentialElementState {
public:
    SecureCodeState(std::string id, std::string name, std::string parentID, bool isOneElementSharedVault,
                    std::string code, std::optional<std::string> note);

    static SecureCodeState fromDTO(const SecureCodeDTO& code, bool isOneElementSharedVault = false);

    const std::string& code() const { return code_; }
    const std::optional<std::string>& note() const { return note_; }

    // A field left without a value keeps its current value.
    struct Changes {
        std::optional<std::string> code;
        std::optional<std::string> id;
        std::optional<bool> isOneElementSharedVault;
        std::optional<std::string> name;
        std::optional<std::string> note;
        std::optional<std::string> parentID;
    };
    SecureCodeState copyWith(const Changes& changes) const&;
    // The same, taking this state's unchanged fields instead of copying them (a replay's edits).
    SecureCodeState copyWith(const Changes& changes) &&;

    std::string toString() const override;

private:
    std::string code_;
    std::optional<std::string> note_;
};

// Special members out of line, as for ConnectorAccountDTO, so this header needs only the JSON
// declarations.
class ConnectorAccountState final : public CredentialElementState {
public:
    ConnectorAccountState(std::string id, std::string name, std::string parentID,
                          bool isOneElementSharedVault, std::string url, std::string login,
                          std::string password, std::optional<std::string> note,
                          std::vector<Json> accountData);
    ConnectorAccountState(const ConnectorAccountState&);
    ConnectorAccountState(ConnectorAccountState&&) noexcept;
    ConnectorAccountState& operator=(const ConnectorAccountState&);
    ConnectorAccountState& operator=(ConnectorAccountState&&) noexcept;
    ~ConnectorAccountState() override;

    static ConnectorAccountState fromDTO(const ConnectorAccountDTO& account,
                                         bool isOneElementSharedVault = false);

    const std::string& url() const { return url_; }
    const std::string& login() const { return login_; }
    const std::string& password() const { return password_; }
    const std::optional<std::string>& note() const { return note_; }
    const std::vector<Json>& accountData() const { return accountData_; }

    // A field left without a value keeps its current value; `url`, `login` and `password` are always
    // kept.
    struct Changes {
        std::optional<std::vector<Json>> accountData;
        std::optional<std::string> id;
        std::optional<bool> isOneElementSharedVault;
        std::optional<std::string> name;
        std::optional<std::string> note;
        std::optional<std::string> parentID;
    };
    ConnectorAccountState copyWith(const Changes& changes) const;

private:
    std::string url_;
    std::string login_;
    std::string password_;
    std::optional<std::string> note_;
    std::vector<Json> accountData_;
};

} // namespace lockwren

template <> struct std::hash<lockwren::CredentialElementState> {
    std::size_t operator()(const lockwren::CredentialElementState& value) const noexcept
    {
        return value.hash();
    }
};
template <> struct std::hash<lockwren::FolderState> : std::hash<lockwren::CredentialElementState> {};
template <> struct std::hash<lockwren::InternetAccountState> : std::hash<lockwren::CredentialElementState> {};
template <> struct std::hash<lockwren::SecureCodeState> : std::hash<lockwren::CredentialElementState> {};
template <>
struct std::hash<lockwren::ConnectorAccountState> : std::hash<lockwren::CredentialElementState> {};
