/*
 * Leads the user to a new vault: first personal or professional, then for a personal one new,
 * synchronised or recovered, then the form with the name and the terms. The screens share a
 * scaffold with a back control, a close button and one primary button, and each hands it what back
 * and primary do. On the choice screens a card emits chosen, the screen's select() records the
 * choice and updates its cards, and the primary button picks the next route from that record. The
 * form ends in a coroutine that creates the vault, makes it the current one and opens it.
 */
#include "app/features/vault_list/create_vault_screens.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/widgets/plain_text.h"
#include "app/features/links/external_links.h"
#include "app/features/settings/settings_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/utils/outcome.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"
#include "platform/ui/keyboard_focus.h"

namespace lockwren::app {
namespace {

// The order of the labels matters: VaultSetupRadio takes the first as the radio button's
// accessible name and the second as its description. With a label, the details become the
// description; without one, the details are the name and there is no description.
QWidget* choiceContent(const QString& label, const QColor& colour, const QString& details)
{
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    if (!label.isEmpty()) {
        auto* tag = plainLabel(label, box);
        tag->setObjectName(QStringLiteral("choiceLabel"));
        // The colour is not painted here; it only decides a flag that style rules can test, true
        // for orange.
        tag->setProperty("pro", colour == theme::orange);
        column->addWidget(tag, 0, Qt::AlignLeft);
    }
    auto* text = plainLabel(details, box);
    text->setObjectName(QStringLiteral("choiceDetails"));
    text->setWordWrap(true);
    column->addWidget(text);
    return box;
}

// The choices of a screen, one group for screen readers; the layout spaces them as the page's
// column does.
QVBoxLayout* choiceGroup(QVBoxLayout* column, const QString& name, QWidget* parent)
{
    auto* group = new QWidget(parent);
    group->setObjectName(QStringLiteral("choiceGroup"));
    // The name may be empty, as it is for the personal vault choices, where headings inside the
    // group tell the parts apart.
    group->setAccessibleName(name);
    ui::setAccessibleRole(group, QAccessible::Grouping);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(column->spacing());
    column->addWidget(group);
    return layout;
}

QLabel* sectionHeading(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setProperty("section", true);
    return label;
}

} // namespace

// The two actions are stored here and run later, on a click. That is why the derived screens can
// pass functions that use their own members, although those members do not exist yet while this
// constructor runs. The back action must be callable, as it is not tested; the primary action may
// be empty, and its button is then disabled.
CreateVaultScaffold::CreateVaultScaffold(const ScreenContext& context, const QString& objectName,
                                         const QString& backLabel, std::function<void()> onBack,
                                         const QString& primaryLabel, std::function<void()> onPrimary)
    : PageFrame(objectName, Look::vault), content_(nullptr), primary_(nullptr)
{
    setBackControl(backLabel, QStringLiteral("backButton"));
    connect(this, &PageFrame::backRequested, this, [onBack] { onBack(); });
    bar()->addStretch(1);
    auto* close = new QToolButton();
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(makeIcon(Icon::close, theme::primary));
    close->setAccessibleName(context.l10n->cancel());
    // The handler keeps its own copy, since the reference need not outlive this constructor. Close
    // goes straight to the vault list from every step, while back goes to the step before.
    const ScreenContext copy = context;
    ui::markAsLeaving(close);
    connect(close, &QToolButton::clicked, this, [copy] { go(VaultListRoute{}, copy); });
    addBarAction(close);

    content_ = column();
    content_->setContentsMargins(48, 14, 48, 8);
    content_->setSpacing(12);

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(16, 14, 16, 16);
    // The stretch takes the free width and pushes the button to the end of the row.
    bottom->addStretch(1);
    primary_ = makeButton(primaryLabel + QStringLiteral(" →"), QStringLiteral("primaryButton"), this);
    primary_->setEnabled(static_cast<bool>(onPrimary));
    if (onPrimary) connect(primary_, &QPushButton::clicked, this, [onPrimary] { onPrimary(); });
    bottom->addWidget(primary_);
    keepClearOfToasts(primary_);
    frameLayout()->addLayout(bottom);
}

// The primary button is created before the controls of the derived screen, so by order of creation
// Tab would reach it first. Each screen calls this at the end of its constructor with its last
// control, which puts the button after it.
void CreateVaultScaffold::endTabOrderAfter(QWidget* last)
{
    setTabOrder(last, primary_);
}

VaultSetupRadio::VaultSetupRadio(const QString& objectName, QWidget* content, QWidget* parent)
    : QFrame(parent), radio_(new QRadioButton(this)), card_(new QFrame(this))
{
    setObjectName(objectName);
    radio_->setObjectName(objectName + QStringLiteral("Radio"));
    // Each radio button has a card of its own as its parent, so Qt's exclusion among siblings
    // could not join them. The screen does it instead, by calling setSelected on every card.
    radio_->setAutoExclusive(false);
    // The radio button is named by the card's first text and described by the next.
    const auto texts = content->findChildren<QLabel*>();
    if (!texts.isEmpty()) radio_->setAccessibleName(texts.front()->text());
    if (texts.size() > 1) radio_->setAccessibleDescription(texts[1]->text());
    // Qt reads a radio button that is not auto-exclusive as a check box; the cards of a screen
    // are exclusive choices all the same.
    ui::setAccessibleRole(radio_, QAccessible::RadioButton);
    card_->setObjectName(QStringLiteral("setupCard"));
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(content);
    auto* row = new QHBoxLayout(this);
    row->addWidget(radio_);
    row->addWidget(card_, 1);
    pressOnEnter(radio_);
    // A click toggles the button before this runs. On a card not yet chosen the value is true, and
    // the screen is told. On the chosen card the click has just cleared the button, so it is set
    // again: a screen with a choice never falls back to none. Setting it in code emits no clicked
    // signal, so this does not call itself.
    connect(radio_, &QRadioButton::clicked, this, [this](bool checked) {
        if (checked)
            Q_EMIT chosen();
        else
            radio_->setChecked(true);
    });
    // Gives the card's "selected" property a value from the start, so that style rules can match
    // it before any choice is made.
    setSelected(false);
}

void VaultSetupRadio::setSelected(bool selected)
{
    radio_->setChecked(selected);
    card_->setProperty("selected", selected);
    // The style is applied again because Qt does not look at property rules anew when a property
    // changes.
    card_->style()->unpolish(card_);
    card_->style()->polish(card_);
}

// Makes the whole card a target for the mouse, not just the radio button, which handles its own
// clicks. The signal is also emitted for a card already chosen; select() then sets the same state
// again, which changes nothing.
void VaultSetupRadio::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) Q_EMIT chosen();
}

