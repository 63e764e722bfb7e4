// Topic and dashboard commands on a generated vault of 10,000 country notes,
// 200 topics and 2,000 topic notes. Each reading command is timed against its
// floor, measured in the same iterations: reading the same files with plain
// system calls and nothing else. The `ratio` column is command / floor.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "commands/topics/topic_notes.h"
#include "commands/topics/topics.h"
#include "vault/topics_manifest.h"
#include "commands/vault/activity.h"
#include "commands/vault/country_notes.h"
#include "tools/vaultgen/vaultgen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generated vault shared by the benchmarks, with the folder lists that the floors read.
struct BenchVault {
    vd::fs::Path root;
    vd::vaultgen::Summary summary;
    vd::AppState state;
    std::vector<vd::fs::Path> topic_folders;    // every topic of topics.json, in order
    std::vector<vd::fs::Path> largest_linked;   // folders of the relations naming the largest country
    // Second topic of topics.json, the one the update and link benchmarks change.
    std::string sample_topic;

    // Makes the vault in a fresh temporary folder with a fixed seed, then reads topics.json to
    // list the topic folders and the relations of the largest country.
    BenchVault() {
        char tmpl[] = "/tmp/vd-topics-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        root = tmpl;
        vd::vaultgen::Options o;
        o.out = root;
        o.seed = 7;
        o.country_notes = 10000;
        o.topics = 200;
        o.topic_notes = 2000;
        auto s = vd::vaultgen::generate_vault(o);
        if (!s) {
            std::fprintf(stderr, "vault generation failed: %s\n", s.error().c_str());
            std::abort();
        }
        summary = *s;
        vd::switch_vault(state, root.string());
        auto m = vd::load_topics_manifest(vd::vault::Root(root));
        for (const auto& t : m->topics) topic_folders.push_back(root / "topics" / t.id);
        // One entry per relation naming the largest country, each pointing at the related topic's
        // folder.
        for (const auto& r : m->relations)
            if (r.country_slug == summary.largest_country) largest_linked.push_back(root / "topics" / r.topic_id);
        sample_topic = m->topics[1].id;
    }
    // Deletes the whole temporary folder when the static instance is destroyed at exit.
    ~BenchVault() { std::filesystem::remove_all(root); }
};

// Built on first use and kept for the whole process, so changes made by one benchmark remain for
// those that run later.
BenchVault& bench_vault() {
    static BenchVault v;
    return v;
}

// ------------------------------------------------------------ the floors

char g_buf[1 << 16];

// Reads a whole file into the shared 64 KiB buffer and returns the byte count, or 0 when the file
// cannot be opened; the contents are discarded.
std::size_t read_file(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t total = 0;
    // Stops at end of file (0) or at a read error (-1).
    for (ssize_t n; (n = ::read(fd, g_buf, sizeof g_buf)) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    return total;
}

// Lists a folder and reads each entry named *.md, as the note walk must.
std::size_t read_note_folder(const std::string& dir) {
    // A folder that cannot be opened counts as 0 bytes.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    std::size_t total = 0;
    std::string path = dir + "/";
    while (dirent* e = ::readdir(d)) {
        std::size_t len = std::strlen(e->d_name);
        // Needs at least one character before .md: a.md passes, a bare .md of length 3 does not.
        if (len < 4 || std::strcmp(e->d_name + len - 3, ".md") != 0) continue;
        // Cuts the reused path back to the folder plus slash before appending the next name.
        path.resize(dir.size() + 1);
        path += e->d_name;
        total += read_file(path.c_str());
    }
    ::closedir(d);
    return total;
}

std::size_t read_topic_folders(const std::vector<vd::fs::Path>& folders) {
    std::size_t total = 0;
    for (const auto& f : folders) total += read_note_folder(f.string());
    return total;
}

// What combined counts must read: both manifests and every topic folder's notes.
std::size_t floor_combined_counts(BenchVault& v) {
    return read_file((v.root / "vault.json").c_str()) + read_file((v.root / "topics.json").c_str()) +
           read_topic_folders(v.topic_folders);
}

// Every country folder under notes, skipping names that start with a dot such as . and .., then
// topics.json and all topic folders.
std::size_t floor_recent_activity(BenchVault& v) {
    std::size_t total = 0;
    std::string notes = (v.root / "notes").string();
    DIR* d = ::opendir(notes.c_str());
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        total += read_note_folder(notes + "/" + e->d_name);
    }
    ::closedir(d);
    return total + read_file((v.root / "topics.json").c_str()) + read_topic_folders(v.topic_folders);
}

// Only the largest country's notes, topics.json and the folders of topics linked to it.
std::size_t floor_country_with_topics(BenchVault& v) {
    return read_note_folder((v.root / "notes" / v.summary.largest_country).string()) +
           read_file((v.root / "topics.json").c_str()) + read_topic_folders(v.largest_linked);
}

std::size_t floor_all_topics(BenchVault& v) { return read_file((v.root / "topics.json").c_str()); }

// ------------------------------------------------------------ command vs floor

