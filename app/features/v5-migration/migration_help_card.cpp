/*
 * Builds the help card from two centred labels and turns mouse and key input on the frame into
 * `activated`. The labels let the mouse through, so a click on the text reaches the frame's own
 * handlers like one beside it. The frame takes the focus and carries the accessible name and role
 * for both lines.
 */
#include "app/features/v5-migration/migration_help_card.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/components/widgets/plain_text.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

QLabel* cardLine(const QString& text, const QString& objectName, QWidget* card)
{
    auto* line = plainLabel(text, card);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

} // namespace

MigrationHelpCard::MigrationHelpCard(const AppLocalizations& l10n, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("migrationHelpCard"));
    setProperty("helpCard", true); // its look is the theme's
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const QString request = l10n.migration_contact_when_problem();
    const QString address = l10n.migration_contact_when_problem_email();
    setAccessibleName(request + QStringLiteral(" ") + address);
    ui::setAccessibleRole(this, QAccessible::Button);
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(16, 12, 16, 12);
    lines->setSpacing(4);
    QLabel* title = cardLine(request, QStringLiteral("helpRequestText"), this);
    // font() gives no handle on the label's own font, so the changed copy has to be set back.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    lines->addWidget(title);
    QLabel* mail = cardLine(address, QStringLiteral("helpAddressText"), this);
    QFont underlined = mail->font();
    underlined.setUnderline(true);
    mail->setFont(underlined);
    lines->addWidget(mail);
}

void MigrationHelpCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // A press dragged off the card and released outside does nothing, so the user can still back
    // out.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT activated();
}

void MigrationHelpCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT activated();
        // Returning here keeps the key from the base handler, which would ignore it and let it
        // travel on to the parent widget.
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace lockwren::app
