#pragma once

// The decisions of the internet account editors, over plain values: what the form accepts and
// submits, which suggestions it offers, which edits a submission makes, which account an id names
// and which addresses an account's link may open.

#include "core/api/lockwren_pro_api/records/pro_data_records.h"
#include "core/model/credential_element_state.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace lockwren::app {

// What the validation says of one address field.
enum class AddressCheck { valid, severalEmpty, invalid };

struct AccountFormCheck {
    bool nameMissing = false;
    std::vector<AddressCheck> addresses;
    bool valid() const;
};

// The name must not be empty; an address field may be empty only when it is the only one, and a
// non-empty one must read as a URI reference.
AccountFormCheck checkAccountForm(const QString& name, const QStringList& addresses);

// The typed values as the form hands them on.
struct AccountSubmission {
    std::string name;
    std::string login;
    std::string password;
    std::vector<std::string> urls;
    std::optional<std::string> note;
    std::optional<std::string> totp; // the form has no field for it: always none
    std::string parentID;
};

// Every address with the https prefix where it names no scheme (no ":" anywhere). A lone empty
// field is no address at all (not "https://", which no browser opens).
std::vector<std::string> submittedUrls(const QStringList& addresses);
// An empty note is none.
std::optional<std::string> submittedNote(const QString& note);

// The address field labels: the bare label for a single field, numbered from 1 otherwise.
QString addressLabel(const QString& label, int position, int count);

// The suggestions whose name contains the typed name (any case), in list order.
std::vector<WebsiteConfig> matchingWebsites(const std::vector<WebsiteConfig>& list, const QString& name);

// The login candidates of the vault, first occurrence first: the accounts' logins, then the
// connector accounts' addresses, keeping only texts in which an e-mail address is found.
QStringList loginCandidates(const std::vector<InternetAccountState>& accounts,
                            const QStringList& connectorEmails);
// The candidates that contain the typed login (any case) and differ from it exactly.
QStringList shownLoginSuggestions(const QStringList& candidates, const QString& login);

// The advice lines of the estimate: each distinct suggestion once, in first-occurrence order.
QStringList distinctAdvice(const std::vector<std::string>& suggestions);

// The fields an edition changes, in the order they are sent. The one-time secret is never among
// them: the form has no value of its own for it, so a stored secret stays as it is.
enum class AccountField { name, login, password, urls, note };
std::vector<AccountField> changedAccountFields(const InternetAccountState& current,
                                               const AccountSubmission& submitted);

// The account an id names in the list: none, the only one, or the first of several (`matches`
// tells how many there were).
struct AccountLookup {
    std::optional<InternetAccountState> account;
    int matches = 0;
};
AccountLookup findInternetAccount(const std::vector<InternetAccountState>& accounts, const std::string& id);

// The link card is shown only when the account has addresses and none of them is empty.
bool showsLinkCard(const std::vector<std::string>& urls);

// The generator's length after a step of the buttons (one up or down, kept within 8..30).
int steppedGeneratorLength(int length, int step);
inline constexpr int kGeneratorMinLength = 8;
inline constexpr int kGeneratorMaxLength = 30;
inline constexpr int kGeneratorStartLength = 16;

} // namespace lockwren::app
