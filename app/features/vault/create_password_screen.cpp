/*
 * Lets the user choose a master password and stores it for the open vault. definePasswordFlow
 * pushes the page, waits for the password that submit() pops back, hands it to the engine of the
 * professional or personal vault, and then may offer biometry. On the page, an edit of the
 * password runs the estimator, updates the meter and refreshes pair_; an edit of the repetition
 * refreshes pair_ alone, which controls the submit button and the mismatch line. The flow crosses
 * several waits during which the page that asked can go, so it checks its PageScope before storing
 * the password and again before showing the biometry offer.
 */
#include "app/features/vault/create_password_screen.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/components/lockwren_notifications.h"
#include "app/components/secret_field.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_screen_views.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/pro_setup_rules.h"
#include "app/l10n/zxcvbn_texts.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/theme/theme.h"
#include "app/utils/master_password_validator.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {

// For the password "abcd", the repetition "ab" gives {false, true}: not submittable, but no
// mismatch shown yet. "abx" and the longer "abcde" give {false, false}, and "abcd" gives {true,
// true}. An empty repetition is a prefix of whatever was typed, so the mismatch line stays hidden
// until the second field is used.
PasswordPairState passwordPairState(const QString& password, const QString& repeat)
{
    return {!password.isEmpty() && password == repeat, password.startsWith(repeat)};
}

// The score is clamped to 0..4 and spread over the upper nine tenths, so even the worst password
// leaves a visible stub. A score of 2 gives 0.1 + 0.5 * 0.9 = 0.55 and a score of 3 gives 0.775; a
// score of 5 would give 1, as 4 does.
double strengthFillFraction(double score)
{
    return 0.1 + std::clamp(score, 0.0, 4.0) / 4.0 * 0.9;
}

// The limits are tested in rising order and each belongs to the level above it: 2.9 is weak, 3 and
// 3.5 are strong, 4 is very strong.
QString strengthLabel(double score, const AppLocalizations& l10n)
{
    if (score < 3) return l10n.weak();
    if (score < 4) return l10n.strong();
    return l10n.very_strong();
}

// The rounded meter: a 2-point border and a bar filled from the start, both in the secondary colour
// at the fill's opacity, the label centred over them.
class PasswordStrengthMeter::Bar : public QWidget {
public:
    explicit Bar(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("strengthBar"));
        setFixedHeight(32);
    }
    void setFraction(double fraction)
    {
        fraction_ = fraction;
        update();
    }
    void setLabel(const QString& label)
    {
        // Most keystrokes leave the level as it was; returning here avoids a repaint and keeps a
        // screen reader from being told the same level again.
        if (label == label_) return;
        label_ = label;
        update();
        // The level, drawn on the bar, is its accessible name: a screen reader hears it change.
        QAccessibleEvent event(this, QAccessible::NameChanged);
        // label_ must hold the new text by now, because the accessible name is fetched through a
        // callback that reads label().
        QAccessible::updateAccessibility(&event);
    }
    const QString& label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = theme::secondary;
        // The fraction doubles as the opacity, so a weak password is drawn pale and a full bar
        // solid. The clamp keeps the value inside the 0 to 1 that QColor accepts.
        colour.setAlphaF(std::clamp(fraction_, 0.0, 1.0));
        // The border pen is 2 wide and centred on its path, so one unit falls outside the path;
        // the inset of 1 keeps that half within the widget.
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath clip;
        clip.addRoundedRect(outer, 16, 16);
        // The clip gives the bar its rounded start: the fill itself has square corners until it is
        // full. With an outer width of 200 and a fraction of 0.55, a 110 wide rectangle is filled
        // and the outline trims its left corners.
        painter.setClipPath(clip);
        const QRectF fill(outer.left(), outer.top(), outer.width() * fraction_, outer.height());
        const double radius = fraction_ >= 1.0 ? 16 : 0; // the end rounds only when full
        QPainterPath bar;
        bar.addRoundedRect(fill, radius, radius);
        painter.fillPath(bar, colour);
        // Clipping ends before the border is drawn, since the clip path runs along the middle of
        // the pen and would cut off its outer half.
        painter.setClipping(false);
        painter.setPen(QPen(colour, 2));
        painter.drawRoundedRect(outer, 16, 16);
        // Near black, not the primary blue: it reads on the full teal fill too (5.7:1, the blue
        // only 2.8:1).
        painter.setPen(QColor(0x20, 0x21, 0x24));
        QFont font = painter.font();
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, label_.toUpper());
    }

