// The vault commands on a generated vault of 10,000 country notes, each
// measured against a floor taken in the same run: listing the note folders
// and reading every note file whole with plain system calls. Counters:
// "x_floor" is a command's thread CPU time per call divided by the floor's
// (system calls count as the thread's time), "x_floor_wall" the same for wall
// time, "peak_heap" the most heap memory that one call held at once, and
// "rows" the size of its answer.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>

#include "bench/floor.h"
#include "commands/vault/country_notes.h"
#include "commands/vault/search.h"
#include "commands/vault/vault_folder.h"
#include "vault/app_state.h"
#include "tools/vaultgen/vaultgen.h"

// ------------------------------------------------------------ heap tracking

namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
// Counting costs a little per allocation, so it is on only for the one call
// that measures the heap, never while a call is timed.
std::atomic<bool> g_tracking{false};

void note_alloc(void* p) {
    if (!p || !g_tracking.load(std::memory_order_relaxed)) return;
    long long now = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                    static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void note_free(void* p) {
    if (p && g_tracking.load(std::memory_order_relaxed)) g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}
void* tracked_alloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
}  // namespace

void* operator new(std::size_t n) { return tracked_alloc(n); }
void* operator new[](std::size_t n) { return tracked_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    note_alloc(p);
    return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { note_free(p); std::free(p); }
void operator delete[](void* p) noexcept { note_free(p); std::free(p); }
void operator delete(void* p, std::size_t) noexcept { note_free(p); std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { note_free(p); std::free(p); }

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kNotes = 10000;

// ------------------------------------------------------------ the vault

struct Fixture {
    stdfs::path dir;
    vd::vaultgen::Summary summary;
    vd::AppState state;

    Fixture() {
        char tmpl[] = "/tmp/vd-bench-vault-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        vd::vaultgen::Options o;
        o.out = dir / "vault";
        o.seed = 42;
        o.country_notes = kNotes;
        auto s = vd::vaultgen::generate_vault(o);
        if (!s) {
            std::fprintf(stderr, "vault generation failed: %s\n", s.error().c_str());
            std::abort();
        }
        summary = *s;
        auto opened = vd::open_vault(o.out.string(), state);
        if (!opened) std::abort();
        std::fprintf(stderr, "vault: %zu notes, largest country %s with %zu, %zu notes hold \"%s\"\n",
                     summary.country_notes, summary.largest_country.c_str(), summary.largest_country_notes,
                     summary.rare_word_notes, std::string(vd::vaultgen::kRareWord).c_str());
    }
    ~Fixture() {
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::size_t read_everything(const stdfs::path& notes, bool ask_size = false) {
    return bench::read_note_files({notes}, ask_size);
}

struct Times {
    double wall = 0, cpu = 0;
};

double cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F>
Times time_once(F&& f) {
    double c0 = cpu_now();
    auto t0 = std::chrono::steady_clock::now();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_now() - c0};
}

Times floor_once() {
    static const stdfs::path notes = fixture().dir / "vault" / "notes";
    return time_once([] { benchmark::DoNotOptimize(read_everything(notes)); });
}

// The floor for the short commands: the best of a few runs, taken once.
const Times& settled_floor() {
    static const Times best = [] {
        floor_once();  // warm the page cache
        Times b{1e9, 1e9};
        for (int i = 0; i < 10; ++i) {
            Times t = floor_once();
            b.wall = std::min(b.wall, t.wall);
            b.cpu = std::min(b.cpu, t.cpu);
        }
        return b;
    }();
    return best;
}

// Runs `call` once per iteration. With `interleave`, each timed call is
// paired with an untimed run of the floor, so both see the same machine
// load; otherwise the settled floor is the reference. "x_floor" compares
// thread CPU time (system calls included), "x_floor_wall" wall time.
template <class F>
void measure(benchmark::State& state, F&& call, bool interleave) {
    settled_floor();
    Times cmd, floor;
    for (auto _ : state) {
        if (interleave) {
            state.PauseTiming();
            Times f = floor_once();
            floor.wall += f.wall;
            floor.cpu += f.cpu;
            state.ResumeTiming();
        }
        Times t = time_once(call);
        cmd.wall += t.wall;
        cmd.cpu += t.cpu;
    }
    if (!interleave) {
        double n = static_cast<double>(state.iterations());
        floor = {settled_floor().wall * n, settled_floor().cpu * n};
    }
    state.counters["x_floor"] = cmd.cpu / floor.cpu;
    state.counters["x_floor_wall"] = cmd.wall / floor.wall;
    state.counters["floor_ms"] = floor.wall * 1e3 / static_cast<double>(state.iterations());

    // One more call, untimed, for the most heap it holds at once.
    g_live.store(0);
    g_peak.store(0);
    g_tracking.store(true);
    call();
    g_tracking.store(false);
    state.counters["peak_heap"] = static_cast<double>(g_peak.load());
}

void BM_ReadEverythingFloor(benchmark::State& state) {
    stdfs::path notes = fixture().dir / "vault" / "notes";
    measure(state, [&] { benchmark::DoNotOptimize(read_everything(notes)); }, true);
}

// For reference: the floor plus one fstat per file.
void BM_ReadEverythingAskingSizes(benchmark::State& state) {
    stdfs::path notes = fixture().dir / "vault" / "notes";
    measure(state, [&] { benchmark::DoNotOptimize(read_everything(notes, true)); }, true);
}

void BM_SearchRareWord(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t rows = 0;
    measure(state, [&] {
        auto r = vd::search_notes(std::string(vd::vaultgen::kRareWord), f.state);
        if (!r) state.SkipWithError(r.error().c_str());
        else rows = r->count;
    }, true);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_SearchEmptyQuery(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t rows = 0;
    measure(state, [&] {
        auto r = vd::search_notes("", f.state);
        if (!r) state.SkipWithError(r.error().c_str());
        else rows = r->count;
    }, true);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_CountryNotesOfLargestCountry(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t rows = 0;
    measure(state, [&] {
        auto r = vd::get_country_notes(f.summary.largest_country, f.state);
        if (!r) state.SkipWithError(r.error().c_str());
        else rows = r->size();
    }, true);
    state.counters["rows"] = static_cast<double>(rows);
}

const std::string kNoteBody = [] {
    std::string s;
    while (s.size() < 3000) s += "A note about the elections in Zürich and Kraków, with Ελλάδα in it. ";
    return s;
}();

void BM_AddNote(benchmark::State& state) {
    Fixture& f = fixture();
    measure(
        state,
        [&] {
            auto r = vd::add_note(
                {.country_slug = f.summary.largest_country,
                 .fields = {.title = "Benchmark note", .content = kNoteBody, .tags = {"politics", "bench"}}},
                f.state);
            if (!r) state.SkipWithError(r.error().c_str());
        },
        false);
}

void BM_UpdateNote(benchmark::State& state) {
    Fixture& f = fixture();
    measure(
        state,
        [&] {
            auto r = vd::update_note(
                {.country_slug = f.summary.largest_country,
                 .note_id = f.summary.sample_note_id,
                 .fields = {.title = "Updated title", .content = kNoteBody, .tags = {"politics", "economy"}},
                 .expected = std::nullopt},
                f.state);
            if (!r) state.SkipWithError(r.error().c_str());
        },
        false);
}

// Reading commands first: the changing ones add notes to the vault.
BENCHMARK(BM_ReadEverythingFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEverythingAskingSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchEmptyQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountryNotesOfLargestCountry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateNote)->Unit(benchmark::kMillisecond);

}  // namespace