CreateVaultScreen::CreateVaultScreen(const ScreenContext& context)
    : CreateVaultScaffold(
          context, QStringLiteral("CreateVaultScreen"), context.l10n->cancel(),
          [context] { go(VaultListRoute{}, context); }, context.l10n->continue_(),
          [this] {
              // The choice is read when the button is pressed, so it is the latest one. The state
              // of the device is checked only on the way to a professional vault.
              if (choice_ == CreateVaultChoice::personal) {
                  go(CreatePersoVaultRoute{}, context_);
              } else if (context_.container->read(isJailbrokenProvider)) {
                  // No route is opened here: the screen stays, and the user can still choose a
                  // personal vault.
                  context_.notifications->error(context_.l10n->pro_setup_forbidden_when_rooted());
              } else {
                  go(CreateProVaultRoute{}, context_);
              }
          }),
      context_(context), personal_(nullptr), pro_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    content()->addWidget(makeHeading(l10n.vault_create_type_page_title(), QStringLiteral("pageTitle"), this));
    personal_ = new VaultSetupRadio(
        QStringLiteral("personalChoice"),
        choiceContent(l10n.vault_create_type_perso(), theme::primary, l10n.vault_create_type_perso_details()),
        this);
    pro_ = new VaultSetupRadio(
        QStringLiteral("proChoice"),
        choiceContent(l10n.vault_create_type_pro(), theme::orange, l10n.vault_create_type_pro_details()),
        this);
    QVBoxLayout* choices = choiceGroup(content(), l10n.vault_create_type_page_title(), this);
    choices->addWidget(personal_);
    choices->addWidget(pro_);
    content()->addStretch(1);
    connect(personal_, &VaultSetupRadio::chosen, this, [this] { select(CreateVaultChoice::personal); });
    connect(pro_, &VaultSetupRadio::chosen, this, [this] { select(CreateVaultChoice::pro); });
    // Needs both cards, so it comes after they are made. From here on the primary button always
    // has a choice to act on.
    select(CreateVaultChoice::personal);
    endTabOrderAfter(pro_->radio());
    // Focus given to the screen goes to the first choice, so the arrow of tab stops begins there
    // and not at the close button.
    setFocusProxy(personal_->radio());
}