private:
    // Equal to strengthFillFraction(0) and to the starting fraction_ of the meter, so the first
    // animation begins at what the bar already shows.
    double fraction_ = 0.1;
    QString label_;
};

// Holds the localizations by reference for the later setEstimate calls, so they must outlive the
// meter. The warning and suggestion labels start hidden and take no room until an estimate has
// something to say.
PasswordStrengthMeter::PasswordStrengthMeter(const AppLocalizations& l10n, QWidget* parent)
    : QWidget(parent), l10n_(l10n), bar_(new Bar(this)), warning_(new QLabel(this)),
      suggestions_(new QLabel(this)), animation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("strengthMeter"));
    setAccessibleName(l10n.password_strength_meter());
    ui::setAccessibleRole(this, QAccessible::Grouping);
    // The name is a callback rather than a fixed text, so it follows the label that setEstimate
    // puts on the bar.
    ui::setAccessibleLook(bar_, {QAccessible::StaticText, [bar = bar_] { return bar->label(); }, {}, {}});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    // Stretches of 2, 6 and 2 centre the bar on about 60% of the width: some 300 of 500.
    row->addStretch(2);
    row->addWidget(bar_, 6);
    row->addStretch(2);
    column->addLayout(row);
    warning_->setObjectName(QStringLiteral("strengthWarning"));
    warning_->setWordWrap(true);
    // The warning sign in the warnings' orange, the text in the text colour: orange text on white
    // would read at 2:1 only.
    warning_->setTextFormat(Qt::RichText);
    warning_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::primary.name()));
    warning_->hide();
    column->addWidget(warning_);
    suggestions_->setObjectName(QStringLiteral("strengthSuggestions"));
    suggestions_->setWordWrap(true);
    suggestions_->setTextFormat(Qt::RichText);
    suggestions_->hide();
    column->addWidget(suggestions_);
    animation_->setDuration(200);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);
    // Each animation step stores the value in fraction_ as well as drawing it, so that an
    // interrupted animation can be resumed from the point it reached.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        fraction_ = value.toDouble();
        bar_->setFraction(fraction_);
    });
}

// target_ takes the new fraction at once, while fraction_ follows it over the 200 ms of the
// animation; the label and the texts change immediately.
void PasswordStrengthMeter::setEstimate(double score, const QString& warning,
                                        const std::vector<QString>& suggestions)
{
    target_ = strengthFillFraction(score);
    animation_->stop();
    // Starting from the fraction on screen instead of the previous target avoids a jump when a key
    // is pressed in mid-animation. If the bar has reached 0.4 on its way to 0.55 and the new
    // target is 0.1, it turns back from 0.4.
    animation_->setStartValue(fraction_);
    animation_->setEndValue(target_);
    animation_->start();
    bar_->setLabel(strengthLabel(score, l10n_));
    // The label renders rich text, so the warning is escaped to keep characters such as < from
    // being read as markup. Both arguments go into a single arg call, which leaves a percent sign
    // in the warning alone.
    warning_->setText(QStringLiteral("<span style=\"color: %1;\">⚠</span> %2")
                          .arg(theme::orange.name(), warning.toHtmlEscaped()));
    warning_->setVisible(!warning.isEmpty());
    QString list;
    if (!suggestions.empty()) {
        list = QStringLiteral("<b>%1</b>").arg(l10n_.zxcvbn_suggestions().toHtmlEscaped());
        for (const QString& suggestion : suggestions)
            list += QStringLiteral("<br>- ") + suggestion.toHtmlEscaped();
    }
    suggestions_->setText(list);
    suggestions_->setVisible(!suggestions.empty());
}

