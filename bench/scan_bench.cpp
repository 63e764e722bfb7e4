// The scanning commands on a generated vault of 10,000 country notes and
// 2,000 topic notes, each timed as a ratio to a floor measured in the same
// run: listing the note folders and reading every note file it must read
// once (open, read to the end, close) on one thread. Every command is timed
// on one thread and on all of the machine's, best of several runs, wall
// clock; ripgrep's time on the same files stands beside the searches when
// `rg` is installed. Then combined counts over one topic note that names
// 10,000 and 100,000 countries, whose time must grow no faster than the list.
//
// Usage: scan_bench [runs]   (default 7)
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/floor.h"
#include "commands/vault/activity.h"
#include "commands/vault/search.h"
#include "scan/pool.h"
#include "tools/vaultgen/vaultgen.h"
#include "vault/app_state.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

int g_runs = 7;

double once(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double seconds_of(const std::function<void()>& f) {
    double best = 1e9;
    for (int i = 0; i < g_runs; ++i) best = std::min(best, once(f));
    return best;
}

// ripgrep over `dir`, its output thrown away; 0 when rg is not installed.
double ripgrep(const std::string& word, const stdfs::path& dir, bool one_thread) {
    static const bool has_rg = std::system("command -v rg >/dev/null 2>&1") == 0;
    if (!has_rg) return 0;
    std::vector<std::string> args = {"rg", "-i", "-F", "-c", word, dir.string()};
    if (one_thread) args.insert(args.begin() + 1, "-j1");
    return seconds_of([&] {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawnp(&pid, "rg", &fa, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
        posix_spawn_file_actions_destroy(&fa);
    });
}

struct Vault {
    stdfs::path dir;
    vd::AppState state;
    explicit Vault(const vd::vaultgen::Options& base) {
        char tmpl[] = "/tmp/vd-scan-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        vd::vaultgen::Options o = base;
        o.out = dir / "vault";
        auto s = vd::vaultgen::generate_vault(o);
        if (!s) {
            std::fprintf(stderr, "vault generation failed: %s\n", s.error().c_str());
            std::abort();
        }
        vd::switch_vault(state, o.out.string());
    }
    ~Vault() {
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
    stdfs::path root() const { return dir / "vault"; }
};

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", what.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_runs = std::max(1, std::atoi(argv[1]));
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());

    vd::vaultgen::Options o;
    o.seed = 42;
    o.country_notes = 10000;
    o.topics = 200;
    o.topic_notes = 2000;
    Vault v(o);
    const stdfs::path notes = v.root() / "notes", topics = v.root() / "topics";

    bench::read_note_files({notes, topics});  // into the page cache
    const std::vector<stdfs::path> floor_notes{notes}, floor_all{notes, topics}, floor_topics{topics};
    std::printf("floor: country notes %.2f ms, country and topic notes %.2f ms, topic notes %.2f ms\n",
                seconds_of([&] { bench::read_note_files(floor_notes); }) * 1e3,
                seconds_of([&] { bench::read_note_files(floor_all); }) * 1e3,
                seconds_of([&] { bench::read_note_files(floor_topics); }) * 1e3);
    std::printf("%-44s %8s %10s %10s %10s %10s\n", "command", "rows", "1 thread", "all cores", "rg -j1", "rg");

    // The floor is taken again beside each command, run for run, so that
    // both see the same load on the machine.
    auto row = [&](const std::string& name, const std::vector<stdfs::path>& floor_roots,
                   const std::function<std::size_t()>& call, const std::string& rg_word) {
        std::size_t rows = 0;
        double floor = 1e9, one = 1e9, many = 1e9;
        for (int i = 0; i < g_runs; ++i) {
            floor = std::min(floor, once([&] { bench::read_note_files(floor_roots); }));
            vd::scan::set_threads(1);
            one = std::min(one, once([&] { rows = call(); }));
            vd::scan::set_threads(all);
            // The workers start before the clock does, as they would have in a running program.
            vd::scan::parallel_for(all, [](std::size_t) {});
            many = std::min(many, once([&] { rows = call(); }));
        }
        double rg1 = rg_word.empty() ? 0 : ripgrep(rg_word, notes, true);
        double rgn = rg_word.empty() ? 0 : ripgrep(rg_word, notes, false);
        auto x = [&](double t) {
            char b[32];
            if (t == 0) std::snprintf(b, sizeof b, "-");
            else std::snprintf(b, sizeof b, "%.2fx", t / floor);
            return std::string(b);
        };
        std::printf("%-44s %8zu %10s %10s %10s %10s\n", name.c_str(), rows, x(one).c_str(), x(many).c_str(),
                    x(rg1).c_str(), x(rgn).c_str());
    };
    auto search = [&](const std::string& word) {
        return [&, word] {
            auto r = vd::search_notes(word, v.state);
            check(r.ok(), "search_notes");
            return r->count;
        };
    };
    row("search_notes, a word in no note", floor_notes, search("zyzzyva"), "zyzzyva");
    row("search_notes, a word in most notes", floor_notes, search("government"), "government");
    row("search_notes, a rare word", floor_notes, search(std::string(vd::vaultgen::kRareWord)),
        std::string(vd::vaultgen::kRareWord));
    row("search_notes, non-ASCII (\"україна\")", floor_notes, search("україна"), "україна");
    row("search_notes, the empty query", floor_notes, search(""), "");
    row("get_recent_activity {limit: 10}", floor_all, [&] {
        auto r = vd::get_recent_activity(10, v.state);
        check(r.ok(), "get_recent_activity");
        return r->size();
    }, "");
    row("get_all_countries_with_combined_counts", floor_topics, [&] {
        auto r = vd::get_all_countries_with_combined_counts(v.state);
        check(r.ok(), "combined counts");
        return r->size();
    }, "");
    std::printf("(ratios to the floor of the files each command reads, on one thread; all cores: %u threads)\n", all);

    // One topic note naming many countries: the time per target must stay flat.
    for (std::size_t targets : {10000u, 100000u}) {
        vd::vaultgen::Options small;
        small.seed = 7;
        small.country_notes = 10;
        Vault w(small);
        std::string list;
        for (std::size_t i = 0; i < targets; ++i) {
            if (i) list += ", ";
            list += 'c';
            list += std::to_string(i);
        }
        list += ", de";
        stdfs::create_directories(w.root() / "topics" / "T");
        FILE* f = std::fopen((w.root() / "topics" / "T" / "N.md").c_str(), "w");
        std::fprintf(f, "---\nid: N\ntitle: t\ndate: 2025-01-01\ntags: []\ntopic_id: T\ncountry_targets: [%s]\n---\n\nx",
                     list.c_str());
        std::fclose(f);
        FILE* t = std::fopen((w.root() / "topics.json").c_str(), "w");
        std::fprintf(t, "{\"version\":\"1.0\",\"topics\":[{\"id\":\"T\",\"title\":\"t\",\"pinned\":false,"
                        "\"created_at\":\"c\",\"updated_at\":\"u\"}],\"relations\":[]}");
        std::fclose(t);
        vd::scan::set_threads(1);
        double s = seconds_of([&] { check(vd::get_all_countries_with_combined_counts(w.state).ok(), "counts"); });
        std::printf("combined counts, one topic note naming %zu countries: %.2f ms (%.1f ns per country)\n", targets + 1,
                    s * 1e3, s * 1e9 / static_cast<double>(targets + 1));
    }
    return 0;
}
