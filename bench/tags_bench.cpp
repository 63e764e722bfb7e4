// add_note with many distinct tags, all new to the country: the merge into
// the country's list in vault.json must grow as n log n at most, so the
// 100,000-tag call should take not much more than ten times the 10,000-tag
// one, and the "per_tag" counter (time per tag) stay about flat. Each call
// starts from an empty manifest and no note folder, prepared untimed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/fs.h"
#include "commands/vault/country_notes.h"
#include "vault/app_state.h"
#include "models/records.h"

namespace {

void BM_AddNoteDistinctTags(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    char tmpl[] = "/tmp/vd-tags-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const vd::fs::Path root = tmpl;
    vd::AppState app;
    vd::switch_vault(app, root.string());
    vd::Tags tags;
    tags.reserve(n);
    // Not in byte order, so the sort has work to do.
    for (std::size_t i = 0; i < n; ++i) tags.push_back("tag-" + std::to_string((i * 7919) % n));
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(root / "notes");
        if (!vd::fs::replace_file(root / "vault.json", vd::file_form(vd::new_vault_manifest()))) std::abort();
        vd::Tags copy = tags;
        state.ResumeTiming();
        auto note = vd::add_note(
            {.country_slug = "de", .fields = {.title = "Many tags", .content = "Text", .tags = std::move(copy)}}, app);
        if (!note) {
            state.SkipWithError(note.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(note);
    }
    state.counters["per_tag"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::filesystem::remove_all(root);
}

}  // namespace

BENCHMARK(BM_AddNoteDistinctTags)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
