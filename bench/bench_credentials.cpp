// The credential screens' state on a large vault: 10,000 internet accounts, 1,000 secure codes and
// 500 folders nested up to six deep. What one change costs: building, sorting and flattening the
// tree; one keystroke of the search (with the search keys kept between keystrokes, and computed
// afresh); the strengths after one edit; select-all with a membership test for every row.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "app/features/credentials/credential_lists_state.h"
#include "app/features/credentials/selected_credentials.h"
#include "tests/support/credential_fixture.h"

namespace {

using namespace lockwren;
using namespace lockwren::app;
using lockwren::testing::FixtureVaultContent;
using lockwren::testing::makeCredentialFixture;
using lockwren::testing::withStrengths;

const CredentialListsPtr& fixture()
{
    static const CredentialListsPtr lists = withStrengths(makeCredentialFixture());
    return lists;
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
    const auto& lists = fixture();
    for (auto _ : state) {
        const FolderTree root = buildRawFolderTree("Root folder", lists, CredentialFilter::none(), QString());
        auto rows = root.getFlatListOfFoldersAndItems({});
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(TreeBuildSortFlatten)->Unit(benchmark::kMillisecond);

// The tab's rebuild after a new vault state: the tree with the search keys kept from the last one.
void TreeRebuildWithKeptKeys(benchmark::State& state)
{
    const auto& lists = fixture();
    SearchKeyCache keys;
    buildRawFolderTree("Root folder", lists, CredentialFilter::none(), QString(), {.keyCache = &keys});
    for (auto _ : state) {
        const FolderTree root = buildRawFolderTree("Root folder", lists, CredentialFilter::none(), QString(),
                                                   {.keyCache = &keys});
        auto rows = root.getFlatListOfFoldersAndItems({});
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(TreeRebuildWithKeptKeys)->Unit(benchmark::kMillisecond);

void SearchKeystrokeCachedKeys(benchmark::State& state)
{
    FixtureVaultContent source(fixture());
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
BENCHMARK(SearchKeystrokeCachedKeys)->Unit(benchmark::kMillisecond);

// A new vault state (one account renamed) while the tab shows the tree, without and with a search:
// the holder's rebuild (lists with strengths kept, tree, search).
void TabRebuildAfterAnEdit(benchmark::State& state)
{
    const bool searching = state.range(0) != 0;
    FixtureVaultContent source(fixture());
    CredentialListsState lists(source, [](const InternetAccountState&, int) { return Strength::strong; });
    CredentialFilterState filter;
    CredentialSearchQuery search;
    CredentialTreeState tree(lists, filter, search, QStringLiteral("Root folder"));
    if (searching) search.setValue(QStringLiteral("account 12"));
    tree.filteredTree();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto edited = std::make_shared<CredentialLists>(*fixture());
        auto& account = edited->internetAccounts[77];
        account = account.copyWith({.name = lockwren::testing::numbered("Renamed ", round++)});
        source.set(edited);
        state.ResumeTiming();
        auto shown = tree.filteredTree();
        benchmark::DoNotOptimize(shown.get());
    }
}
BENCHMARK(TabRebuildAfterAnEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same keystrokes with the tree built and searched from scratch, keys computed afresh.
void SearchKeystrokeUncached(benchmark::State& state)
{
    const auto& lists = fixture();
    std::size_t next = 0;
    for (auto _ : state) {
        const FolderTree root = buildRawFolderTree("Root folder", lists, CredentialFilter::none(),
                                                   keystrokes()[next++ % keystrokes().size()]);
        benchmark::DoNotOptimize(root.subFolders.data());
    }
}
BENCHMARK(SearchKeystrokeUncached)->Unit(benchmark::kMillisecond);

// One account's password edited: the list with every strength (zxcvbn), of which only what the
// edit changed is rated again.
void StrengthsAfterOneEdit(benchmark::State& state)
{
    const auto lists = makeCredentialFixture();
    FixtureVaultContent source(lists);
    CredentialListsState strengths(source);
    strengths.lists();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto edited = std::make_shared<CredentialLists>(*lists);
        auto& account = edited->internetAccounts[4321];
        account =
            account.copyWith({.password = lockwren::testing::numbered("Edited-", round++ % 2, "-password")});
        source.set(edited);
        state.ResumeTiming();
        auto rated = strengths.lists();
        benchmark::DoNotOptimize(rated.get());
    }
    state.counters["ratings"] = strengths.lastRatingCount();
}
BENCHMARK(StrengthsAfterOneEdit)->Unit(benchmark::kMillisecond);

void SelectAllThenIsSelectedForEveryRow(benchmark::State& state)
{
    const FolderTree root = buildRawFolderTree("Root folder", fixture(), CredentialFilter::none(), QString());
    const auto rows = root.allElementsWhere([](const CredentialElementState&) { return true; });
    SelectedCredentials selection;
    for (auto _ : state) {
        selection.selectAll(root);
        int ticked = 0;
        for (std::size_t i = 0; i < 10000; ++i)
            ticked += selection.isSelected(*rows[i]);
        benchmark::DoNotOptimize(ticked);
    }
}
BENCHMARK(SelectAllThenIsSelectedForEveryRow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
