/*
 * Drives a real shell window through its layers of pages, dialogs, loading overlay and toasts with
 * simulated mouse and keyboard input. The usual pattern starts a coroutine with fireAndForget,
 * which runs it up to its first suspension, so the dialog or overlay it opens can be inspected on
 * the very next line. The test then acts on a widget, lets the event loop turn and reads the
 * result the coroutine stored in a local. Those results are written through references, so the
 * locals and the capturing lambdas must live until the coroutine has ended.
 */
#include "app/app_shell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/components/dialogs.h"
#include "app/components/widgets/qr_code_view.h"
#include "app/features/credentials/credential_menus.h"
#include "app/routing/app_router.h"
#include "app/utils/outcome.h"
#include "core/exceptions/core_exceptions.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/app/support/shell_harness.h"
#include "tests/support/event_loop.h"
#include "tests/support/gate.h"
#include "tests/support/stall_probe.h"

namespace lockwren::app {
namespace {

using namespace std::chrono_literals;

// The timer lives in the coroutine's frame, so it survives the suspension; awaiting it resumes on
// its timeout, which needs a running event loop.
QCoro::Task<void> sleep(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QCoro::Task<int> slowValue(int ms, int value)
{
    co_await sleep(ms);
    co_return value;
}

// Fails only after a suspension, so the exception travels through the awaited task and is not
// thrown at the call. The flag picks between an exception of the application's own family and a
// foreign one.
QCoro::Task<int> slowFailure(int ms, bool core)
{
    co_await sleep(ms);
    if (core) throw VaultLockedException();
    throw std::runtime_error("format error");
}

// Gives each test an active window with the vault page on top of the home page, so the router
// starts at depth 2.
class Layers : public ::testing::Test {
protected:
    Layers()
    {
        shell.resize(800, 600);
        shell.show();
        shell.activateWindow();
        // Focus checks and key events depend on an active window, and activation is asynchronous
        // on many platforms, so the fixture waits for it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shell));
        go(VaultRoute{}, shell.context());
    }
    ~Layers() override
    {
        // Dialogs left open end now, and their awaiting coroutines resume before the test's locals go.
        while (shell.dialogCount() > 0)
            shell.closeDialog(shell.topDialog(), std::nullopt);
        // One more turn of the event loop lets the work queued by closing the dialogs run while
        // the shell still exists.
        QTest::qWait(1);
    }
    LoadingNotifier& loading() { return loadingNotifierProvider.notifier(container); }
    QWidget* find(const char* name) { return shell.findChild<QWidget*>(QString::fromLatin1(name)); }

    // Declared before the shell that is built on it: members are destroyed in reverse order, so
    // the container outlives the shell.
    state::ProviderContainer container;
    AppShell shell{container, Language::en, 300ms};
};

TEST_F(Layers, NothingReachesPagesOrDialogsUnderTheOverlayUntilTheLastRunEnds)
{
    int clicks = 0;
    auto* button = new QPushButton(QStringLiteral("Lock"), shell.router().topPage());
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // Qt keeps a child added to an already visible parent hidden until it is shown explicitly.
    button->show();
    auto* field = new QLineEdit(shell.router().topPage());
    field->show();
    field->setFocus();

    // Empty means the run has not ended yet, which is what the waits below poll.
    std::optional<Outcome<int>> first, second;
    // The closure is a named local because the suspended coroutine still reads its captures. The
    // text is taken by value, so the frame owns it, while the result goes to the caller's
    // optional.
    auto named = [&](int ms, QString text, std::optional<Outcome<int>>& into) -> QCoro::Task<void> {
        into = co_await runWithLoading(loading(), slowValue(ms, ms), text);
    };
    // The waits below are conditions, not durations: under a loaded machine the short run may end
    // late, and the long one is long enough to still hold the overlay then.
    fireAndForget(named(1000, QStringLiteral("Synchronising"), second));
    fireAndForget(named(30, QStringLiteral("Unlocking"), first));
    // No events have been processed yet: the overlay has to be up as soon as the run starts,
    // leaving no gap for input.
    EXPECT_TRUE(find("loadingOverlay")->isVisible());
    EXPECT_TRUE(shell.inputBlocked());

    // QTest delivers events straight to the widget it is given, without looking for what lies
    // above it. Covering the page is therefore not enough to pass; the shell must refuse the input
    // itself.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(shell.router().depth(), 2); // the back action was refused

    auto* message = shell.findChild<QLabel*>(QStringLiteral("loadingMessage"));
    // With two runs in progress the overlay shows the text of the one started last, and goes back
    // to the earlier text when that one ends.
    EXPECT_EQ(message->text(), QStringLiteral("Unlocking"));
    // The later, shorter run ends; the first still holds the overlay.
    ASSERT_TRUE(testing::processEventsUntil([&] { return first.has_value(); }));
    ASSERT_TRUE(first->isSuccess());
    EXPECT_TRUE(shell.inputBlocked());
    EXPECT_EQ(message->text(), QStringLiteral("Synchronising"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return second.has_value(); }));
    ASSERT_TRUE(second->isSuccess());
    // slowValue was given its delay as its value, so 1000 shows that this result belongs to the
    // long run.
    EXPECT_EQ(second->value(), 1000);
    EXPECT_FALSE(shell.inputBlocked());
    EXPECT_FALSE(find("loadingOverlay")->isVisible());
    // The same click that was refused above now counts, which shows that the block was lifted and
    // that the button worked all along.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(Layers, GuardedRunsTurnEveryFailureIntoACoreExceptionAndAlwaysHideTheOverlay)
{
    // Both runs overlap, so the depth must come back to 0 through two separate failures.
    std::optional<Outcome<int>> core, other;
    auto run = [&](bool isCore, std::optional<Outcome<int>>& into) -> QCoro::Task<void> {
        into = co_await runWithLoading(loading(), slowFailure(5, isCore));
    };
    fireAndForget(run(true, core));
    fireAndForget(run(false, other));
    ASSERT_TRUE(testing::processEventsUntil([&] { return core && other; }));
    ASSERT_TRUE(core->isFailure());
    // An exception of the application's own family keeps its kind, whereas the std::runtime_error
    // below is reported as UnhandledException.
    EXPECT_STREQ(core->exception().kindName(), "VaultLockedException");
    ASSERT_TRUE(other->isFailure());
    EXPECT_STREQ(other->exception().kindName(), "UnhandledException");
    EXPECT_EQ(loading().depth(), 0);
    EXPECT_FALSE(shell.inputBlocked());

    // A task that raises (built by other means than toOutcomeTask) also leaves the overlay hidden.
    bool raised = false;
    auto raising = [&]() -> QCoro::Task<void> {
        // This task throws where it should return an Outcome, so nothing has converted the
        // exception and it passes through runWithLoading to the catch below. The overlay must be
        // released on that path too.
        OutcomeTask<int> task = []() -> QCoro::Task<Outcome<int>> {
            co_await sleep(1);
            throw std::logic_error("broken chain");
        };
        try {
            co_await runWithLoading<int>(loading(), task);
        } catch (const std::logic_error&) {
            raised = true;
        }
    };
    fireAndForget(raising());
    EXPECT_TRUE(testing::processEventsUntil([&] { return raised; }));
    EXPECT_FALSE(shell.inputBlocked());
}

// A menu's batch ends its own run of the overlay: a run that another flow (a browser's unlock, a link)
// started meanwhile stays up until it ends, and then nothing is left blocking the window.
TEST_F(Layers, AMenusBatchEndsItsOwnRunOfTheOverlay)
{
    QWidget page;
    ScreenMenuUi menu(&page, shell.context(), false, {});
    // The menu's hold on the overlay is the first; the guarded run started below adds the second.
    menu.showLoading();
    // The gate keeps the run suspended until the test opens it, so the order of the two endings is
    // fixed and does not depend on timing.
    testing::Gate gate;
    std::optional<Outcome<int>> result;
    const OutcomeTask<int> task = [&gate]() -> QCoro::Task<Outcome<int>> {
        co_await gate.wait();
        co_return Outcome<int>::success(7);
    };
    auto run = [&]() -> QCoro::Task<void> { result = co_await runWithLoading<int>(loading(), task); };
    fireAndForget(run());
    ASSERT_EQ(loading().depth(), 2);
    // Gives up one hold, from 2 to 1. If it cleared the overlay outright, the window would accept
    // input while the other run is still going.
    menu.hideLoading();
    EXPECT_EQ(loading().depth(), 1);
    EXPECT_TRUE(shell.inputBlocked()) << "the later run still goes";
    gate.succeed();
    ASSERT_TRUE(testing::processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(loading().depth(), 0);
    EXPECT_FALSE(shell.inputBlocked());
}

// A window closed while its request ran: the request's end finds the overlay's holder gone with its
// container, and hides nothing (it read the freed holder before).
TEST(GuardedRun, EndingAfterItsContainerIsGoneTouchesNothing)
{
    // Held by pointer so that the test can destroy the container while the run is suspended.
    auto container = std::make_unique<state::ProviderContainer>();
    // This reference dangles once the container is reset, so the test reads the depth before that
    // and not after.
    LoadingNotifier& loading = loadingNotifierProvider.notifier(*container);
    testing::Gate gate;
    std::optional<Outcome<int>> result;
    const OutcomeTask<int> task = [&gate]() -> QCoro::Task<Outcome<int>> {
        co_await gate.wait();
        co_return Outcome<int>::success(7);
    };
    auto run = [&]() -> QCoro::Task<void> { result = co_await runWithLoading<int>(loading, task); };
    fireAndForget(run());
    EXPECT_EQ(loading.depth(), 1);
    container.reset();
    gate.succeed();
    // No events are processed between opening the gate and this check, so the coroutine must have
    // resumed and finished inside succeed().
    ASSERT_TRUE(result.has_value());
    // Losing the overlay's holder does not lose the result: the task's own value still arrives.
    EXPECT_EQ(result->value(), 7);
}

TEST_F(Layers, ToastsReplaceEachOtherBatchesStackAndKeepEqualLines)
{
    auto& toasts = shell.notifications();
    // Counts the dismissal callbacks of the two info toasts that have one, the first replaced and
    // the last expired, so it ends at 2.
    int dismissed = 0;
    toasts.info(QStringLiteral("copied"), [&] { ++dismissed; });
    toasts.error(QStringLiteral("failed"));
    EXPECT_EQ(dismissed, 1); // removed by the next single toast
    ASSERT_EQ(toasts.shownToasts().size(), 1u);

    // Raises the overlay so that the batch is shown while it is up, as the layer check below
    // needs.
    loading().show();
    // Two lines are equal on purpose: they must appear as two toasts and not be merged. With the
    // "failed" toast still up, the total is 1 + 3 = 4.
    const auto batch = toasts.notifyMultiple({{QStringLiteral("Account imported"), NotificationType::success},
                                              {QStringLiteral("Account imported"), NotificationType::success},
                                              {QStringLiteral("Skipped"), NotificationType::info}});
    ASSERT_EQ(toasts.shownToasts().size(), 4u); // a batch removes nothing
    const int bottom = toasts.height();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1 to get the free
    // space below it. The first toast leaves 30 pixels and each next one sits 64 higher: 30, 94,
    // 158.
    EXPECT_EQ(bottom - batch[0]->geometry().bottom() - 1, 30);
    EXPECT_EQ(bottom - batch[1]->geometry().bottom() - 1, 94);
    EXPECT_EQ(bottom - batch[2]->geometry().bottom() - 1, 158);
    // Above the overlay, and letting clicks through.
    EXPECT_EQ(shell.layerOf(batch[0]), 3);
    EXPECT_TRUE(batch[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    loading().hide();

    toasts.info(QStringLiteral("single"), [&] { ++dismissed; });
    // A single toast clears whatever is shown, so the four toasts become one.
    EXPECT_EQ(toasts.shownToasts().size(), 1u);
    // Gone at the end of its life, however late the loaded machine runs its timer.
    EXPECT_TRUE(testing::processEventsUntil([&] { return dismissed == 2; }));
    EXPECT_TRUE(toasts.shownToasts().empty());

    const QString longText = QStringLiteral("word ").repeated(400);
    auto cut = toasts.error(longText);
    // Text that does not fit is cut and ends with the ellipsis character U+2026; the full text has
    // 400 × 5 = 2000 characters.
    EXPECT_TRUE(cut->shownText().endsWith(QChar(0x2026)));
    EXPECT_LT(cut->shownText().size(), longText.size());
}

// Where the dialog coroutines leave their results, with "not ended yet" kept apart from any
// answer.
struct Answer {
    std::optional<bool> confirmed;
    // The outer optional is empty until the dialog ends; the inner one is empty when it ended
    // without a text. Cancelling therefore gives a filled outer and an empty inner value.
    std::optional<std::optional<QString>> text;
};

// The answer is held by reference across the suspension, so it must outlive the dialog; the
// context is copied into the frame.
QCoro::Task<void> confirm(DialogContext context, Answer& answer, bool deletion)
{
    if (deletion)
        answer.confirmed = co_await showDeletionConfirmationDialog(context, QStringLiteral("Delete it?"));
    else
        answer.confirmed = co_await migrationWarning(context);
}

QCoro::Task<void> editText(DialogContext context, Answer& answer, std::optional<QString> initial)
{
    answer.text = co_await showTextEditionDialog(context, QStringLiteral("Folder name"), initial);
}

TEST_F(Layers, ConfirmationsAnswerTrueOnlyWhenConfirmed)
{
    const DialogContext dialogs = shell.context().dialogs();
    enum class Act { confirm, cancel, outside, escape };
    struct Case {
        bool deletion;
        Act act;
        bool expected;
    };
    const Case cases[] = {{true, Act::confirm, true},  {true, Act::cancel, false},
                          {true, Act::outside, false}, {true, Act::escape, false},
                          {false, Act::confirm, true}, {false, Act::outside, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.act));
        Answer answer;
        // Runs as far as the open dialog, which is why topDialog() can be read at once.
        fireAndForget(confirm(dialogs, answer, c.deletion));
        QWidget* card = shell.topDialog();
        ASSERT_TRUE(card);
        auto* cancel = card->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        auto* ok = card->findChild<QPushButton*>(c.deletion ? QStringLiteral("confirmButton")
                                                            : QStringLiteral("continueButton"));
        EXPECT_EQ(cancel->text(), QStringLiteral("CANCEL"));
        EXPECT_EQ(ok->text(), c.deletion ? QStringLiteral("DELETE") : QStringLiteral("CONTINUE"));
        switch (c.act) {
        case Act::confirm:
            QTest::mouseClick(ok, Qt::LeftButton);
            break;
        case Act::cancel:
            QTest::mouseClick(cancel, Qt::LeftButton);
            break;
        case Act::outside:
            // The card's parent is the area around it, and a point 5 pixels from that area's
            // corner lies outside the card.
            QTest::mouseClick(card->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
            break;
        case Act::escape:
            QTest::keyClick(cancel, Qt::Key_Escape);
            break;
        }
        // Lets the awaiting coroutine resume and store its answer before it is checked.
        QTest::qWait(1);
        // An empty optional does not equal false, so a dialog that never answered fails here even
        // in the cases that expect a refusal.
        EXPECT_EQ(answer.confirmed, c.expected);
        EXPECT_EQ(shell.dialogCount(), 0);
    }
}

TEST_F(Layers, TextEntryRefusesAnEmptyTextAndIgnoresClicksOutside)
{
    const DialogContext dialogs = shell.context().dialogs();
    Answer answer;
    fireAndForget(editText(dialogs, answer, QStringLiteral("Taxes")));
    QWidget* card = shell.topDialog();
    auto* field = card->findChild<QLineEdit*>(QStringLiteral("textField"));
    EXPECT_TRUE(field->hasFocus()); // reachable by keyboard at once
    // Unlike the confirmations, a click beside the card must not close this dialog, which would
    // lose the typed text.
    QTest::mouseClick(card->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shell.dialogCount(), 1);

    field->clear();
    // Return submits like the save button, but an empty field keeps the dialog open and shows the
    // error.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(shell.dialogCount(), 1);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("fieldError"))->text(),
              QStringLiteral("This field is required"));
    QTest::keyClicks(field, QStringLiteral("  "));
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    QTest::qWait(1);
    // Checks both levels, that the dialog ended and that it gave a text, before the double
    // dereference below.
    ASSERT_TRUE(answer.text && *answer.text);
    EXPECT_EQ(**answer.text, QStringLiteral("  ")); // as typed, not trimmed

    // Saving without an edit returns the initial text; it is not treated as a cancellation.
    Answer unchanged;
    fireAndForget(editText(dialogs, unchanged, QStringLiteral("Taxes")));
    QTest::mouseClick(shell.topDialog()->findChild<QPushButton*>(QStringLiteral("saveButton")),
                      Qt::LeftButton);
    Answer cancelled;
    fireAndForget(editText(dialogs, cancelled, std::nullopt));
    QTest::mouseClick(shell.topDialog()->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(unchanged.text, std::optional<QString>(QStringLiteral("Taxes")));
    ASSERT_TRUE(cancelled.text);
    EXPECT_FALSE(*cancelled.text);
}

TEST_F(Layers, TabGoesRoundTheOpenDialogWithoutReachingThePage)
{
    auto* pageButton = new QPushButton(QStringLiteral("Page"), shell.router().topPage());
    pageButton->show();
    Answer answer;
    fireAndForget(confirm(shell.context().dialogs(), answer, true));
    QWidget* card = shell.topDialog();
    // Each press goes to whichever widget has focus at that moment, so a single step that leaves
    // the card is caught where it happens.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::qWait(1);
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget()));
    }
    // The keyboard alone confirms.
    while (QApplication::focusWidget()->objectName() != QStringLiteral("confirmButton"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::qWait(1);
    EXPECT_EQ(answer.confirmed, true);
}

TEST_F(Layers, UrlDialogShowsTheCodeAndCopiesTheUrlWithAToast)
{
    const QString url = QStringLiteral("https://pro.example.org/pro-setup?url=https%3A%2F%2Fv.example.org");
    bool ended = false;
    // The dialog returns no value, so the continuation only records that it ended.
    fireAndForget(showUrlDialog(shell.context().dialogs(), url).then([&] { ended = true; }));
    QWidget* card = shell.topDialog();
    auto* code = card->findChild<QrCodeView*>(QStringLiteral("urlQrCode"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), QSize(200, 200));
    // A module count above zero shows that the address was really encoded and the view is not just
    // an empty square.
    EXPECT_GT(code->modules(), 0);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("urlText"))->text(), url);
    QTest::mouseClick(card->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shell.dialogCount(), 1); // not dismissed by a click outside

    auto* copy = card->findChild<QWidget*>(QStringLiteral("copyUrlButton"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy Url"));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
    ASSERT_EQ(shell.notifications().shownToasts().size(), 1u);
    EXPECT_EQ(shell.notifications().shownToasts()[0]->message(), QStringLiteral("Url copied to clipboard"));
    // Copying left the dialog open; it is this button that ends it.
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_TRUE(ended);
}

TEST_F(Layers, FrenchButtonsAreInCapitals)
{
    Answer answer;
    // The French shell has a container of its own, declared first so that it outlives the shell.
    state::ProviderContainer other;
    auto french = std::make_unique<AppShell>(other, Language::fr);
    fireAndForget(editText(french->context().dialogs(), answer, std::nullopt));
    EXPECT_EQ(french->topDialog()->findChild<QPushButton*>(QStringLiteral("saveButton"))->text(),
              QStringLiteral("ENREGISTRER"));
    // Opened on top of the text dialog, so topDialog() now gives this one. Both coroutines share
    // one Answer but write different fields.
    fireAndForget(confirm(french->context().dialogs(), answer, true));
    EXPECT_EQ(french->topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton"))->text(),
              QStringLiteral("SUPPRIMER"));
    // Destroying the shell must resume both waiting coroutines: the confirmation reads the missing
    // value as false, the text dialog as an empty inner optional.
    french.reset(); // the open dialogs end without a value
    QTest::qWait(1);
    EXPECT_EQ(answer.confirmed, false);
    ASSERT_TRUE(answer.text);
    EXPECT_FALSE(*answer.text);
}

// A screen that awaits a dialog and then uses itself: it checks it still exists first.
class AwaitingPage : public QWidget {
public:
    AwaitingPage(const ScreenContext& context, QWidget* parent) : QWidget(parent), context_(context) {}
    // A member coroutine does not keep its object alive, so the page can be destroyed while this
    // is suspended.
    QCoro::Task<void> askThenRename()
    {
        // Lives in the coroutine's frame, not in the page, and Qt clears it when the page is
        // destroyed.
        QPointer<AwaitingPage> self(this);
        const bool confirmed =
            co_await showDeletionConfirmationDialog(context_.dialogs(), QStringLiteral("Delete?"));
        // Nothing of the page may be touched between the await and this check; setObjectName below
        // would otherwise run on a destroyed object.
        if (!self) co_return;
        setObjectName(confirmed ? QStringLiteral("confirmed") : QStringLiteral("declined"));
    }

private:
    ScreenContext context_;
};

TEST_F(Layers, APageDestroyedOrClosedWhileAwaitingEndsQuietly)
{
    auto* page = new AwaitingPage(shell.context(), shell.router().topPage());
    fireAndForget(page->askThenRename());
    delete page; // the screen goes while its dialog is open
    // The dialog belongs to the shell and is still open after its page has gone; confirming it
    // resumes the coroutine, which finds its pointer cleared and stops.
    QTest::mouseClick(shell.topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    QTest::qWait(1);

    // A caller awaiting a pushed page whose shell goes away.
    int ended = 0;
    {
        state::ProviderContainer other;
        auto doomed = std::make_unique<AppShell>(other, Language::en);
        // Captures nothing and takes what it needs as parameters, because the closure goes at the
        // end of this block while a coroutine may still have to resume. The counter is declared
        // outside the block for the same reason.
        auto awaitPush = [](AppShell* s, int& count) -> QCoro::Task<void> {
            co_await push(ImportCredentialsRoute{}, s->context());
            ++count;
        };
        fireAndForget(awaitPush(doomed.get(), ended));
        EXPECT_EQ(doomed->router().depth(), 2);
        // The first push ends by a normal pop, the second by the destruction of the shell, and
        // each adds one to the count.
        doomed->router().pop();
        fireAndForget(awaitPush(doomed.get(), ended));
        doomed.reset();
    }
    QTest::qWait(1);
    EXPECT_EQ(ended, 2);
}

TEST_F(Layers, KeyboardBackClosesTheTopDialogThenTheTopPage)
{
    go(VaultSettingsRoute{}, shell.context());
    Answer answer;
    fireAndForget(migrationWarning(shell.context().dialogs()).then([&](bool v) { answer.confirmed = v; }));
    // The first back key is used up by the dialog, which answers false, and the three pages stay
    // as they are.
    QTest::keyClick(shell.topDialog(), Qt::Key_Left, Qt::AltModifier);
    QTest::qWait(1);
    EXPECT_EQ(answer.confirmed, false);
    EXPECT_EQ(shell.router().depth(), 3);
    // With no dialog left, the next back key closes the settings page and uncovers the vault.
    QTest::keyClick(shell.router().topPage(), Qt::Key_Escape);
    EXPECT_EQ(shell.router().location(), QStringLiteral("/vault"));
}

TEST_F(Layers, AGuardedFlowKeepsTheEventLoopResponsive)
{
    test::StallProbe probe;
    probe.start();
    std::optional<Outcome<int>> outcome;
    auto flow = [&]() -> QCoro::Task<void> {
        outcome = co_await runWithLoading(loading(), slowValue(100, 1));
        shell.notifications().success(QStringLiteral("Done"));
        go(VaultSettingsRoute{}, shell.context());
    };
    fireAndForget(flow());
    // The outcome is set before the toast and the page change, but they follow without a
    // suspension, so they have run too when the wait sees it.
    ASSERT_TRUE(testing::processEventsUntil([&] { return outcome.has_value(); }));
    // Keeps the loop turning a little longer, so that work queued by the toast and the new page
    // falls within the probe's measurement.
    QTest::qWait(50);
    // The stall is a figure of the machine as much as of the code: checked where a limit is given.
    testing::reportLongestStall(probe);
}

} // namespace
} // namespace lockwren::app
