/*
 * Turns account counts into the parts, tooltips and labels that the strength widgets draw, and a
 * choice in the filter sheet into changes of the credential filter. The two filter functions keep
 * one rule between them: strengths go with internet accounts only, so a choice that would break
 * this also changes the other side.
 */
#include "app/features/credentials/strength_statistics.h"

#include "app/l10n/app_localizations.h"

namespace lockwren::app {

QString strengthPartTooltip(Strength strength, int count, const AppLocalizations& l10n)
{
    struct Texts {
        QString (AppLocalizations::*none)() const;
        QString (AppLocalizations::*one)() const;
        QString (AppLocalizations::*many)(int) const;
    };
    using L = AppLocalizations;
    static constexpr Texts weak{&L::weak_password_none, &L::weak_password_one, &L::weak_password_count};
    static constexpr Texts medium{&L::medium_password_none, &L::medium_password_one,
                                  &L::medium_password_count};
    static constexpr Texts strong{&L::strong_password_none, &L::strong_password_one,
                                  &L::strong_password_count};
    // The rows hold member function pointers, so the zero, one and plural cases are written once
    // for all strengths. A strength other than weak or medium takes the strong row.
    const Texts& texts = strength == Strength::weak ? weak : strength == Strength::medium ? medium : strong;
    if (count == 0) return (l10n.*texts.none)();
    if (count == 1) return (l10n.*texts.one)();
    return (l10n.*texts.many)(count);
}

std::vector<StrengthBarPart> strengthBarParts(int strong, int medium, int weak, const AppLocalizations& l10n)
{
    const int total = strong + medium + weak;
    if (total <= 0) return {};
    const auto part = [&](Strength strength, int count, std::uint32_t color) {
        // Integer division can leave the weights short of 100: counts of 1, 1 and 1 give 33 each,
        // and 1 account among 200 gives 0.
        return StrengthBarPart{strength, count, count * 100 / total, color,
                               strengthPartTooltip(strength, count, l10n)};
    };
    return {part(Strength::weak, weak, 0xFFB00020), part(Strength::medium, medium, 0xFFF6A400),
            part(Strength::strong, strong, 0xFF00ABA9)};
}

CredentialFilter::Changes typeChoice(CredentialTypeFilter type)
{
    if (type == CredentialTypeFilter::internetAccounts) return {.credentialTypeFilter = type};
    // The other types carry no strength, so the ticked ones are cleared along with the change.
    return {.credentialTypeFilter = type, .passwordStrengthFilter = std::set<Strength>{}};
}

CredentialFilter::Changes strengthToggle(const CredentialFilter& filter, Strength strength, bool ticked)
{
    auto strengths = filter.passwordStrengthFilter;
    if (ticked)
        strengths.insert(strength);
    else
        strengths.erase(strength);
    // Unticking weak in {weak} leaves an empty set, hence type none; ticking medium instead gives
    // {weak, medium} and internet accounts.
    const auto type = strengths.empty() ? CredentialTypeFilter::none : CredentialTypeFilter::internetAccounts;
    return {.credentialTypeFilter = type, .passwordStrengthFilter = std::move(strengths)};
}

QString strengthChoiceLabel(Strength strength, int count, const AppLocalizations& l10n)
{
    switch (strength) {
    case Strength::strong:
        return l10n.strength_choice_strong(count);
    case Strength::medium:
        return l10n.strength_choice_medium(count);
    case Strength::weak:
        return l10n.strength_choice_weak(count);
    case Strength::unknown:
        break;
    }
    return {};
}

void SafetyHint::toggle()
{
    answerShown_ = !answerShown_;
    Q_EMIT changed();
}

QString SafetyHint::question(const AppLocalizations& l10n)
{
    return l10n.bank_data_safety_question();
}

QString SafetyHint::answer(const AppLocalizations& l10n)
{
    return l10n.bank_data_safety_answer();
}

} // namespace lockwren::app
