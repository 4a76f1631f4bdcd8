// The credential screens' state on a vault of n internet accounts (1,000, 10,000 and 50,000), n/10
// secure codes and n/20 folders nested up to six deep. What one change costs: building, sorting and
// flattening the tree; one keystroke of the search (with the search keys kept between keystrokes, and
// computed afresh); the strengths after one edit; select-all with a membership test for every row.
// The tab itself, drawn offscreen: one keystroke of the search up to its rows painted, and a scroll
// through every row with the event loop's longest stall. The internet account form's password
// feedback for each keystroke.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <map>

#include "app/app_shell.h"
#include "app/features/credentials/credential_lists_state.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/credentials/selected_credentials.h"
#include "app/features/internet_account/internet_account_form.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/theme.h"
#include "tests/support/credential_fixture.h"
#include "tests/support/stall_probe.h"

namespace {

using namespace lockwren;
using namespace lockwren::app;
using lockwren::testing::FixtureVaultContent;
using lockwren::testing::makeCredentialFixture;
using lockwren::testing::withStrengths;

// The vault of `accounts` internet accounts, with a tenth as many secure codes and a twentieth as
// many folders.
lockwren::testing::CredentialFixtureShape shapeOf(std::int64_t accounts)
{
    const int n = static_cast<int>(accounts);
    return {.accounts = n, .codes = n / 10, .folders = n / 20};
}

const CredentialListsPtr& fixture(std::int64_t accounts)
{
    static std::map<std::int64_t, CredentialListsPtr> lists;
    auto& made = lists[accounts];
    if (!made) made = withStrengths(makeCredentialFixture(shapeOf(accounts)));
    return made;
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
}

// What one typing of "account 12" sends, keystroke after keystroke, and back.
const std::vector<QString>& keystrokes()
{
    static const std::vector<QString> texts = [] {
        std::vector<QString> out;
        const QString word = QStringLiteral("account 12");
        for (qsizetype i = 1; i <= word.size(); ++i)
            out.push_back(word.left(i));
        for (qsizetype i = word.size() - 1; i >= 1; --i)
            out.push_back(word.left(i));
        return out;
    }();
    return texts;
}

void TreeBuildSortFlatten(benchmark::State& state)
{
    const auto& lists = fixture(state.range(0));
    for (auto _ : state) {
        const FolderTree root = buildRawFolderTree("Root folder", lists, CredentialFilter::none(), QString());
        auto rows = root.getFlatListOfFoldersAndItems({});
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(TreeBuildSortFlatten)->Apply(sizes);

// The tab's rebuild after a new vault state: the tree with the search keys kept from the last one.
void TreeRebuildWithKeptKeys(benchmark::State& state)
{
    const auto& lists = fixture(state.range(0));
    SearchKeyCache keys;
    buildRawFolderTree("Root folder", lists, CredentialFilter::none(), QString(), {.keyCache = &keys});
    for (auto _ : state) {
        const FolderTree root = buildRawFolderTree("Root folder", lists, CredentialFilter::none(), QString(),
                                                   {.keyCache = &keys});
        auto rows = root.getFlatListOfFoldersAndItems({});
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(TreeRebuildWithKeptKeys)->Apply(sizes);

void SearchKeystrokeCachedKeys(benchmark::State& state)
{
    FixtureVaultContent source(fixture(state.range(0)));
    CredentialListsState lists(source, [](const InternetAccountState&, int) { return Strength::strong; });
    CredentialFilterState filter;
    CredentialSearchQuery search;
    CredentialTreeState tree(lists, filter, search, QStringLiteral("Root folder"));
    tree.filteredTree();
    std::size_t next = 0;
    for (auto _ : state) {
        search.setValue(keystrokes()[next++ % keystrokes().size()]);
        auto shown = tree.filteredTree();
        benchmark::DoNotOptimize(shown.get());
    }
}
BENCHMARK(SearchKeystrokeCachedKeys)->Apply(sizes);

// A new vault state (one account renamed) while the tab shows the tree, without and with a search:
// the holder's rebuild (lists with strengths kept, tree, search).
void TabRebuildAfterAnEdit(benchmark::State& state)
{
    const bool searching = state.range(1) != 0;
    FixtureVaultContent source(fixture(state.range(0)));
    CredentialListsState lists(source, [](const InternetAccountState&, int) { return Strength::strong; });
    CredentialFilterState filter;
    CredentialSearchQuery search;
    CredentialTreeState tree(lists, filter, search, QStringLiteral("Root folder"));
    if (searching) search.setValue(QStringLiteral("account 12"));
    tree.filteredTree();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto edited = std::make_shared<CredentialLists>(*fixture(state.range(0)));
        auto& account = edited->internetAccounts[77];
        account = account.copyWith({.name = lockwren::testing::numbered("Renamed ", round++)});
        source.set(edited);
        state.ResumeTiming();
        auto shown = tree.filteredTree();
        benchmark::DoNotOptimize(shown.get());
    }
}
BENCHMARK(TabRebuildAfterAnEdit)
    ->ArgsProduct({{1'000, 10'000, 50'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The same keystrokes with the tree built and searched from scratch, keys computed afresh.
void SearchKeystrokeUncached(benchmark::State& state)
{
    const auto& lists = fixture(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        const FolderTree root = buildRawFolderTree("Root folder", lists, CredentialFilter::none(),
                                                   keystrokes()[next++ % keystrokes().size()]);
        benchmark::DoNotOptimize(root.subFolders.data());
    }
}
BENCHMARK(SearchKeystrokeUncached)->Apply(sizes);

// One account's password edited: the list with every strength (zxcvbn), of which only what the
// edit changed is rated again.
void StrengthsAfterOneEdit(benchmark::State& state)
{
    const auto lists = makeCredentialFixture(shapeOf(state.range(0)));
    FixtureVaultContent source(lists);
    CredentialListsState strengths(source);
    strengths.lists();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto edited = std::make_shared<CredentialLists>(*lists);
        auto& account = edited->internetAccounts[edited->internetAccounts.size() * 43 / 100];
        account =
            account.copyWith({.password = lockwren::testing::numbered("Edited-", round++ % 2, "-password")});
        source.set(edited);
        state.ResumeTiming();
        auto rated = strengths.lists();
        benchmark::DoNotOptimize(rated.get());
    }
    state.counters["ratings"] = strengths.lastRatingCount();
}
BENCHMARK(StrengthsAfterOneEdit)->Apply(sizes);

void SelectAllThenIsSelectedForEveryRow(benchmark::State& state)
{
    const FolderTree root =
        buildRawFolderTree("Root folder", fixture(state.range(0)), CredentialFilter::none(), QString());
    const auto rows = root.allElementsWhere([](const CredentialElementState&) { return true; });
    SelectedCredentials selection;
    for (auto _ : state) {
        selection.selectAll(root);
        int ticked = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            ticked += selection.isSelected(*rows[i]);
        benchmark::DoNotOptimize(ticked);
    }
}
BENCHMARK(SelectAllThenIsSelectedForEveryRow)->Apply(sizes);

// The credentials tab of the vault, shown at 600 x 800 with its rows read (no folded folder).
struct ShownTab {
    explicit ShownTab(std::int64_t accounts) : source(fixture(accounts))
    {
        app::CredentialsTabSetup setup;
        setup.source = &source;
        setup.rating = [](const InternetAccountState& account, int) {
            return account.strength().value_or(Strength::unknown);
        };
        view = std::make_unique<CredentialsView>(shell.context(), std::move(setup));
        view->resize(600, 800);
        view->show();
        QCoreApplication::processEvents();
    }
    double elapsedMs(const std::chrono::steady_clock::time_point& since) const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    }

    state::ProviderContainer container;
    AppShell shell{container, Language::en};
    FixtureVaultContent source;
    std::unique_ptr<CredentialsView> view;
};

// One keystroke of the search (after the bar's pause in typing): the tree searched, the rows handed
// to the list, and the list painted. Goal: 16 ms at 10,000 accounts.
void TabKeystrokeToPaintedRows(benchmark::State& state)
{
    ShownTab tab(state.range(0));
    std::size_t next = 0;
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tab.view->search().setValue(keystrokes()[next++ % keystrokes().size()]);
        tab.view->list()->viewport()->repaint();
        worst = std::max(worst, tab.elapsedMs(start));
    }
    state.counters["worst_ms"] = worst;
    state.counters["rows"] = double(tab.view->list()->model()->rowCount());
}
BENCHMARK(TabKeystrokeToPaintedRows)->Apply(sizes);

// The list scrolled from its first row to its last, three rows per step as a mouse wheel does, each
// step painted through the event loop. Goal: no stall over 16 ms.
void TabScrollThroughEveryRow(benchmark::State& state)
{
    ShownTab tab(state.range(0));
    QScrollBar* bar = tab.view->list()->verticalScrollBar();
    const int step = 3 * app::CredentialRowDelegate::kRowHeight;
    lockwren::test::StallProbe probe(std::chrono::milliseconds(1));
    double worst = 0;
    qint64 longest = 0;
    for (auto _ : state) {
        bar->setValue(0);
        QCoreApplication::processEvents();
        probe.start();
        for (int value = 0; value <= bar->maximum(); value += step) {
            const auto start = std::chrono::steady_clock::now();
            bar->setValue(value);
            QCoreApplication::processEvents();
            worst = std::max(worst, tab.elapsedMs(start));
        }
        longest = std::max<qint64>(longest, probe.stop().count());
    }
    state.counters["longest_stall_ms"] = double(longest);
    state.counters["worst_step_ms"] = worst;
    state.counters["rows"] = double(tab.view->list()->model()->rowCount());
}
BENCHMARK(TabScrollThroughEveryRow)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The internet account form's password feedback per keystroke: the estimate, the warning line and
// the advice block (the field has the keyboard) for each character typed, up to the repaint, over
// passwords of dictionary words, keyboard rows and repeats of the given length. Counters: the worst
// keystroke and the mean. Goal: the worst keystroke at most 6 ms.
void PasswordFeedbackPerKeystroke(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const QString words = QStringLiteral("correcthorsebatterystaplepassword1234qwertyuiopasdfghjkl");
    const QStringList samples{words.repeated(4).left(length),
                              QStringLiteral("qwertyuiop1234567890").repeated(8).left(length),
                              QStringLiteral("Aa1!").repeated(40).left(length)};
    const auto l10n = lookupAppLocalizations(QStringLiteral("fr"));
    app::InternetAccountFormInputs inputs;
    app::InternetAccountForm form(*l10n, inputs);
    form.resize(480, 900);
    form.show();
    QLineEdit* field = form.passwordField();
    QFocusEvent focusIn(QEvent::FocusIn);
    QCoreApplication::sendEvent(field, &focusIn);
    double worst = 0;
    double total = 0;
    std::int64_t keystrokes = 0;
    for (auto _ : state) {
        for (const QString& sample : samples) {
            field->clear();
            for (int i = 1; i <= sample.size(); ++i) {
                const auto start = std::chrono::steady_clock::now();
                field->setText(sample.left(i));
                form.repaint();
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                worst = std::max(worst, ms);
                total += ms;
                ++keystrokes;
            }
        }
    }
    state.counters["worst_keystroke_ms"] = worst;
    state.counters["mean_keystroke_ms"] = keystrokes ? total / double(keystrokes) : 0;
}
BENCHMARK(PasswordFeedbackPerKeystroke)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The tab is drawn offscreen unless a display is asked for.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::applyTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
