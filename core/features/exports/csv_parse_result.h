#pragma once

// One row of an imported CSV file, once its columns were recognised: an internet account or a
// secure code. Every field is text; a column the file lacks gives the empty text.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <variant>

namespace lockwren {

class CSVParseResult {
public:
    // `url` may hold several addresses separated by ","; `path` is the folder path from the root,
    // names separated by "/", empty for the root.
    struct InternetAccount {
        std::string displayName;
        std::string url;
        std::string login;
        std::string password;
        std::string note;
        std::string path;
        bool operator==(const InternetAccount&) const = default;
    };
    // `displayName` is never empty in a parsed file.
    struct SecureCode {
        std::string displayName;
        std::string code;
        std::string note;
        std::string path;
        bool operator==(const SecureCode&) const = default;
    };

    static CSVParseResult internetAccount(std::string displayName, std::string url, std::string login,
                                          std::string password, std::string note, std::string path)
    {
        return CSVParseResult(InternetAccount{std::move(displayName), std::move(url), std::move(login),
                                              std::move(password), std::move(note), std::move(path)});
    }
    static CSVParseResult secureCode(std::string displayName, std::string code, std::string note,
                                     std::string path)
    {
        return CSVParseResult(
            SecureCode{std::move(displayName), std::move(code), std::move(note), std::move(path)});
    }

    bool isInternetAccount() const { return std::holds_alternative<InternetAccount>(value_); }
    bool isSecureCode() const { return std::holds_alternative<SecureCode>(value_); }
    // Null for the other case.
    const InternetAccount* asInternetAccount() const { return std::get_if<InternetAccount>(&value_); }
    const SecureCode* asSecureCode() const { return std::get_if<SecureCode>(&value_); }
    // The folder path of either case.
    const std::string& path() const
    {
        return isInternetAccount() ? std::get<InternetAccount>(value_).path
                                   : std::get<SecureCode>(value_).path;
    }

    // Calls the handler of the row's case with its fields in declaration order:
    // internetAccount(displayName, url, login, password, note, path) or
    // secureCode(displayName, code, note, path). Both handlers return the same type.
    template <class A, class C> decltype(auto) when(A&& internetAccount, C&& secureCode) const
    {
        if (const auto* account = asInternetAccount())
            return std::invoke(std::forward<A>(internetAccount), account->displayName, account->url,
                               account->login, account->password, account->note, account->path);
        const auto& code = std::get<SecureCode>(value_);
        return std::invoke(std::forward<C>(secureCode), code.displayName, code.code, code.note, code.path);
    }

    bool operator==(const CSVParseResult&) const = default;
    std::size_t hash() const;
    // Names the case and its fields; the password, code and note show only whether they are set.
    std::string toString() const;

private:
    explicit CSVParseResult(InternetAccount account) : value_(std::move(account)) {}
    explicit CSVParseResult(SecureCode code) : value_(std::move(code)) {}

    std::variant<InternetAccount, SecureCode> value_;
};

std::ostream& operator<<(std::ostream& out, const CSVParseResult& result);

} // namespace lockwren

template <> struct std::hash<lockwren::CSVParseResult> {
    std::size_t operator()(const lockwren::CSVParseResult& value) const noexcept { return value.hash(); }
};