// Each iteration runs the floor and then the command; the reported time is
// the command's, and the counters give the floor and the ratio.
void against_floor(benchmark::State& state, const std::function<std::size_t(BenchVault&)>& floor,
                   const std::function<bool(BenchVault&)>& command) {
    BenchVault& v = bench_vault();
    double floor_secs = 0, command_secs = 0;
    for (auto _ : state) {
        // The floor runs first and the command right after it, so both see the same cache and
        // load; DoNotOptimize keeps the floor's byte total from being discarded.
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(floor(v));
        auto t1 = Clock::now();
        bool ok = command(v);
        auto t2 = Clock::now();
        // A failed iteration adds no time, so a failure in the first one leaves floor_secs at 0
        // and the counters below are skipped, avoiding a division by zero.
        if (!ok) {
            state.SkipWithError("command failed");
            break;
        }
        double secs = std::chrono::duration<double>(t2 - t1).count();
        floor_secs += std::chrono::duration<double>(t1 - t0).count();
        command_secs += secs;
        // Only the command's time is reported, as these benchmarks are registered with
        // UseManualTime.
        state.SetIterationTime(secs);
    }
    if (floor_secs > 0) {
        // kAvgIterations turns the summed milliseconds into a mean per iteration.
        state.counters["floor_ms"] = benchmark::Counter(floor_secs * 1e3, benchmark::Counter::kAvgIterations);
        // Both sums cover the same iterations, so their quotient equals the ratio of the mean
        // times.
        state.counters["ratio"] = command_secs / floor_secs;
    }
}

void BM_CombinedCounts(benchmark::State& state) {
    against_floor(state, floor_combined_counts, [](BenchVault& v) {
        auto r = vd::get_all_countries_with_combined_counts(v.state);
        benchmark::DoNotOptimize(r);
        return r.ok();
    });
}

void BM_RecentActivity10(benchmark::State& state) {
    against_floor(state, floor_recent_activity, [](BenchVault& v) {
        auto r = vd::get_recent_activity(10, v.state);
        benchmark::DoNotOptimize(r);
        // An answer of other than exactly ten items counts as a failure.
        return r.ok() && r->size() == 10;
    });
}

void BM_CountryNotesWithTopicsLargest(benchmark::State& state) {
    against_floor(state, floor_country_with_topics, [](BenchVault& v) {
        auto r = vd::get_country_notes_with_topics(v.summary.largest_country, v.state);
        benchmark::DoNotOptimize(r);
        // Fewer rows than the generator reported for that country count as a failure.
        return r.ok() && r->size() >= v.summary.largest_country_notes;
    });
}

void BM_GetAllTopics(benchmark::State& state) {
    against_floor(state, floor_all_topics, [](BenchVault& v) {
        auto r = vd::get_all_topics(v.state);
        benchmark::DoNotOptimize(r);
        // Expects exactly the 200 topics the generator was asked for.
        return r.ok() && r->size() == 200;
    });
}

// ------------------------------------------------------------ changing commands (goal: under 5 ms)

void BM_AddTopicNote(benchmark::State& state) {
    // Each iteration adds one more note; they accumulate until the scratch folder is removed after
    // the loop.
    BenchVault& v = bench_vault();
    // A topic id of its own, so the notes it piles up reach no reading benchmark.
    const std::string body(2000, 'x');
    for (auto _ : state) {
        // A 2,000-character body, two tags and three country targets per call.
        auto r = vd::add_topic_note(
            {.topic_id = "BENCH-SCRATCH",
             .fields = {{.title = "Benchmark note", .content = body, .tags = {"bench", "topic"}}, {"de", "fr", "it"}}},
            v.state);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
    }
    std::filesystem::remove_all(v.root / "topics" / "BENCH-SCRATCH");
}

void BM_UpdateTopic(benchmark::State& state) {
    BenchVault& v = bench_vault();
    for (auto _ : state) {
        // Same values on every call, so from the second call on the topic is rewritten with what
        // it already holds.
        auto r = vd::update_topic({.topic_id = v.sample_topic, .title = "Renamed", .summary = std::string("s"),
                                   .color = std::string("#3B82F6"), .pinned = true}, v.state);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
    }
}

void BM_LinkAndUnlinkCountry(benchmark::State& state) {
    BenchVault& v = bench_vault();
    for (auto _ : state) {
        // The link is undone in the same iteration, leaving the topic's relations as they were;
        // the time covers both calls.
        auto a = vd::add_country_to_topic({.topic_id = v.sample_topic, .country_slug = "zz-bench"}, v.state);
        auto b = vd::remove_country_from_topic({.topic_id = v.sample_topic, .country_slug = "zz-bench"}, v.state);
        if (!a || !b) {
            state.SkipWithError("link or unlink failed");
            break;
        }
    }
    state.SetLabel("two commands per iteration");
}

}  // namespace

// The reported figure is what against_floor passed to SetIterationTime, so the floor's time is
// left out.
BENCHMARK(BM_CombinedCounts)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecentActivity10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountryNotesWithTopicsLargest)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetAllTopics)->UseManualTime()->Unit(benchmark::kMillisecond);
// The changing commands are timed automatically, with no floor.
BENCHMARK(BM_AddTopicNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateTopic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkAndUnlinkCountry)->Unit(benchmark::kMillisecond);
