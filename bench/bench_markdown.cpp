// Block parsing (with inline conversion) of generated entry bodies, side by side with md4c
// parsing the same text with empty callbacks, and the growth of parse time with body size.
#include "editor/markdown/ContentBlock.h"
#include "support/MarkdownBodyGenerator.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr qsizetype mebibyte = 1 << 20;

const MarkdownBodyGenerator::Body& body(qsizetype bytes) {
    static std::map<qsizetype, MarkdownBodyGenerator::Body> bodies;
    auto it = bodies.find(bytes);
    if (it == bodies.end())
        it = bodies.emplace(bytes, MarkdownBodyGenerator::makeBody(bytes, 7)).first;
    return it->second;
}

const QByteArray& utf8(qsizetype bytes) {
    static std::map<qsizetype, QByteArray> texts;
    auto it = texts.find(bytes);
    if (it == texts.end())
        it = texts.emplace(bytes, body(bytes).text.toUtf8()).first;
    return it->second;
}

void parseBlocks(benchmark::State& state) {
    const auto& b = body(state.range(0));
    for (auto _ : state) {
        auto blocks = ContentBlock::parseBlocks(b.text, b.attachments);
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(state.iterations() * utf8(state.range(0)).size());
    state.counters["blocks"] = double(ContentBlock::parseBlocks(b.text, b.attachments)->size());
}

int enterBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}
int enterSpan(MD_SPANTYPE, void*, void*) {
    return 0;
}
int text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) {
    return 0;
}

MD_PARSER md4cParser() {
    MD_PARSER parser{};
    parser.flags = MD_FLAG_STRIKETHROUGH;
    parser.enter_block = enterBlock;
    parser.leave_block = enterBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = enterSpan;
    parser.text = text;
    return parser;
}

void md4c(benchmark::State& state) {
    const QByteArray& input = utf8(state.range(0));
    const MD_PARSER parser = md4cParser();
    for (auto _ : state) {
        const int result = md_parse(input.constData(), MD_SIZE(input.size()), &parser, nullptr);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

BENCHMARK(parseBlocks)
    ->Name("ContentBlock::parseBlocks")
    ->Arg(mebibyte)
    ->Arg(4 * mebibyte)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(md4c)
    ->Name("md4c md_parse (empty callbacks)")
    ->Arg(mebibyte)
    ->Arg(4 * mebibyte)
    ->Unit(benchmark::kMillisecond);

// Best of several runs, in milliseconds.
template <typename Work> double bestOf(int runs, Work work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

void printSummary() {
    const auto& one = body(mebibyte);
    const auto& four = body(4 * mebibyte);
    const double parse1 =
        bestOf(15, [&] { benchmark::DoNotOptimize(ContentBlock::parseBlocks(one.text, one.attachments)); });
    const double parse4 =
        bestOf(7, [&] { benchmark::DoNotOptimize(ContentBlock::parseBlocks(four.text, four.attachments)); });
    const MD_PARSER parser = md4cParser();
    const QByteArray& input = utf8(mebibyte);
    const double md =
        bestOf(15, [&] { md_parse(input.constData(), MD_SIZE(input.size()), &parser, nullptr); });
    std::printf("\nSummary (best runs)\n");
    std::printf("  parseBlocks 1 MiB: %.2f ms (%.0f MB/s), md4c 1 MiB: %.2f ms (%.0f MB/s), parseBlocks/md4c "
                "throughput %.2f\n",
                parse1, input.size() / parse1 / 1e3, md, input.size() / md / 1e3, md / parse1);
    std::printf("  parseBlocks 4 MiB: %.2f ms, 4 MiB / 1 MiB = %.2f (limit 4.6)\n", parse4, parse4 / parse1);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