// Builds the page from top to bottom, connects the signals once the widgets they touch exist, and
// ends with a first refresh. Strict mode shows its rules above the fields and is also passed to
// the estimator.
CreatePasswordScreen::CreatePasswordScreen(const ScreenContext& context, std::optional<QString> title,
                                           bool strict)
    : PageFrame(QStringLiteral("CreatePasswordScreen"), Look::vault), context_(context), strict_(strict),
      zxcvbn_(strict), password_(nullptr), repeat_(nullptr), mismatch_(nullptr), validation_(nullptr),
      meter_(nullptr), submit_(nullptr)
{
    const AppLocalizations& l10n = *context_.l10n;
    // The translated feedback has to be in place before the estimate at the end of this
    // constructor, whose warning and suggestions go straight to the meter.
    setLockWrenZxcvbnTranslations(zxcvbnFeedbackTexts(l10n), zxcvbn_);

    // Leaving without a password, for the mouse as Escape does for the keyboard.
    setBackControl(l10n.back(), QStringLiteral("createPasswordBackButton"));
    bar()->addStretch(1);
    // Pops without a result, which definePasswordFlow receives as an empty optional and takes as a
    // cancellation.
    connect(this, &PageFrame::backRequested, this, [router = context_.router] { router->pop(); });
    QWidget* inner = content();
    QVBoxLayout* column = this->column();
    column->setContentsMargins(48, 30, 48, 24);
    column->setSpacing(12);
    auto* heading = makeHeading(title.value_or(QString()), QStringLiteral("pageTitle"), inner);
    // Without a title shown, a screen reader still hears what the page is for.
    if (!title) heading->setAccessibleName(l10n.master_password_define());
    column->addWidget(heading);
    if (strict_) {
        auto* rules = new QLabel(l10n.create_password_require_special_characters(), inner);
        rules->setObjectName(QStringLiteral("strictRules"));
        rules->setWordWrap(true);
        column->addWidget(rules);
    }

    // Adds a label, a field and its eye button. The field comes in as a reference to the pointer,
    // so the call fills password_ or repeat_, which are null until then.
    const auto addField = [&](QLineEdit*& field, const QString& name, const QString& labelText) {
        auto* label = plainLabel(labelText, inner);
        field = makeField(name, true, inner);
        // The buddy ties the label to its field, also for assistive technology.
        label->setBuddy(field);
        column->addWidget(label);
        auto* row = new QHBoxLayout();
        row->addWidget(field, 1);
        // Each field has its own flag, starting hidden, so revealing one password leaves the other
        // obscured. The flag is a child of the field and is deleted with it.
        auto* hidden = new ObservableFlag(true, field);
        auto* eye = new ObscureTextButton(hidden, l10n, QString(), 24, inner);
        eye->setObjectName(name + QStringLiteral("Obscure"));
        connect(hidden, &ObservableFlag::changed, field,
                [field](bool hide) { field->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal); });
        row->addWidget(eye);
        column->addLayout(row);
    };
    addField(password_, QStringLiteral("passwordField"), l10n.master_password_input_title());
    validation_ = plainLabel(inner);
    validation_->setObjectName(QStringLiteral("validatorMessage"));
    validation_->setWordWrap(true);
    validation_->setProperty("fieldError", true);
    validation_->hide();
    ui::announceWhenShown(validation_);
    column->addWidget(validation_);
    addField(repeat_, QStringLiteral("repeatField"), l10n.master_password_repeat());

    mismatch_ = new QLabel(l10n.master_password_check_not_matching(), inner);
    mismatch_->setObjectName(QStringLiteral("mismatchMessage"));
    mismatch_->setStyleSheet(QStringLiteral("color: #B00020; font-size: 13px;"));
    // Its line stays reserved: the meter below does not move when it shows.
    keepSpaceWhenHidden(mismatch_);
    mismatch_->hide();
    ui::announceWhenShown(mismatch_);
    column->addWidget(mismatch_, 0, Qt::AlignLeft);

    meter_ = new PasswordStrengthMeter(l10n, inner);
    column->addWidget(meter_);
    column->addStretch(1);
    submit_ =
        makeButton(l10n.master_password_will_not_forget(), QStringLiteral("willNotForgetButton"), inner);
    submit_->setEnabled(false);
    keepClearOfToasts(submit_);
    column->addWidget(submit_, 0, Qt::AlignHCenter);

    connect(password_, &QLineEdit::textChanged, this, &CreatePasswordScreen::onPasswordChanged);
    connect(repeat_, &QLineEdit::textChanged, this, &CreatePasswordScreen::onRepeatChanged);
    const auto enter = [this] {
        if (pair_.canSubmit) submit();
    };
    connect(password_, &QLineEdit::returnPressed, this, enter);
    connect(repeat_, &QLineEdit::returnPressed, this, enter);
    connect(submit_, &QPushButton::clicked, this, &CreatePasswordScreen::submit);
    // Focus given to the page lands in the password field, ready for typing.
    setFocusProxy(password_);
    // Run once by hand, as no textChanged comes for fields that start empty: it gives the meter
    // its first label and feedback and sets pair_ from the fields.
    onPasswordChanged();
}

