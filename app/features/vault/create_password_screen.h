#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/components/page_frame.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"
#include "core/cryptography/lockwren_zxcvbn.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace lockwren::app {

// Whether the typed passwords can be submitted, and whether the repetition is still on its way
// (a prefix of the password: no mismatch is shown yet).
struct PasswordPairState {
    bool canSubmit = false;
    bool repeatIsPrefix = true;
    friend bool operator==(const PasswordPairState&, const PasswordPairState&) = default;
};
PasswordPairState passwordPairState(const QString& password, const QString& repeat);

// The meter's fill, 0.1 for a score of 0 up to 1 for a score of 4.
double strengthFillFraction(double score);
// "Weak" below 3, "Strong" below 4, "Very strong" from 4.
QString strengthLabel(double score, const AppLocalizations& l10n);

// The live strength meter of a new password: a rounded bar, the strength label, the estimator's
// warning and its suggestions.
class PasswordStrengthMeter : public QWidget {
    Q_OBJECT
public:
    PasswordStrengthMeter(const AppLocalizations& l10n, QWidget* parent = nullptr);
    void setEstimate(double score, const QString& warning, const std::vector<QString>& suggestions);
    double fillFraction() const { return fraction_; }
    double targetFraction() const { return target_; }

private:
    class Bar;
    const AppLocalizations& l10n_;
    Bar* bar_;
    QLabel* warning_;
    QLabel* suggestions_;
    QVariantAnimation* animation_;
    double fraction_ = 0.1;
    double target_ = 0.1;
};

// Where a new master password is chosen: typed twice, with the strength meter; returns the password
// to the page that pushed it. Strict mode (professional vaults) enforces the composition rules.
class CreatePasswordScreen : public PageFrame {
    Q_OBJECT
public:
    CreatePasswordScreen(const ScreenContext& context, std::optional<QString> title, bool strict);

    void submit();

private:
    void onPasswordChanged();
    void onRepeatChanged();
    void refreshPair();

    ScreenContext context_;
    bool strict_;
    LockWrenZxcvbn zxcvbn_;
    QLineEdit* password_;
    QLineEdit* repeat_;
    QLabel* mismatch_;
    QLabel* validation_;
    PasswordStrengthMeter* meter_;
    QPushButton* submit_;
    PasswordPairState pair_;
};

// The create-password screen: `push` of the route completes with the chosen password, or none when
// the user went back.
QWidget* buildPage(const CreatePasswordRoute& route, const ScreenContext& context);

// Defines or changes the open vault's master password: the create-password screen, then the
// password stored, with a toast either way.
QCoro::Task<void> definePasswordFlow(ScreenContext context);

// "Password saved" after a professional vault took its new password, followed by a note when the
// new password's backups were not registered (the forgotten-password procedure is off here).
void tellProPasswordSaved(const ScreenContext& context, const LoadFailures& failures);

} // namespace lockwren::app
