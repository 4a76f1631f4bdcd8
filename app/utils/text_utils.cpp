/*
 * Text helpers for the screens: folding for search, version comparison, masking, and small tests
 * on typed values. The version comparisons all rest on one weight function and one strict "lower
 * than", so they agree with each other and raise the same errors. A version with a suffix must
 * pass through removeSuffixFromVersion first, as the weight function accepts integer parts only.
 */
#include "app/utils/text_utils.h"

#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>

namespace lockwren {

QString prepareForSearchMatch(const QString& text)
{
    struct Fold {
        QRegularExpression characters;
        QString letter;
    };
    static const Fold folds[] = {
        {QRegularExpression(QString::fromUtf8("[àâªæáäãåā]")), QStringLiteral("a")},
        {QRegularExpression(QString::fromUtf8("[éèêëęėeē]")), QStringLiteral("e")},
        {QRegularExpression(QString::fromUtf8("[îïìíįī]")), QStringLiteral("i")},
        {QRegularExpression(QString::fromUtf8("[ôœºöòóõøoō]")), QStringLiteral("o")},
        {QRegularExpression(QString::fromUtf8("[ûùüúū]")), QStringLiteral("u")},
        {QRegularExpression(QString::fromUtf8("[ÿ]")), QStringLiteral("y")},
        {QRegularExpression(QString::fromUtf8("[çćč]")), QStringLiteral("c")},
        {QRegularExpression(QString::fromUtf8("[ñń]")), QStringLiteral("n")},
    };
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]"));
    // The order matters: lower case first because the classes list small letters only, and folding
    // before the removal because an accented letter left over would be dropped. "Crème Brûlée 2"
    // gives "cremebrulee2".
    auto out = text.toLower();
    for (const auto& fold : folds)
        out.replace(fold.characters, fold.letter);
    return out.remove(others);
}

namespace {

long long versionWeight(const QString& version)
{
    const auto parts = version.split(u'.');
    if (parts.size() < 3) throw std::invalid_argument("a version has three parts: " + version.toStdString());
    long long numbers[3] = {};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const auto number = parts[i].toLongLong(&ok);
        if (!ok) throw std::invalid_argument("a version part is not an integer: " + version.toStdString());
        if (i < 3) numbers[i] = number;
    }
    // The parts come from the server: a weight that does not fit is an error of the comparison too.
    constexpr long long kScales[3] = {100000, 1000, 1};
    // "7.2.1" weighs 700000 + 2000 + 1 = 702001. The weights follow version order while minor
    // stays below 100 and patch below 1000: "1.100.0" weighs as much as "2.0.0".
    long long weight = 0;
    for (int i = 0; i < 3; ++i) {
        long long term = 0;
        if (__builtin_mul_overflow(numbers[i], kScales[i], &term) ||
            __builtin_add_overflow(weight, term, &weight))
            throw std::invalid_argument("a version part is too large: " + version.toStdString());
    }
    return weight;
}

} // namespace

bool isVersionLowerThan(const QString& a, const QString& b)
{
    return versionWeight(a) < versionWeight(b);
}

bool isVersionGreaterOrEqual(const QString& a, const QString& b)
{
    return !isVersionLowerThan(a, b);
}

bool isVersionLowerOrEqual(const QString& a, const QString& b)
{
    return !isVersionLowerThan(b, a);
}

bool isVersionBetweenVersions(const QString& lower, const QString& upper, const QString& v)
{
    // If v is below lower, upper is not parsed, so a malformed upper throws only when the first
    // test holds.
    return isVersionGreaterOrEqual(v, lower) && isVersionLowerOrEqual(v, upper);
}

QString removeSuffixFromVersion(const QString& version)
{
    static const QRegularExpression leading(QStringLiteral(R"(^\d+\.\d+\.\d+)"));
    const auto match = leading.match(version);
    // The empty text returned without a match is no version: the comparisons above throw on it.
    return match.hasMatch() ? match.captured(0) : QString();
}

QString hideCharacters(const QString& text)
{
    return QString(text.size(), u'*');
}

bool areEqualOrBothEmptyOrNull(const QString& a, const std::optional<QString>& b)
{
    if (b) return a == *b;
    return a.isEmpty();
}

QString urlWithProtocol(const QString& url)
{
    return url.contains(u':') ? url : QStringLiteral("https://") + url;
}

} // namespace lockwren