void CreatePasswordScreen::onPasswordChanged()
{
    const QString text = password_->text();
    // An empty field is estimated as a single space, so the estimator always gets some text and
    // the meter has a level to show.
    const std::string typed = text.isEmpty() ? std::string(" ") : text.toStdString();
    const ZxcvbnResult estimate = zxcvbn_.estimate(typed);
    std::vector<QString> suggestions;
    for (const auto& suggestion : estimate.feedback.suggestions)
        suggestions.push_back(QString::fromStdString(suggestion));
    meter_->setEstimate(estimate.score, QString::fromStdString(estimate.feedback.warning), suggestions);
    // Editing the first field can make or clear a mismatch too: with "abc" repeated, changing the
    // password from "abc" to "abd" shows it.
    refreshPair();
    // No validator message while typing.
    validation_->hide();
}

// The strength depends on the password alone, so no new estimate is made. A validator message
// stays visible while the repetition is edited.
void CreatePasswordScreen::onRepeatChanged()
{
    refreshPair();
}

void CreatePasswordScreen::refreshPair()
{
    // Kept in pair_ because the Return handler and submit() decide by it; it must be refreshed
    // after each edit of either field.
    pair_ = passwordPairState(password_->text(), repeat_->text());
    submit_->setEnabled(pair_.canSubmit);
    mismatch_->setVisible(!pair_.repeatIsPrefix);
}

// Checks the pair, then the strict rules, and only then empties the fields and pops the page. A
// refusal by the rules shows its message and leaves the page open with both texts in place to be
// corrected.
void CreatePasswordScreen::submit()
{
    // Checked here as well because submit() is public and can be called without the button.
    if (!pair_.canSubmit) return;
    if (strict_) {
        if (const auto message = masterPasswordValidator(password_->text(), *context_.l10n, true)) {
            validation_->setText(*message);
            validation_->show();
            return;
        }
    }
    SecretBytes password = takeSecretText(*password_);
    takeSecretText(*repeat_); // the same text: cleared and wiped too
    // Completes the push that definePasswordFlow is waiting on, and moves the secret instead of
    // copying it.
    popWith<CreatePasswordRoute>(*context_.router, std::move(password));
}

// The page is created without a parent, so the caller must take ownership of it.
QWidget* buildPage(const CreatePasswordRoute& route, const ScreenContext& context)
{
    return new CreatePasswordScreen(context, route.title, route.strict);
}

