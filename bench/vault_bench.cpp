// The vault commands on a generated vault of 10,000 country notes, each
// measured against a floor taken in the same run: listing the note folders
// and reading every note file whole with plain system calls. The counter
// "x_floor" is a command's time per call divided by that floor; "peak_heap"
// is the most heap memory the call held at once beyond what was live before.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "commands/vault/country_notes.h"
#include "commands/vault/search.h"
#include "commands/vault/vault_folder.h"
#include "main/app_state.h"
#include "tools/vaultgen/vaultgen.h"

// ------------------------------------------------------------ heap tracking

namespace {
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void note_alloc(void* p) {
    if (!p) return;
    long long now = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                    static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void note_free(void* p) {
    if (p) g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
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
    double floor_seconds = 0;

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

// The floor: list notes/ and each country folder, and read every .md file
// whole into one reused buffer: open, read to the end, close.
std::size_t read_everything(const stdfs::path& notes) {
    static std::string buf(1 << 20, '\0');
    std::size_t total = 0;
    DIR* top = opendir(notes.c_str());
    while (dirent* c = readdir(top)) {
        if (c->d_name[0] == '.') continue;
        std::string folder = notes.string() + "/" + c->d_name;
        DIR* d = opendir(folder.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            std::size_t len = std::strlen(e->d_name);
            if (len < 4 || std::strcmp(e->d_name + len - 3, ".md") != 0) continue;
            std::string file = folder + "/" + e->d_name;
            int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            ssize_t n;
            while ((n = read(fd, buf.data(), buf.size())) > 0) total += static_cast<std::size_t>(n);
            close(fd);
        }
        closedir(d);
    }
    closedir(top);
    return total;
}

double floor_seconds() {
    Fixture& f = fixture();
    if (f.floor_seconds == 0) {
        stdfs::path notes = f.dir / "vault" / "notes";
        read_everything(notes);  // warm the page cache
        double best = 1e9;
        for (int i = 0; i < 15; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(read_everything(notes));
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        f.floor_seconds = best;
    }
    return f.floor_seconds;
}

// Runs `call` once per iteration and sets the ratio and heap counters.
template <class F>
void measure(benchmark::State& state, F&& call) {
    double floor = floor_seconds();
    double total = 0;
    long long peak = 0;
    for (auto _ : state) {
        long long base = g_live.load();
        g_peak.store(base);
        auto t0 = std::chrono::steady_clock::now();
        call();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peak = std::max(peak, g_peak.load() - base);
    }
    double per_call = total / static_cast<double>(state.iterations());
    state.counters["x_floor"] = per_call / floor;
    state.counters["peak_heap"] = static_cast<double>(peak);
    state.counters["floor_ms"] = floor * 1e3;
}

void BM_ReadEverythingFloor(benchmark::State& state) {
    stdfs::path notes = fixture().dir / "vault" / "notes";
    measure(state, [&] { benchmark::DoNotOptimize(read_everything(notes)); });
}

void BM_SearchRareWord(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t rows = 0;
    measure(state, [&] {
        auto r = vd::search_notes(std::string(vd::vaultgen::kRareWord), f.state);
        if (!r) state.SkipWithError(r.error().c_str());
        else rows = r->size();
    });
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_SearchEmptyQuery(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t rows = 0;
    measure(state, [&] {
        auto r = vd::search_notes("", f.state);
        if (!r) state.SkipWithError(r.error().c_str());
        else rows = r->size();
    });
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_CountryNotesOfLargestCountry(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t rows = 0;
    measure(state, [&] {
        auto r = vd::get_country_notes(f.summary.largest_country, f.state);
        if (!r) state.SkipWithError(r.error().c_str());
        else rows = r->size();
    });
    state.counters["rows"] = static_cast<double>(rows);
}

const std::string kNoteBody = [] {
    std::string s;
    while (s.size() < 3000) s += "A note about the elections in Zürich and Kraków, with Ελλάδα in it. ";
    return s;
}();

void BM_AddNote(benchmark::State& state) {
    Fixture& f = fixture();
    measure(state, [&] {
        auto r = vd::add_note(f.summary.largest_country, "Benchmark note", kNoteBody, {"politics", "bench"}, f.state);
        if (!r) state.SkipWithError(r.error().c_str());
    });
}

void BM_UpdateNote(benchmark::State& state) {
    Fixture& f = fixture();
    measure(state, [&] {
        auto r = vd::update_note(f.summary.largest_country, f.summary.sample_note_id, "Updated title", kNoteBody,
                                 {"politics", "economy"}, f.state);
        if (!r) state.SkipWithError(r.error().c_str());
    });
}

// Reading commands first: the changing ones add notes to the vault.
BENCHMARK(BM_ReadEverythingFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchEmptyQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountryNotesOfLargestCountry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateNote)->Unit(benchmark::kMillisecond);

}  // namespace
