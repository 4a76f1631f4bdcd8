/*
 * Turns the form's typed text into checked and submittable values, filters the suggestions, and
 * compares stored accounts with a submission. The functions keep no state, so a result depends on
 * the arguments alone. An address list should pass checkAccountForm before submittedUrls converts
 * it, since the conversion judges nothing. For an edition, changedAccountFields then decides which
 * edits are sent, and findInternetAccount supplies the stored account to compare with.
 */
#include "app/features/internet_account/internet_account_rules.h"

#include "app/utils/regular_expressions.h"
#include "app/utils/text_utils.h"

#include <QSet>

#include <algorithm>

namespace lockwren::app {

bool AccountFormCheck::valid() const
{
    // An empty address list passes, so a form without address fields is judged by its name alone.
    return !nameMissing && std::all_of(addresses.begin(), addresses.end(),
                                       [](AddressCheck c) { return c == AddressCheck::valid; });
}

AccountFormCheck checkAccountForm(const QString& name, const QStringList& addresses)
{
    AccountFormCheck check;
    check.nameMissing = name.isEmpty();
    for (const QString& address : addresses) {
        if (address.isEmpty())
            check.addresses.push_back(addresses.size() >= 2 ? AddressCheck::severalEmpty
                                                            : AddressCheck::valid);
        else if (!QUrl(address, QUrl::StrictMode).isValid())
            check.addresses.push_back(AddressCheck::invalid);
        else
            check.addresses.push_back(AddressCheck::valid);
    }
    return check;
}

std::vector<std::string> submittedUrls(const QStringList& addresses)
{
    if (addresses.size() == 1 && addresses.front().isEmpty()) return {};
    std::vector<std::string> urls;
    urls.reserve(static_cast<std::size_t>(addresses.size()));
    for (const QString& address : addresses)
        urls.push_back(urlWithProtocol(address).toStdString());
    return urls;
}

std::optional<std::string> submittedNote(const QString& note)
{
    if (note.isEmpty()) return std::nullopt;
    return note.toStdString();
}

QString addressLabel(const QString& label, int position, int count)
{
    if (count < 2) return label;
    return label + u' ' + QString::number(position);
}

std::vector<WebsiteConfig> matchingWebsites(const std::vector<WebsiteConfig>& list, const QString& name)
{
    const QString typed = name.toLower();
    std::vector<WebsiteConfig> matching;
    // An empty typed name is contained in any text, so the whole list is offered then.
    for (const WebsiteConfig& website : list)
        if (QString::fromStdString(website.name).toLower().contains(typed)) matching.push_back(website);
    return matching;
}

QStringList loginCandidates(const std::vector<InternetAccountState>& accounts,
                            const QStringList& connectorEmails)
{
    QStringList candidates;
    QSet<QString> seen;
    const auto keep = [&](const QString& text) {
        if (text.isEmpty() || seen.contains(text)) return;
        seen.insert(text);
        if (regexps::emailRegExp().match(text).hasMatch()) candidates.push_back(text);
    };
    for (const InternetAccountState& account : accounts)
        keep(QString::fromStdString(account.login()));
    for (const QString& email : connectorEmails)
        keep(email);
    return candidates;
}

QStringList shownLoginSuggestions(const QStringList& candidates, const QString& login)
{
    const QString typed = login.toLower();
    QStringList shown;
    for (const QString& candidate : candidates)
        if (candidate != login && candidate.toLower().contains(typed)) shown.push_back(candidate);
    return shown;
}

QStringList distinctAdvice(const std::vector<std::string>& suggestions)
{
    QStringList lines;
    for (const std::string& suggestion : suggestions) {
        const QString line = QString::fromStdString(suggestion);
        if (!lines.contains(line)) lines.push_back(line);
    }
    return lines;
}

std::vector<AccountField> changedAccountFields(const InternetAccountState& current,
                                               const AccountSubmission& submitted)
{
    std::vector<AccountField> fields;
    if (submitted.name != current.name()) fields.push_back(AccountField::name);
    if (submitted.login != current.login()) fields.push_back(AccountField::login);
    if (submitted.password != current.password()) fields.push_back(AccountField::password);
    if (submitted.urls != current.urls()) fields.push_back(AccountField::urls);
    if (submitted.note != current.note()) fields.push_back(AccountField::note);
    return fields;
}

AccountLookup findInternetAccount(const std::vector<InternetAccountState>& accounts, const std::string& id)
{
    AccountLookup lookup;
    for (const InternetAccountState& account : accounts) {
        if (account.id() != id) continue;
        // Counting goes on after the first hit, so the caller can report duplicates while still
        // using the first account.
        if (++lookup.matches == 1) lookup.account = account;
    }
    return lookup;
}

bool showsLinkCard(const std::vector<std::string>& urls)
{
    return !urls.empty() &&
           std::none_of(urls.begin(), urls.end(), [](const std::string& u) { return u.empty(); });
}

int steppedGeneratorLength(int length, int step)
{
    // 30 + 1 stays 30 and 8 - 1 stays 8.
    return std::clamp(length + step, kGeneratorMinLength, kGeneratorMaxLength);
}

} // namespace lockwren::app
