// Reading and writing a large vault manifest (10,000 countries, about 1 MB
// in the file form) in both text forms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/json.h"
#include "models/records.h"

namespace {

// Builds 10,000 countries keyed c00001 to c10000, each field a function of i; for i = 12 the slug
// is c00012, the date 2012-01-13, note_count 84, and since 12 % 6 is 0 it has no tags.
vd::VaultManifest big_manifest() {
    // Among the ten tags are ones with quote marks, a non-ASCII letter and a slash, so both text
    // forms carry such characters.
    static const char* kTags[] = {"elections", "trade", "energy", "migration", "climate",
                                  "security", "health", "tariffs \"2025\"", "café", "path/to"};
    vd::VaultManifest m{"1.0", "2025-01-02T03:04:05.120+00:00", {}};
    for (int i = 1; i <= 10000; ++i) {
        // Sixteen bytes hold the longest outputs: c10000 is six characters and a date ten, each
        // plus its terminator.
        char slug[16], date[16];
        std::snprintf(slug, sizeof slug, "c%05d", i);
        std::snprintf(date, sizeof date, "20%02d-%02d-%02d", i % 30, i % 12 + 1, i % 28 + 1);
        vd::CountryStats s;
        s.note_count = static_cast<std::uint64_t>(i) * 7 % 1000;
        // Every fifth country leaves last_updated unset.
        if (i % 5 != 0) s.last_updated = date;
        // A country gets i % 6 tags, from zero to five, taken in turn from kTags starting at index
        // i % 10.
        for (int t = 0; t < i % 6; ++t) s.tags.emplace_back(kTags[(i + t) % 10]);
        m.countries.emplace(slug, std::move(s));
    }
    return m;
}

// Built on the first call, which happens before any timing loop starts, and shared by every
// benchmark here.
const vd::VaultManifest& manifest() {
    static const vd::VaultManifest m = big_manifest();
    return m;
}

void read_form(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto r = vd::read_vault_manifest(text);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    // Throughput is iterations times text size; 100 iterations over a 1 MB text count as 100 MB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_ReadFileForm(benchmark::State& state) { read_form(state, vd::file_form(manifest())); }
void BM_ReadReplyForm(benchmark::State& state) { read_form(state, vd::reply_form(manifest())); }

// The generic tree reader, as the command bridge uses it for payloads.
void BM_ParseValueReplyForm(benchmark::State& state) {
    // Built before the loop, so only the parse is timed.
    const std::string text = vd::reply_form(manifest());
    for (auto _ : state) {
        auto r = vd::json::parse(text);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_WriteFileForm(benchmark::State& state) {
    // Each output's size is added, so throughput counts the bytes actually written.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = vd::file_form(manifest());
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_WriteReplyForm(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = vd::reply_form(manifest());
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_ReadFileForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadReplyForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseValueReplyForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFileForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteReplyForm)->Unit(benchmark::kMillisecond);
