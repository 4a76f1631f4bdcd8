#include "app/features/credentials/strength_statistics.h"

#include "app/l10n/app_localizations.h"

namespace lockwren::app {

QString strengthPartTooltip(Strength strength, int count, const AppLocalizations& l10n)
{
    struct Texts {
        const char* zeroEn;
        const char* oneEn;
        const char* otherEn;
        const char* zeroFr;
        const char* oneFr;
        const char* otherFr;
    };
    static constexpr Texts weak{"No weak password",      "1 weak password",
                                " weak passwords",       "Pas de mot de passe faible",
                                "1 mot de passe faible", " mots de passe faibles"};
    static constexpr Texts medium{"No medium password",   "1 medium password",
                                  " medium passwords",    "Pas de mot de passe moyen",
                                  "1 mot de passe moyen", " mots de passe moyens"};
    static constexpr Texts strong{"No strong password",       "1 strong password",   " strong passwords",
                                  "Pas de mot de passe fort", "1 mot de passe fort", " mots de passe forts"};
    const Texts& texts = strength == Strength::weak ? weak : strength == Strength::medium ? medium : strong;
    if (count == 0) return l10n.pick(QString::fromUtf8(texts.zeroEn), QString::fromUtf8(texts.zeroFr));
    if (count == 1) return l10n.pick(QString::fromUtf8(texts.oneEn), QString::fromUtf8(texts.oneFr));
    return QString::number(count) +
           l10n.pick(QString::fromUtf8(texts.otherEn), QString::fromUtf8(texts.otherFr));
}

std::vector<StrengthBarPart> strengthBarParts(int strong, int medium, int weak, const AppLocalizations& l10n)
{
    const int total = strong + medium + weak;
    if (total <= 0) return {};
    const auto part = [&](Strength strength, int count, std::uint32_t color) {
        return StrengthBarPart{strength, count, count * 100 / total, color,
                               strengthPartTooltip(strength, count, l10n)};
    };
    return {part(Strength::weak, weak, 0xFFB00020), part(Strength::medium, medium, 0xFFF6A400),
            part(Strength::strong, strong, 0xFF00ABA9)};
}

CredentialFilter::Changes typeChoice(CredentialTypeFilter type)
{
    if (type == CredentialTypeFilter::internetAccounts) return {.credentialTypeFilter = type};
    return {.credentialTypeFilter = type, .passwordStrengthFilter = std::set<Strength>{}};
}

CredentialFilter::Changes strengthToggle(const CredentialFilter& filter, Strength strength, bool ticked)
{
    auto strengths = filter.passwordStrengthFilter;
    if (ticked)
        strengths.insert(strength);
    else
        strengths.erase(strength);
    const auto type = strengths.empty() ? CredentialTypeFilter::none : CredentialTypeFilter::internetAccounts;
    return {.credentialTypeFilter = type, .passwordStrengthFilter = std::move(strengths)};
}

QString strengthChoiceLabel(Strength strength, int count, const AppLocalizations& l10n)
{
    const QString n = QString::number(count);
    switch (strength) {
    case Strength::strong:
        return l10n.pick(QStringLiteral("Strong passwords (") + n + u')',
                         QStringLiteral("Mot de passe fort (") + n + u')');
    case Strength::medium:
        return l10n.pick(QStringLiteral("Weak passwords (") + n + u')',
                         QStringLiteral("Mot de passe faible (") + n + u')');
    case Strength::weak:
        return l10n.pick(QStringLiteral("Very weak passwords (") + n + u')',
                         QString::fromUtf8("Mot de passe très faible (") + n + u')');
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
    return l10n.pick(QStringLiteral("Is it safe to keep my bank information here?"),
                     QString::fromUtf8("Est-il sécurisé de conserver mes informations bancaires ici\u00a0?"));
}

QString SafetyHint::answer(const AppLocalizations& l10n)
{
    return l10n.pick(
        QString::fromUtf8(
            "As with the rest of your data, your bank card data can be accessed by you only.\nTo be "
            "able to read it, one must first have access to your device, unlock it, then type your "
            "LockWren password (it would be easier to steal your bank card 😅)."),
        QString::fromUtf8(
            "Comme pour le reste de vos données, les données de votre carte bancaire ne sont "
            "accessibles que par vous. Pour pouvoir les lire, il faudrait d'abord avoir accès à votre "
            "appareil, le déverrouiller, puis saisir votre mot de passe LockWren (il serait plus "
            "simple de voler votre carte bancaire 😅)."));
}

} // namespace lockwren::app
