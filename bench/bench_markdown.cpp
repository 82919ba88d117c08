// Block parsing (with inline conversion) of generated entry bodies, side by side with md4c
// parsing the same text with empty callbacks, and the growth of parse time with body size.
#include "markdown/ContentBlock.h"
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

// Each size is generated once and kept for the whole run, so every measurement of a size parses
// the same text. std::map never moves its elements on insertion, so a reference returned for 1 MiB
// stays valid when the 4 MiB body is added later.
const MarkdownBodyGenerator::Body& body(qsizetype bytes) {
    static std::map<qsizetype, MarkdownBodyGenerator::Body> bodies;
    auto it = bodies.find(bytes);
    if (it == bodies.end())
        it = bodies.emplace(bytes, MarkdownBodyGenerator::makeBody(bytes, 7)).first;
    return it->second;
}

// Converted once per size and kept, so the md4c timings contain no conversion. Both parsers also
// report throughput against this UTF-8 length.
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
    // This extra parse runs after the timed loop, so counting the blocks adds nothing to the
    // measured time.
    state.counters["blocks"] = double(ContentBlock::parseBlocks(b.text, b.attachments)->size());
}

// Returning 0 tells md4c to carry on; any other value would abort the parse and cut the
// measurement short. Enter and leave callbacks share a signature, so this one serves for both.
int enterBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}
int enterSpan(MD_SPANTYPE, void*, void*) {
    return 0;
}
int text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) {
    return 0;
}

// The empty braces zero every field not set here, including abi_version, which md4c requires to be
// 0, and the optional debug callback.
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

double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The three measurements take turns, round after round, and each keeps its best round: on a
// shared machine the load changes over seconds, and turns keep it from favouring one side.
void printSummary() {
    const auto& one = body(mebibyte);
    const auto& four = body(4 * mebibyte);
    const QByteArray& input = utf8(mebibyte);
    const MD_PARSER parser = md4cParser();
    // Starting values larger than any real time, so the first measurement always replaces them.
    double parse1 = 1e300;
    double parse4 = 1e300;
    double md = 1e300;
    for (int round = 0; round < 30; ++round) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(md_parse(input.constData(), MD_SIZE(input.size()), &parser, nullptr));
        md = std::min(md, milliseconds(timer));
        timer.start();
        benchmark::DoNotOptimize(ContentBlock::parseBlocks(one.text, one.attachments));
        parse1 = std::min(parse1, milliseconds(timer));
        // The costlier 4 MiB parse takes a turn in 10 of the 30 rounds. Round 0 is one of them, so
        // parse4 is always set.
        if (round % 3 == 0) {
            timer.start();
            benchmark::DoNotOptimize(ContentBlock::parseBlocks(four.text, four.attachments));
            parse4 = std::min(parse4, milliseconds(timer));
        }
    }
    std::printf("\nSummary (best of interleaved rounds)\n");
    // Bytes per millisecond divided by 1e3 gives MB/s: 1,000,000 bytes in 10 ms is 100 MB/s. Both
    // parse the same input, so the throughput ratio is the inverse time ratio: md4c at 5 ms
    // against 10 ms prints 0.50x.
    std::printf("  1 MiB: parseBlocks %.2f ms (%.0f MB/s), md4c %.2f ms (%.0f MB/s): parseBlocks has %.2fx "
                "the throughput of md4c\n",
                parse1, input.size() / parse1 / 1e3, md, input.size() / md / 1e3, md / parse1);
    // Parse time that grows linearly with size would give about 4.00x here. The limit is printed
    // for the reader and does not affect the exit code.
    std::printf("  4 MiB: parseBlocks %.2f ms, %.2fx the 1 MiB time (limit 4.6)\n", parse4, parse4 / parse1);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever remains is a
    // mistyped or unknown argument.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Takes its own measurements, so it prints the same comparison whichever benchmarks a filter
    // selected.
    printSummary();
    return 0;
}