// Takes the context by value because the coroutine goes on after its caller has returned. It ends
// early when the user goes back, the asking page is gone, or storing fails.
QCoro::Task<void> definePasswordFlow(ScreenContext context)
{
    // A copy, so the flow keeps to the vault it was started for even if the open vault changes
    // during one of the waits.
    const CurrentVault current = context.container->read(currentVaultProvider);
    // Taken before the push, while the page that asked is still on top; afterwards the top page
    // would be the create-password screen.
    const PageScope scope(context.router->topPage(), context);
    auto asking = push(CreatePasswordRoute{.title = std::nullopt, .strict = current.isPro}, context);
    const std::optional<SecretBytes> password = co_await std::move(asking);
    if (!password || !scope.alive()) co_return;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    // The page that asked may have gone meanwhile: nothing is shown over another page.
    CallToasts toasts(ToastPolicy::whilePageAlive);
    toasts.success = context.l10n->master_password_set_success();
    const QString error = context.l10n->master_password_set_error();
    toasts.failure = [error](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(error + QStringLiteral(": ") + reason);
    };
    bool stored = false;
    // The engine takes the password as text: this copy is wiped once the call has its own.
    std::string text = secretText(*password);
    const WipedAtScopeEnd wipeText(text);
    if (current.isPro) {
        const auto vault = core.proVault(current.vaultIndex).orchestrator();
        if (!vault) co_return;
        toasts.success.reset(); // told below, with the note a failed backup needs
        auto storing = awaitCall(scope, vault->updateMasterPassword(text, GuardedFailure::alsoRaised),
                                 std::move(toasts));
        const auto outcome = co_await std::move(storing);
        stored = outcome.isSuccess();
        // A successful outcome can still carry failures, which tellProPasswordSaved turns into the
        // backup note. Without the page the toast is left out, but the password counts as stored.
        if (stored && scope.alive()) tellProPasswordSaved(context, outcome.value());
    } else {
        auto storing = awaitCall(
            scope, registerPassword(core.personalVault(current.vaultIndex), text, GuardedFailure::alsoRaised),
            std::move(toasts));
        const auto outcome = co_await std::move(storing);
        stored = outcome.isSuccess();
    }
    if (!stored) co_return;
    // The provider watches which vault is open, not its password, so a personal vault that just
    // got its first password would still read as having none.
    context.container->invalidate(passwordEnabledProvider);
    // A device with biometry is offered it for the new password, unless the vault already uses it.
    BiometryUnlockSource& biometry = context.container->read(vaultServicesProvider).biometrySource();
    bool offer = false;
    try {
        auto probing = biometry.isAvailable();
        offer = co_await std::move(probing);
        // Setup is asked about only when biometry is available. Available and not yet set up makes
        // the offer; available and already set up turns it back to false.
        if (offer) {
            auto reading = biometry.isSetUp(current);
            offer = !co_await std::move(reading);
        }
    } catch (const std::exception&) {
        offer = false; // the platform cannot tell: nothing is offered
    }
    // The page is checked again since it may have gone during storing or the two biometry queries.
    if (!offer || !scope.alive()) co_return;
    const VaultScreenViews& views = context.container->read(vaultScreenViewsProvider);
    auto offering = views.biometryOnboarding(context);
    co_await std::move(offering);
}

// Both branches report success, since the caller gets here only after the password was stored.
// With failed backups the two messages go out in one call, the success first.
void tellProPasswordSaved(const ScreenContext& context, const LoadFailures& failures)
{
    const AppLocalizations& l10n = *context.l10n;
    if (backupRegistrationFailed(failures)) {
        context.notifications->notifyMultiple(
            {{l10n.master_password_set_success(), NotificationType::success},
             {l10n.pro_reset_backup_not_active(), NotificationType::info}});
    } else {
        context.notifications->success(l10n.master_password_set_success());
    }
}

} // namespace lockwren::app
