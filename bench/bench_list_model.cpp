// A list of 10,000 rows on the keyed list model and the row delegate, offscreen: the time to build
// and paint it, the time to apply a list in which one row changed, and the resident memory it adds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>

#include <memory>
#include <vector>

#include "app/components/lists/keyed_list_model.h"
#include "app/components/lists/keyed_list_view.h"
#include "app/components/lists/list_row_delegate.h"
#include "tests/support/peak_memory.h"

namespace {

using namespace lockwren;

constexpr int kRows = 10'000;

std::vector<KeyedRow> makeRows(int count)
{
    std::vector<KeyedRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        KeyedRow row;
        row.id = QString::number(i);
        row.title = QStringLiteral("Account ") + QString::number(i);
        row.subtitle = QStringLiteral("user") + QString::number(i) + QStringLiteral("@example.com");
        rows.push_back(std::move(row));
    }
    return rows;
}

struct ListUnderTest {
    KeyedListModel model;
    KeyedListView view;

    explicit ListUnderTest(std::vector<KeyedRow> rows)
    {
        model.setRows(std::move(rows));
        view.setModel(&model);
        prepareListView(view);
        view.setItemDelegate(new ListRowDelegate(60, &view));
        view.resize(800, 600);
        view.show();
    }
    void paint()
    {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
};

// The resident memory the built and painted list adds (peak over the size just before), measured
// first, before the other benchmarks leave freed memory resident.
void ListResidentGrowth(benchmark::State& state)
{
    for (auto _ : state) {
        const std::int64_t before = lockwren::testing::residentBytes();
        if (!lockwren::testing::resetPeakResidentSize()) {
            state.SkipWithError("the kernel does not reset the peak resident size");
            return;
        }
        auto list = std::make_unique<ListUnderTest>(makeRows(kRows));
        list->paint();
        QCoreApplication::processEvents();
        state.counters["resident_growth_MiB"] =
            double(lockwren::testing::peakResidentBytes() - before) / (1024.0 * 1024.0);
    }
}
BENCHMARK(ListResidentGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void ListBuildAndPaint(benchmark::State& state)
{
    const auto rows = makeRows(kRows);
    for (auto _ : state) {
        ListUnderTest list(rows);
        list.paint();
        if (list.model.rowCount() != kRows) state.SkipWithError("rows missing");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(ListBuildAndPaint)->Unit(benchmark::kMillisecond);

// A screen hands the whole list again with one row changed: the model finds it, tells the view,
// and the view repaints that row.
void ListOneRowChanged(benchmark::State& state)
{
    auto rows = makeRows(kRows);
    ListUnderTest list(rows);
    list.paint();
    list.view.setCurrentIndex(list.model.index(5));
    int turn = 0;
    for (auto _ : state) {
        // The screen's new list is built outside the measure: the model's work is applying it.
        state.PauseTiming();
        rows[5].subtitle = QStringLiteral("changed ") + QString::number(++turn);
        auto next = rows;
        state.ResumeTiming();
        list.model.setRows(std::move(next));
        QCoreApplication::processEvents();
    }
    if (list.model.rows()[5].subtitle != rows[5].subtitle) state.SkipWithError("the change was not applied");
}
BENCHMARK(ListOneRowChanged)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
