// Renders the window's layers one over the other to PNG files, in English and in French: a page, a
// dialog over it, the busy overlay over the dialog, a toast over the overlay, and the other dialogs.
// Run offscreen (QT_QPA_PLATFORM=offscreen) or in a real window: layer_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <cstdio>

#include "app/app_shell.h"
#include "app/components/dialogs.h"
#include "app/routing/app_router.h"
#include "platform/runtime/fire_and_forget.h"

using namespace lockwren;
using namespace lockwren::app;

namespace {

// Toast lifetime handed to the shell. It must stay longer than the 350 ms of settle(), or a toast
// would be gone before its picture, and the waits between toasts use it to let the old ones
// expire.
constexpr int kToastMs = 1500;

void settle()
{
    QTest::qWait(350); // past the toasts' fade-in
}

bool save(QWidget& window, const QDir& folder, const QString& name)
{
    settle();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Plays one scripted session in a single shell, so the order matters: pictures 1 to 4 pile up
// layers without closing any, and from there each step clears what it showed before the next
// begins.
bool renderLanguage(Language language, const QDir& folder)
{
    const QString suffix = language == Language::fr ? QStringLiteral("_fr") : QStringLiteral("_en");
    state::ProviderContainer container;
    // Short-lived toasts, so that each picture shows only its own.
    AppShell shell(container, language, std::chrono::milliseconds(kToastMs));
    shell.resize(800, 600);
    shell.show();
    go(VaultRoute{}, shell.context());
    bool ok = save(shell, folder, QStringLiteral("1_page") + suffix);

    const DialogContext dialogs = shell.context().dialogs();
    const bool fr = language == Language::fr;
    // The dialog's task ends only with an answer, so it is started without waiting for it;
    // awaiting it here would block the script before the picture.
    fireAndForget(showConfirmationDialog(
        dialogs, DialogLabel{shellText(u"cancel", language), std::nullopt},
        fr ? QStringLiteral("Voulez-vous vraiment quitter ce coffre partagé\u00a0?")
           : QStringLiteral("Do you really want to leave this shared vault?"),
        DialogLabel{shellText(u"continue", language), std::nullopt},
        ConfirmationOptions{fr ? QStringLiteral("Quitter le coffre partagé")
                               : QStringLiteral("Leave shared vault"),
                            fr ? QStringLiteral("Vous perdrez l'accès à tous ses éléments.")
                               : QStringLiteral("You will lose access to all of its items.")}));
    ok &= save(shell, folder, QStringLiteral("2_dialog") + suffix);

    // The overlay is driven through the container the shell was built on, not through the shell
    // itself.
    auto& loading = loadingNotifierProvider.notifier(container);
    loading.show(fr ? QStringLiteral("Déverrouillage du coffre…") : QStringLiteral("Unlocking the vault…"));
    ok &= save(shell, folder, QStringLiteral("3_overlay") + suffix);

    shell.notifications().success(fr ? QStringLiteral("Coffre déverrouillé")
                                     : QStringLiteral("Vault unlocked"));
    ok &= save(shell, folder, QStringLiteral("4_toast") + suffix);

    loading.hide();
    shell.back(); // dismisses the confirmation
    // By now the first toast has lived through the 350 ms of its own picture as well, so at least
    // 1850 ms have passed against a lifetime of 1500 and the batch appears alone.
    QTest::qWait(kToastMs);
    // The first two entries are identical on purpose of the picture: it shows what a batch does
    // with a repeated message, next to one error and one piece of information.
    shell.notifications().notifyMultiple(
        {{fr ? QStringLiteral("Compte Banque importé") : QStringLiteral("Account Bank imported"),
          NotificationType::success},
         {fr ? QStringLiteral("Compte Banque importé") : QStringLiteral("Account Bank imported"),
          NotificationType::success},
         {fr ? QStringLiteral("Impossible de créer un compte avec les données importées : ligne 3")
             : QStringLiteral("Cannot create an account with the imported data: line 3"),
          NotificationType::error},
         {fr ? QStringLiteral("2 comptes ignorés") : QStringLiteral("2 accounts skipped"),
          NotificationType::info}});
    ok &= save(shell, folder, QStringLiteral("5_toast_batch") + suffix);
    QTest::qWait(kToastMs);

    fireAndForget(showDeletionConfirmationDialog(
        dialogs, fr ? QStringLiteral("Supprimer ce dossier et tout son contenu ?")
                    : QStringLiteral("Delete this folder and all of its content?")));
    ok &= save(shell, folder, QStringLiteral("6_deletion") + suffix);
    shell.back();

    fireAndForget(showTextEditionDialog(dialogs,
                                        fr ? QStringLiteral("Nom du dossier") : QStringLiteral("Folder name"),
                                        QStringLiteral("Finances")));
    ok &= save(shell, folder, QStringLiteral("7_text_entry") + suffix);
    // An emptied field followed by a click on the save button brings up the required-field state
    // of picture 8. Both widgets are found by object name, so renaming them in the dialog must be
    // followed here.
    if (auto* field = shell.findChild<QLineEdit*>(QStringLiteral("textField"))) field->clear();
    if (auto* saveButton = shell.findChild<QPushButton*>(QStringLiteral("saveButton"))) saveButton->click();
    ok &= save(shell, folder, QStringLiteral("8_text_entry_required") + suffix);
    shell.back();

    fireAndForget(showUrlDialog(
        dialogs, QStringLiteral("https://pro.example.org/pro-setup?url=https%3A%2F%2Fvault.example.org")));
    ok &= save(shell, folder, QStringLiteral("9_url") + suffix);
    shell.back();

    fireAndForget(migrationWarning(dialogs));
    ok &= save(shell, folder, QStringLiteral("10_migration") + suffix);
    shell.back();

    // An address typed as text rather than a route object, to draw what the router shows for one
    // it does not accept.
    shell.router().go(QStringLiteral("/vault?is-pairing=True"));
    ok &= save(shell, folder, QStringLiteral("11_not_found") + suffix);
    // Lets pending events run while the shell and its container still exist; the shell, declared
    // last, is destroyed first.
    QTest::qWait(50);
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Without an argument the pictures go to "gallery" under the current directory.
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery"));
    if (!QDir().mkpath(folder.path())) return 1;
    bool ok = renderLanguage(Language::en, folder);
    // &= evaluates its right side whatever ok holds, so the French pictures are made even if an
    // English one failed.
    ok &= renderLanguage(Language::fr, folder);
    return ok ? 0 : 1;
}
