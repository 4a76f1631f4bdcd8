#pragma once

// What the strength bar of the credentials tab and the filter choices compute, and the state and
// texts of the bank-data hint of the payments tab; the widgets draw them.

#include "app/features/credentials/credential_filter.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace lockwren {
class AppLocalizations;
}

namespace lockwren::app {

struct StrengthBarPart {
    Strength strength;
    int count = 0;
    // count x 100 / total, rounded down; a part of weight 0 takes no room.
    int weight = 0;
    std::uint32_t color = 0;
    QString tooltip;

    bool operator==(const StrengthBarPart&) const = default;
};

// The parts of the bar, left to right (weak, medium, strong); none when no account is counted.
std::vector<StrengthBarPart> strengthBarParts(int strong, int medium, int weak, const AppLocalizations& l10n);

// The tooltip of a part: its zero, one or plural text.
QString strengthPartTooltip(Strength strength, int count, const AppLocalizations& l10n);

// The filter changes of the filter sheet's choices.
CredentialFilter::Changes typeChoice(CredentialTypeFilter type);
// A strength ticked or unticked: the new set, and the type that goes with it (internet accounts
// while the set holds a strength, all credentials once it is empty).
CredentialFilter::Changes strengthToggle(const CredentialFilter& filter, Strength strength, bool ticked);
// The labels of the three strength choices, with the number of accounts of each.
QString strengthChoiceLabel(Strength strength, int count, const AppLocalizations& l10n);

// The bank-data hint: a question whose answer each tap shows or hides.
class SafetyHint : public QObject {
    Q_OBJECT
public:
    explicit SafetyHint(QObject* parent = nullptr) : QObject(parent) {}

    bool answerShown() const { return answerShown_; }
    void toggle();

    static QString question(const AppLocalizations& l10n);
    static QString answer(const AppLocalizations& l10n);

Q_SIGNALS:
    void changed();

private:
    bool answerShown_ = false;
};

} // namespace lockwren::app
