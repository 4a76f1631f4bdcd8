// The credential screens' state on a vault of n internet accounts (1,000, 10,000 and 50,000), n/10
// secure codes and n/20 folders nested up to six deep. What one change costs: building, sorting and
// flattening the tree; one keystroke of the search (with the search keys kept between keystrokes, and
// computed afresh); the strengths after one edit; select-all with a membership test for every row.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <map>

#include "app/features/credentials/credential_lists_state.h"
#include "app/features/credentials/selected_credentials.h"
#include "tests/support/credential_fixture.h"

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
