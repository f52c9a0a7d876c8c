// Reading and writing a settings document must grow with its size, not with
// its square: one section of N keys (the worst case for key lookups) and N
// sections of one key (the worst case for section lookups), read and written
// at 10,000 and 100,000 entries. Google Benchmark's complexity fit reports
// the growth; at 100,000 keys a read takes well under a second.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include "cfg/settings_document.hpp"

namespace {

QByteArray one_section(int keys) {
    QByteArray text = "[main]\r\n";
    for (int i = 0; i < keys; ++i)
        text += "key_" + QByteArray::number(i) + " = value " + QByteArray::number(i) + "\r\n";
    return text;
}

QByteArray many_sections(int sections) {
    QByteArray text;
    for (int i = 0; i < sections; ++i)
        text += "[s" + QByteArray::number(i) + "]\r\nkey = " + QByteArray::number(i) + "\r\n\r\n";
    return text;
}

void read_one_section(benchmark::State& state) {
    const QByteArray text = one_section(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(cfg::Document::parse(text));
    state.SetComplexityN(state.range(0));
}

void read_many_sections(benchmark::State& state) {
    const QByteArray text = many_sections(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(cfg::Document::parse(text));
    state.SetComplexityN(state.range(0));
}

void write_one_section(benchmark::State& state) {
    const cfg::Document doc = cfg::Document::parse(one_section(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(doc.to_bytes());
    state.SetComplexityN(state.range(0));
}

// Building a document key by key, as the save's write steps do.
void fill_one_section(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    for (auto _ : state) {
        cfg::Document doc;
        cfg::Section& s = doc.add_section(QStringLiteral("main"));
        for (int i = 0; i < keys; ++i) s.set(QStringLiteral("key_") + QString::number(i), QStringLiteral("v"));
        benchmark::DoNotOptimize(doc);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(read_one_section)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(read_many_sections)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(write_one_section)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(fill_one_section)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
