// One state holder watched by 200 widgets: the time from a change of its value until every widget
// shows the new value.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>

#include <memory>
#include <vector>

#include "platform/state/provider_container.h"

namespace {

using namespace lockwren::state;

const StateProvider<int> counterProvider{"counterProvider", [](Ref&) { return 0; }, Lifetime::keepAlive};

void StateFanout(benchmark::State& state)
{
    const int watchers = int(state.range(0));
    // Declared before the window, the container is destroyed after it and so outlives the labels
    // that watch through it.
    ProviderContainer container;
    QWidget window;
    std::vector<QLabel*> labels;
    for (int i = 0; i < watchers; ++i) {
        auto* label = new QLabel(&window);
        container.watch<int>(counterProvider, label,
                             [label](int value) { label->setText(QString::number(value)); });
        labels.push_back(label);
    }
    int value = 0;
    for (auto _ : state) {
        // The value is raised first, so each set differs from the one before; the first gives 1
        // against the provider's 0.
        counterProvider.set(container, ++value);
        benchmark::DoNotOptimize(labels.back()->text());
    }
    // No event loop runs above, so this passes only when set() has updated the last label before
    // returning.
    if (labels.back()->text() != QString::number(value)) state.SkipWithError("a watcher missed the change");
    state.SetItemsProcessed(state.iterations() * watchers);
}
BENCHMARK(StateFanout)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication, which picks its platform plugin when constructed; no display is
    // then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
