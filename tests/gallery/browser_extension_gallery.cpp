// Renders the browser authorisation screens and the vault chooser of a link to PNG files, in English
// and in French. Run offscreen (QT_QPA_PLATFORM=offscreen): browser_extension_gallery <output folder>.
#include "app/features/browser-extension/browser_extension_screens.h"
#include "app/features/links/choose_vault_view.h"
#include "app/theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdio>

using namespace lockwren;

namespace {

// Holds a server state and nothing more. Until render() publishes one, the list screen reads the
// default state, which gives the picture without a port; the published state then gives the one
// with extensions.
class ServerStub : public Observable<LockWrenSocketServerState> {};

// Offers the chooser two personal vaults and a professional one. The unlock calls answer false and
// the challenges come back empty, so the view can be drawn while no vault is ever opened.
class GalleryVaults : public links::VaultChooserInteractions {
public:
    bool isMounted() const override { return true; }
    std::vector<VaultPublicDescription> vaults() const override
    {
        return {PersoVaultPublicDescription(1, "Home"), PersoVaultPublicDescription(3, "Family"),
                ProVaultPublicDescription(2, "d", "bob@corp.example", ProVaultConfig("Northwind Bank"),
                                          "https://pro.example", ProVaultDeviceMetadata("", "", ""))};
    }
    QCoro::Task<void> lockAllVaults() override { co_return; }
    void notifyProUnlockForbidden() override {}
    void notify(BrowserEventNotice) override {}
    QCoro::Task<bool> unlockPersoVault(std::int64_t, bool) override { co_return false; }
    QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<bool> unlockProVault(std::int64_t, AuthenticationChallenges, bool) override
    {
        co_return false;
    }
};

bool save(QWidget& widget, const QDir& folder, const QString& name)
{
    widget.resize(640, 560);
    widget.show();
    // Turns the event loop for 100 ms so that layout and painting can run before the grab. The
    // .png ending of the path is what chooses the image format.
    QTest::qWait(100);
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    widget.hide();
    return ok;
}

bool render(Language language, const QDir& folder)
{
    const QString suffix = language == Language::fr ? QStringLiteral("_fr") : QStringLiteral("_en");
    const auto l10n =
        lookupAppLocalizations(language == Language::fr ? QStringLiteral("fr") : QStringLiteral("en"));
    bool ok = true;

    links::PendingBrowserSetup pending;
    pending.keep({QStringLiteral("Firefox"), QStringLiteral("ext"), "key"});
    // The set-up callback answers with the fixed code 482913 and a new completion signal that
    // nothing here keeps, so nothing in this program ends the set-up while its screen is drawn.
    BrowserSetupState setup(QStringLiteral("Firefox"), QStringLiteral("ext"), 1, pending,
                            [](std::string, std::string, std::string, std::int64_t) {
                                return std::pair<std::string, std::shared_ptr<CompletionSignal>>{
                                    "482913", CompletionSignal::make()};
                            },
                            {});
    BrowserSetupScreen setupScreen(setup, *l10n);
    // save() stands to the left of && so that a picture is still written after an earlier one
    // failed; ok only remembers the failure.
    ok = save(setupScreen, folder, QStringLiteral("browser_setup") + suffix) && ok;

    ServerStub server;
    BrowserExtensionListState list(server, [](std::string) -> QCoro::Task<void> { co_return; });
    const QDateTime now = QDateTime::currentDateTime();
    BrowserExtensionListScreen empty(
        list, *l10n, language, [](std::int64_t) { return QString(); }, [now] { return now; });
    ok = save(empty, folder, QStringLiteral("browser_list_empty_no_port") + suffix) && ok;
    const auto twoHoursAgo = DateTime::fromCivil(2026, 1, 1, 10, 0, 0);
    // Published only after the empty list was saved, as both screens read the same list state. The
    // name lookup below knows index 1 alone: the entry ending in 1 gets "Home", the one ending in
    // 9 an empty name.
    server.publish(
        {{{"a", "k", "Firefox on Desk PC", twoHoursAgo, 1}, {"b", "k", "Edge", DateTime::nowLocal(), 9}},
         49277});
    BrowserExtensionListScreen full(
        list, *l10n, language,
        [](std::int64_t index) { return index == 1 ? QStringLiteral("Home") : QString(); },
        [now] { return now; });
    ok = save(full, folder, QStringLiteral("browser_list") + suffix) && ok;

    links::ChooseVaultState chooser(std::make_shared<GalleryVaults>(), false, true, {});
    links::ChooseVaultToUnlockView chooserView(chooser, *l10n);
    ok = save(chooserView, folder, QStringLiteral("choose_vault") + suffix) && ok;
    return ok;
}

} // namespace

// Returns 2 without a folder argument, 1 when the folder cannot be made or a picture fails, and 0
// otherwise.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    theme::applyTheme(app); // the pages' looks are the theme's, as in the application
    if (argc < 2) {
        std::fprintf(stderr, "usage: browser_extension_gallery <output folder>\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) return 1;
    // The && skips the French pictures when an English one failed.
    const bool ok = render(Language::en, folder) && render(Language::fr, folder);
    return ok ? 0 : 1;
}