// The one place where the choice changes: the record and both cards are set together, so what is
// shown matches what the primary button will do.
void CreateVaultScreen::select(CreateVaultChoice choice)
{
    choice_ = choice;
    personal_->setSelected(choice == CreateVaultChoice::personal);
    pro_->setSelected(choice == CreateVaultChoice::pro);
}

CreatePersoVaultScreen::CreatePersoVaultScreen(const ScreenContext& context)
    : CreateVaultScaffold(
          context, QStringLiteral("CreatePersoVaultScreen"), context.l10n->back(),
          [context] { go(CreateVaultRoute{}, context); }, context.l10n->continue_(),
          [this] {
              switch (choice_) {
              case PersoVaultCreationChoice::virgin:
                  go(CreateVirginVaultRoute{}, context_);
                  break;
              case PersoVaultCreationChoice::sync:
                  go(VaultPairingRoute{}, context_);
                  break;
              case PersoVaultCreationChoice::recover:
                  go(RecoverVaultRoute{}, context_);
                  break;
              }
          }),
      context_(context)
{
    const AppLocalizations& l10n = *context.l10n;
    QVBoxLayout* choices = choiceGroup(content(), QString(), this);
    // The outer function borrows the constructor's locals, as it is used only here. The handler
    // inside it runs much later and therefore copies the choice.
    const auto add = [&](PersoVaultCreationChoice choice, const QString& name, const QString& text) {
        auto* card = new VaultSetupRadio(name, choiceContent(QString(), theme::primary, text), this);
        connect(card, &VaultSetupRadio::chosen, this, [this, choice] { select(choice); });
        // The order of these entries is the order on screen. The constructor relies on it below:
        // the front card takes the focus and the back card comes just before the primary button.
        cards_.emplace_back(choice, card);
        choices->addWidget(card);
    };
    choices->addWidget(sectionHeading(l10n.perso_creation_new_user(), this));
    add(PersoVaultCreationChoice::virgin, QStringLiteral("virginChoice"),
        l10n.perso_creation_virgin_choice());
    choices->addWidget(sectionHeading(l10n.perso_creation_existing_user(), this));
    add(PersoVaultCreationChoice::sync, QStringLiteral("syncChoice"), l10n.perso_creation_sync_choice());
    add(PersoVaultCreationChoice::recover, QStringLiteral("recoverChoice"),
        l10n.perso_creation_recover_choice());
    content()->addStretch(1);
    select(PersoVaultCreationChoice::virgin);
    endTabOrderAfter(cards_.back().second->radio());
    setFocusProxy(cards_.front().second->radio());
}

// Records the choice and compares it with each card's own value, so exactly one of the three is
// selected: for sync, the first and the last card are cleared.
void CreatePersoVaultScreen::select(PersoVaultCreationChoice choice)
{
    choice_ = choice;
    for (auto& [value, card] : cards_)
        card->setSelected(value == choice);
}

