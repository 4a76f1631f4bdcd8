// Renders the shared views to a PNG file in the language of the environment (LANG), so that a
// person can review them: lockwren_gallery <out.png>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>

#include "app/components/widgets/buttons.h"
#include "app/components/widgets/footer.h"
#include "app/components/widgets/misc_views.h"
#include "app/components/widgets/qr_code_view.h"
#include "app/components/widgets/speed_dial.h"
#include "app/components/widgets/tiles.h"
#include "app/l10n/language_resolver.h"
#include "app/theme/theme.h"
#include "app/utils/input_formatters.h"
#include "core/model/credential_element_state.h"

using namespace lockwren;

// Builds the widgets with sample data and saves four pictures: the page, the page with its add
// menu open, the sheet of icons and the start-failure view. Each later save runs only if those
// before it succeeded. The exit code is 0 when all are written, 1 when one fails and 2 when the
// argument is missing or there are too many.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lockwren_gallery <out.png>\n");
        return 2;
    }
    // The theme comes before the first widget, so that each is created and measured with its final
    // fonts and styles.
    theme::applyTheme(app);
    // Some widgets, such as ObscureTextButton, keep a reference to the localizations, so these are
    // declared before the page and go after it.
    const auto l10n = makeAppLocalizations(systemLanguage());

    QWidget page;
    // With the width fixed, the wrapped labels have a definite height, which the page's own height
    // is computed from further down.
    page.setFixedWidth(520);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* logo = new QLabel;
    // A ratio of 2 is asked for whatever the screen, so the logo is drawn at twice its 48 logical
    // pixels.
    logo->setPixmap(iconPixmap(Icon::logo, {}, 48, 2.0));
    header->addWidget(logo);
    auto* title = new QLabel(l10n->vault_list_welcome());
    title->setWordWrap(true);
    title->setFont(theme::font(theme::TextStyle::titleMedium));
    header->addWidget(title, 1);
    auto* pro = new ProVaultLabel;
    header->addWidget(pro, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* perso = new QPushButton(l10n->vault_create_type_perso());
    perso->setStyleSheet(theme::vaultButtonStyle(false));
    column->addWidget(perso);
    auto* professional = new QPushButton(l10n->vault_create_type_pro());
    professional->setStyleSheet(theme::vaultButtonStyle(true));
    column->addWidget(professional);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new BigIconButton(Icon::lock, theme::primary, 8));
    // Starting hidden, the flag gives the eye button its open eye and its "Show" tooltip.
    auto* hidden = new ObservableFlag(true, &page);
    buttons->addWidget(new ObscureTextButton(hidden, *l10n, l10n->account_password()));
    // Without a text this is the icon-only form; the next call passes a text and gets the push
    // button. Their copy actions do nothing, as no button in this row is pressed.
    buttons->addWidget(makeClipboardButton(QStringLiteral("secret"), l10n->account_password(), true, *l10n,
                                           [](const QString&, const QString&, bool) {}));
    buttons->addWidget(makeClipboardButton(
        QStringLiteral("code"), QStringLiteral("code"), false, *l10n,
        [](const QString&, const QString&, bool) {}, l10n->copy(QStringLiteral("code"))));
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(new TextButtonWithIcon(l10n->vault_content_add_account(), Icon::add, theme::secondary),
                      0, Qt::AlignLeft);

    column->addWidget(new AdviceTile(theme::orange, Icon::warning, Qt::white,
                                     l10n->device_list_needs_more_device_perso(), Qt::white));

    const FolderState folder("12_3", l10n->folder_name().toStdString(), "0_0", false, false);
    const FolderState shared("sv1/0_0", l10n->shared_folder_name().toStdString(), "0_0", false, true);
    // The first tile gets no second widget and the other a ShrinkToFitLabel, so that both
    // arrangements appear.
    column->addWidget(
        new TileCard(new QLabel(l10n->folder_name()), nullptr, {makeFolderIcon(folder, false)}));
    column->addWidget(new TileCard(new QLabel(QString::fromStdString(shared.name())),
                                   new ShrinkToFitLabel(l10n->your_name_to_display_in_the_shared_folder()),
                                   {makeFolderIcon(shared, false)}));

    auto* card = new QLineEdit;
    setUpCardNumberField(card);
    card->setPlaceholderText(l10n->credit_card_number_hint());
    column->addWidget(new QLabel(l10n->credit_card_number()));
    column->addWidget(card);
    card->setFocus();
    // The digits are sent as key presses, the way a user enters them, so that the field's handling
    // of typed input shows in the picture.
    QTest::keyClicks(card, QStringLiteral("4970123412341234"));
    auto* code = new QLineEdit;
    setUpCodeField(code);
    column->addWidget(new QLabel(l10n->type_or_scan_code()));
    column->addWidget(code);
    // The sample mixes letters of both cases with digits, to show what the field makes of each.
    QTest::keyClicks(code, QStringLiteral("ab12cd34EF56gh78"));

    auto* qrRow = new QHBoxLayout;
    qrRow->addWidget(
        new QrCodeView(QStringLiteral("lockwren://device-protocol?code=ABCDEFGH-12345678-ZYXWVUTS"), 160));
    auto* qrText = new QLabel(l10n->vault_devices_pairing_copy_or_scan());
    qrText->setWordWrap(true);
    qrRow->addWidget(qrText, 1);
    column->addLayout(qrRow);

    FooterOptions options;
    // Set before the footer is built, this makes the clear button appear at full opacity from the
    // start, with no fade to wait for.
    options.filtersActive = true;
    options.addEntries = {{l10n->vault_content_add_account(), Icon::keys, {}},
                          {l10n->vault_content_add_secure_code(), Icon::digicode, {}},
                          {l10n->folder_add(), Icon::folder, {}}};
    column->addWidget(new Footer(*l10n, options));

    page.show();
    app.processEvents();
    // Wrapped labels grow taller as they get narrower, so the height is asked for at the page's
    // actual width of 520. The events are processed before, to settle the layout, and after, to
    // apply the new size before the grab.
    page.setFixedHeight(page.layout()->totalHeightForWidth(page.width()));
    app.processEvents();
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The closed state has to be grabbed first, because the click below changes this same page.
    bool saved = page.grab().save(out);

    // The add menu open over the page.
    QTest::mouseClick(page.findChild<SpeedDial*>(), Qt::LeftButton);
    // The wait covers the whole opening animation plus 100 ms; a grab made sooner could catch the
    // menu half open.
    QTest::qWait(SpeedDial::kAnimationMs + 100);
    // The name is derived from the argument: gallery.png gives gallery_menu.png. The replacement
    // works on a copy, so that out stays unchanged for the pictures that follow.
    saved =
        saved && page.grab().save(QString(out).replace(QStringLiteral(".png"), QStringLiteral("_menu.png")));

    // Every icon in the primary colour, in teal and white on blue.
    QWidget sheet;
    auto* grid = new QGridLayout(&sheet);
    int index = 0;
    for (const auto icon : kAllIcons) {
        auto* plain = new QLabel;
        plain->setPixmap(iconPixmap(icon, theme::primary, 32, 2.0));
        auto* onBlue = new QLabel;
        if (icon != Icon::logo) // the logo keeps its own colours
            onBlue->setPixmap(iconPixmap(icon, Qt::white, 32, 2.0));
        onBlue->setStyleSheet(QStringLiteral("background: #2C5384; padding: 4px;"));
        // Seven icons go side by side, and each takes two grid rows, plain above and on blue
        // below: index 9 lands in column 2, rows 2 and 3.
        grid->addWidget(plain, (index / 7) * 2, index % 7);
        grid->addWidget(onBlue, (index / 7) * 2 + 1, index % 7);
        ++index;
    }
    sheet.show();
    app.processEvents();
    saved = saved &&
            sheet.grab().save(QString(out).replace(QStringLiteral(".png"), QStringLiteral("_icons.png")));

    // The start-failure view.
    AppStartErrorView failure(*l10n, QStringLiteral("ReadFilesDirectoryException: permission denied"));
    // This view has no fixed size, and the height of 360 gives its stretches room to centre the
    // texts.
    failure.resize(520, 360);
    failure.show();
    app.processEvents();
    saved = saved && failure.grab().save(
                         QString(out).replace(QStringLiteral(".png"), QStringLiteral("_start_error.png")));
    if (!saved) {
        // The message names the path given on the command line, whichever of the four pictures
        // failed.
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
