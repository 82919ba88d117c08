// The preview snippet rule and word count over many entry bodies of 2 KiB, as the entry list
// computes them for every row it builds.
#include "markdown/PreviewSnippet.h"
#include "support/MarkdownBodyGenerator.h"

#include <benchmark/benchmark.h>

namespace {

const QList<QString>& bodies() {
    static const QList<QString> generated = MarkdownBodyGenerator::makeBodies(20000, 2048, 11);
    return generated;
}

// Runs `work` over every body per iteration and reports bodies per second.
template <typename Work> void overAllBodies(benchmark::State& state, Work work) {
    const QList<QString>& all = bodies();
    for (auto _ : state) {
        for (const QString& body : all)
            benchmark::DoNotOptimize(work(body));
    }
    state.counters["bodies/s"] =
        benchmark::Counter(double(state.iterations() * all.size()), benchmark::Counter::kIsRate);
}

void makePreviewSnippets(benchmark::State& state) {
    overAllBodies(state, makePreviewSnippet);
}
void countBodyWords(benchmark::State& state) {
    overAllBodies(state, countWords);
}

BENCHMARK(makePreviewSnippets)
    ->Name("makePreviewSnippet x 20000 bodies of 2 KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(countBodyWords)->Name("countWords x 20000 bodies of 2 KiB")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