// The primary action starts the finish() coroutine and does not wait for it. The scaffold enables
// the button because there is an action; the refresh at the end of this constructor disables it
// again until the form is complete.
CreateVirginVaultScreen::CreateVirginVaultScreen(const ScreenContext& context)
    : CreateVaultScaffold(
          context, QStringLiteral("CreateVirginVaultScreen"), context.l10n->back(),
          [context] { go(CreatePersoVaultRoute{}, context); }, context.l10n->finish(),
          [this] { fireAndForget(finish()); }),
      context_(context), name_(nullptr), terms_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* label = new QLabel(l10n.vault_create_perso_vault_name(), this);
    name_ = makeField(QStringLiteral("vaultNameField"), false, this);
    name_->setPlaceholderText(l10n.vault_create_perso_vault_name_hint());
    label->setBuddy(name_);
    content()->addWidget(label);
    content()->addWidget(name_);
    auto* row = new QHBoxLayout();
    terms_ = new QCheckBox(this);
    terms_->setObjectName(QStringLiteral("termsCheckBox"));
    terms_->setAccessibleName(l10n.vault_create_perso_terms_part1() + l10n.vault_create_perso_terms_part2());
    pressOnEnter(terms_);
    row->addWidget(terms_);
    auto* termsText = new QPushButton(this);
    termsText->setObjectName(QStringLiteral("termsLink"));
    termsText->setFlat(true);
    // A link to the terms, named by its underlined words: the check box reads the whole sentence.
    termsText->setAccessibleName(l10n.vault_create_perso_terms_part2());
    ui::setAccessibleRole(termsText, QAccessible::Link);
    termsText->setStyleSheet(QStringLiteral("QPushButton { text-align: left; }"));
    // The agreement, then the terms' name in bold and underlined, over two lines when narrow; drawn
    // by a label inside the button, which keeps the keyboard and the clicks.
    auto* termsLabel = new QLabel(QStringLiteral("%1<b><u>%2</u></b>")
                                      .arg(l10n.vault_create_perso_terms_part1().toHtmlEscaped(),
                                           l10n.vault_create_perso_terms_part2().toHtmlEscaped()),
                                  termsText);
    termsLabel->setObjectName(QStringLiteral("termsText"));
    // As this label reads its text as HTML, both translated parts are escaped before they go in: a
    // "<" or an "&" in a translation shows as written and can't break the markup.
    termsLabel->setTextFormat(Qt::RichText);
    termsLabel->setWordWrap(true);
    termsLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    termsLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::primary.name()));
    auto* termsLayout = new QHBoxLayout(termsText);
    termsLayout->setContentsMargins(4, 2, 4, 2);
    termsLayout->addWidget(termsLabel);
    connect(termsText, &QPushButton::clicked, this, [this] {
        // The address is worked out at the click, from the name of the interface language.
        const QString address = getTermsOfServiceUrl(context_.l10n->localeName());
        fireAndForget(push(PDFRoute{address, context_.l10n->tos_title()}, context_));
    });
    row->addWidget(termsText, 1);
    content()->addLayout(row);
    auto* privacy = new PrivacyPolicyTile(context, this);
    content()->addWidget(privacy);
    content()->addStretch(1);
    connect(name_, &QLineEdit::textChanged, this, &CreateVirginVaultScreen::refresh);
    connect(terms_, &QCheckBox::toggled, this, &CreateVirginVaultScreen::refresh);
    // Enter in the name field follows the state of the primary button, so it can't start anything
    // that a click could not.
    connect(name_, &QLineEdit::returnPressed, this, [this] {
        if (primaryButton()->isEnabled()) fireAndForget(finish());
    });
    // The privacy tile is the last control of the form, so the primary button follows it.
    endTabOrderAfter(privacy);
    setFocusProxy(name_);
    refresh();
}

// The button needs three things at once: a name, the ticked box and no creation under way. With
// the name "Home" and the box ticked it is enabled; when finish() sets busy_ and calls this, it is
// disabled until the creation has ended.
void CreateVirginVaultScreen::refresh()
{
    primaryButton()->setEnabled(!name_->text().isEmpty() && terms_->isChecked() && !busy_);
}

QCoro::Task<void> CreateVirginVaultScreen::finish()
{
    // The conditions of the button are tested again, because the coroutine can be started from two
    // places, the button and the Enter key. A second start while the first one waits ends here and
    // creates no second vault.
    if (busy_ || name_->text().isEmpty() || !terms_->isChecked()) co_return;
    // The screen may be deleted while the coroutine waits, or when the new vault opens. This
    // pointer then turns null, and the copied context lets the steps after the wait work without
    // touching the screen's members.
    QPointer<CreateVirginVaultScreen> self(this);
    const ScreenContext context = context_;
    busy_ = true;
    refresh();
    // The name is taken before the wait, so what is sent is the text as it was when the user
    // finished.
    const QString name = name_->text();
    VaultListOrchestrator& list =
        context.container->read(vaultServicesProvider).facade().vaultListOrchestrator();
    auto creating = runWithLoading(context.loading(), list.createPersoVault(name.toStdString()));
    const auto outcome = co_await std::move(creating);
    // After a failure the user gets a message and no route is opened, so the form stays with its
    // name and its ticked box, ready for another try.
    if (outcome.isFailure()) {
        context.notifications->error(
            exceptionMessage(outcome.exception(), *context.l10n).value_or(QString()));
    } else {
        // A reference into the outcome, which stays in the coroutine until its end, so it is valid
        // for all the lines below.
        const PersoVaultPublicDescription& created = outcome.value();
        context.notifications->success(context.l10n->vault_created(QString::fromStdString(created.name())));
        context.container->read(currentVaultProvider);
        // The new vault becomes the current one before the route is opened, because the vault's
        // tabs look up the current vault by this index.
        currentVaultProvider.set(*context.container, CurrentVault{false, static_cast<int>(created.index())});
        go(VaultRoute{true, false}, context);
    }
    // Only now are the screen's members used again, and only if it still exists. Clearing the busy
    // flag comes before the refresh, which reads it to enable the button.
    if (!self) co_return;
    busy_ = false;
    refresh();
}

} // namespace lockwren::app
