// A write that returned survives a power cut: every name made in a folder (a
// rename, a link, a new folder) or removed from it is followed by a sync of
// that folder before the write returns. The system calls are watched by defining them in this
// test program, which the linker then prefers to the C library's for every
// call made by our code (and by the C++ library); each one records what it
// did and hands the call on. The same stand-ins answer as file systems
// without some calls do, and let another program act at the very moment of
// a rename (the replace and removal bound to the version of a file read).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "base/request.h"
#include "main/dispatcher.h"
#include "vault/app_state.h"
#include "vault/root.h"
#include "test_support.h"

namespace {

struct Event {
    enum Kind { Entry, Removal, FolderSync, FileSync } kind;
    dev_t dev;
    ino_t ino;
    std::string what;  // the call and the name it made, for messages
};

struct Watch {
    std::mutex mutex;
    std::vector<Event> log;
    int fail_folder_sync = 0;  // errno a folder's fsync fails with, 0 for none
    int fail_link = 0;         // errno every linkat fails with, 0 for none
    int fail_rename2 = 0;      // errno every renameat2 fails with, 0 for none
    // Runs once at the next renameat2, before the call goes on: what another
    // program does at that moment.
    std::function<void()> at_rename2;
    // A file whose name this is takes half of the first write to it, and then
    // fails with ENOSPC: a disk that fills up part-way through a write.
    std::string full_disk_at;
};
Watch* g_watch = nullptr;

// The folder that holds `path` (relative to `dir`), as device and inode.
bool folder_of(int dir, const char* path, struct stat& st) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    return ::fstatat(dir, folder.c_str(), &st, 0) == 0;
}

void record_entry(int dir, const char* path, const char* call, Event::Kind kind = Event::Entry) {
    if (!g_watch) return;
    struct stat st;
    if (!folder_of(dir, path, st)) return;
    std::lock_guard lock(g_watch->mutex);
    g_watch->log.push_back({kind, st.st_dev, st.st_ino, std::string(call) + " " + path});
}

// Records a sync; gives the errno to fail it with, or 0 to let it run.
int record_sync(int fd, const char* call) {
    if (!g_watch) return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    std::lock_guard lock(g_watch->mutex);
    bool folder = S_ISDIR(st.st_mode);
    if (folder && g_watch->fail_folder_sync) return g_watch->fail_folder_sync;
    g_watch->log.push_back({folder ? Event::FolderSync : Event::FileSync, st.st_dev, st.st_ino, call});
    return 0;
}

template <class F>
F* real(const char* name) {
    return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int renameat(int olddir, const char* oldpath, int newdir, const char* newpath) {
    static auto* next = real<int(int, const char*, int, const char*)>("renameat");
    int rc = next(olddir, oldpath, newdir, newpath);
    if (rc == 0) record_entry(newdir, newpath, "renameat");
    return rc;
}

int rename(const char* oldpath, const char* newpath) {
    static auto* next = real<int(const char*, const char*)>("rename");
    int rc = next(oldpath, newpath);
    if (rc == 0) record_entry(AT_FDCWD, newpath, "rename");
    return rc;
}

int linkat(int olddir, const char* oldpath, int newdir, const char* newpath, int flags) {
    static auto* next = real<int(int, const char*, int, const char*, int)>("linkat");
    if (g_watch && g_watch->fail_link) {
        errno = g_watch->fail_link;
        return -1;
    }
    int rc = next(olddir, oldpath, newdir, newpath, flags);
    if (rc == 0) record_entry(newdir, newpath, "linkat");
    return rc;
}

int renameat2(int olddir, const char* oldpath, int newdir, const char* newpath, unsigned flags) {
    static auto* next = real<int(int, const char*, int, const char*, unsigned)>("renameat2");
    if (g_watch && g_watch->at_rename2) std::exchange(g_watch->at_rename2, nullptr)();
    if (g_watch && g_watch->fail_rename2) {
        errno = g_watch->fail_rename2;
        return -1;
    }
    int rc = next(olddir, oldpath, newdir, newpath, flags);
    if (rc == 0) record_entry(newdir, newpath, "renameat2");
    return rc;
}

ssize_t write(int fd, const void* buf, size_t count) {
    static auto* next = real<ssize_t(int, const void*, size_t)>("write");
    if (g_watch && !g_watch->full_disk_at.empty() && count > 0) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = ::readlink(link, target, sizeof target - 1);
        std::string name = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
        if (name.size() > g_watch->full_disk_at.size() && name.ends_with("/" + g_watch->full_disk_at)) {
            struct stat st;
            if (::fstat(fd, &st) == 0 && st.st_size > 0) {
                errno = ENOSPC;
                return -1;
            }
            return next(fd, buf, count / 2 ? count / 2 : 1);
        }
    }
    return next(fd, buf, count);
}

int unlinkat(int dir, const char* path, int flags) {
    static auto* next = real<int(int, const char*, int)>("unlinkat");
    int rc = next(dir, path, flags);
    if (rc == 0) record_entry(dir, path, "unlinkat", Event::Removal);
    return rc;
}

int mkdirat(int dir, const char* path, mode_t mode) {
    static auto* next = real<int(int, const char*, mode_t)>("mkdirat");
    int rc = next(dir, path, mode);
    if (rc == 0) record_entry(dir, path, "mkdirat");
    return rc;
}

int mkdir(const char* path, mode_t mode) {
    static auto* next = real<int(const char*, mode_t)>("mkdir");
    int rc = next(path, mode);
    if (rc == 0) record_entry(AT_FDCWD, path, "mkdir");
    return rc;
}

int fsync(int fd) {
    static auto* next = real<int(int)>("fsync");
    if (int err = record_sync(fd, "fsync")) {
        errno = err;
        return -1;
    }
    return next(fd);
}

int fdatasync(int fd) {
    static auto* next = real<int(int)>("fdatasync");
    if (int err = record_sync(fd, "fdatasync")) {
        errno = err;
        return -1;
    }
    return next(fd);
}

}  // extern "C"

namespace {

using namespace vd;
using vault_test::TempDir;

// Watches the calls made while it lives.
class Watching {
public:
    Watching() { g_watch = &watch_; }
    ~Watching() { g_watch = nullptr; }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
    Watch& watch() { return watch_; }
    std::vector<Event> log() {
        std::lock_guard lock(watch_.mutex);
        return watch_.log;
    }

private:
    Watch watch_;
};

// The names made in or removed from a folder that no later sync of that
// folder covers.
std::vector<std::string> unsynced(const std::vector<Event>& log) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind != Event::Entry && log[i].kind != Event::Removal) continue;
        bool synced = false;
        for (std::size_t j = i + 1; j < log.size() && !synced; ++j)
            synced = log[j].kind == Event::FolderSync && log[j].dev == log[i].dev && log[j].ino == log[i].ino;
        if (!synced) out.push_back(log[i].what);
    }
    return out;
}

std::size_t entries(const std::vector<Event>& log, Event::Kind kind = Event::Entry) {
    std::size_t n = 0;
    for (const auto& e : log) n += e.kind == kind;
    return n;
}

struct stat stat_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

Payload payload(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return Payload{v ? std::move(v).value() : json::Value()};
}

TEST(Durability, EveryNameMadeByAWriteIsSyncedInItsFolder) {
    using Dir = std::filesystem::path;
    struct Case {
        const char* name;
        const char* there;    // a file or folder ("x/") made before, unwatched
        std::size_t entries;  // names the write makes
        std::function<Result<void>(const Dir&)> write;
    };
    const Case cases[] = {
        {"replace, new file", "", 1, [](const Dir& d) { return fs::replace_file(d / "vault.json", "{}"); }},
        {"replace, over a file", "vault.json", 1, [](const Dir& d) { return fs::replace_file(d / "vault.json", "{}"); }},
        {"exclusive create", "", 1, [](const Dir& d) { return fs::create_file_exclusive(d / "topics.json", "{}"); }},
        {"folders by path", "", 3, [](const Dir& d) { return fs::create_dirs(d / "a" / "b" / "c"); }},
        {"folders by path, some there", "a/", 2, [](const Dir& d) { return fs::create_dirs(d / "a" / "b" / "c/"); }},
        {"folders beneath a vault", "", 3, [](const Dir& d) { return vault::Root(d).create_dirs("notes/de/assets"); }},
        {"folders beneath a vault, some there", "notes/", 2,
         [](const Dir& d) { return vault::Root(d).create_dirs("notes/de/assets"); }},
        {"a file beneath a vault", "notes/de/", 1,
         [](const Dir& d) { return vault::Root(d).replace_file("notes/de/01.md", "x"); }},
        {"a file removed beneath a vault", "notes/de/01.md", 0,
         [](const Dir& d) { return vault::Root(d).remove_file("notes/de/01.md"); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string there = c.there;
        if (there.ends_with('/')) std::filesystem::create_directories(dir.path() / there);
        else if (!there.empty()) vault_test::put(dir.path() / there, "old");
        Watching watching;
        auto r = c.write(dir.path());
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        auto log = watching.log();
        EXPECT_EQ(entries(log), c.entries) << c.name;
        EXPECT_EQ(unsynced(log), std::vector<std::string>{}) << c.name;
    }
}

TEST(Durability, AReplaceSyncsTheDataThenRenamesThenSyncsTheFolder) {
    TempDir dir;
    auto file = dir.path() / "vault.json";
    ASSERT_TRUE(fs::replace_file(file, "old").ok());
    Watching watching;
    ASSERT_TRUE(fs::replace_file(file, "new").ok());
    auto log = watching.log();
    struct stat folder = stat_of(dir.path()), target = stat_of(file);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, Event::FileSync);
    EXPECT_EQ(log[0].ino, target.st_ino) << "the new file's data, before it takes the name";
    EXPECT_EQ(log[1].kind, Event::Entry);
    EXPECT_EQ(log[1].ino, folder.st_ino);
    EXPECT_EQ(log[2].kind, Event::FolderSync);
    EXPECT_EQ(log[2].ino, folder.st_ino);
}

TEST(Durability, AnExclusiveCreateWithoutHardLinksSyncsTheFolderAfterTheFile) {
    // File systems without hard links (exFAT, FAT) take the file by a rename
    // that refuses to replace, or where that is missing too by an exclusive
    // create of the file itself.
    struct Case {
        const char* name;
        int rename2;  // errno of renameat2, 0 where it works
    };
    const Case cases[] = {{"no links, a rename that does not replace", 0},
                          {"no links and no such rename", EINVAL},
                          {"no links, renames without flags unknown", ENOSYS}};
    for (const auto& c : cases) {
        TempDir dir;
        auto file = dir.path() / "topics.json";
        Watching watching;
        watching.watch().fail_link = EPERM;
        watching.watch().fail_rename2 = c.rename2;
        ASSERT_TRUE(fs::create_file_exclusive(file, "{}").ok()) << c.name;
        watching.watch().fail_link = watching.watch().fail_rename2 = 0;
        EXPECT_EQ(vault_test::slurp(file), "{}") << c.name;
        EXPECT_EQ(vault_test::tree(dir.path()).size(), 1u) << c.name << ": no temporary file is left";
        auto log = watching.log();
        struct stat folder = stat_of(dir.path()), target = stat_of(file);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(unsynced(log), std::vector<std::string>{}) << c.name;
        const Event& data = log[log.size() - 2];
        EXPECT_EQ(data.kind, c.rename2 ? Event::FileSync : Event::Entry) << c.name;
        if (c.rename2) {
            EXPECT_EQ(data.ino, target.st_ino) << c.name;
        }
        EXPECT_EQ(log.back().kind, Event::FolderSync);
        EXPECT_EQ(log.back().ino, folder.st_ino);
        // Still exclusive: a second create finds the file and changes nothing.
        Watching again;
        again.watch().fail_link = EPERM;
        again.watch().fail_rename2 = c.rename2;
        auto second = fs::create_file_exclusive(file, "[]");
        EXPECT_EQ(second.ok() ? "" : second.error(), fs::system_message(EEXIST)) << c.name;
        EXPECT_EQ(vault_test::slurp(file), "{}") << c.name;
    }
}

TEST(Durability, AnExclusiveCreateThatRunsOutOfSpaceLeavesNothing) {
    // Without hard links the file may be written in place: when the disk
    // fills up part-way, the partial file must go again, or every later
    // create finds a torn file in its way.
    struct Case {
        const char* name;
        int link, rename2;
    };
    const Case cases[] = {{"with hard links", 0, 0}, {"no links, a rename that does not replace", EPERM, 0},
                          {"no links and no such rename", EPERM, EINVAL}};
    for (const auto& c : cases) {
        TempDir dir;
        {
            Watching watching;
            watching.watch().fail_link = c.link;
            watching.watch().fail_rename2 = c.rename2;
            watching.watch().full_disk_at = "topics.json";
            // The temporary file is not topics.json: only a write in place fails.
            auto r = fs::create_file_exclusive(dir.path() / "topics.json", std::string(4096, 'x'));
            if (c.rename2 == EINVAL) {
                EXPECT_EQ(r.ok() ? "" : r.error(), fs::system_message(ENOSPC)) << c.name;
                EXPECT_EQ(vault_test::tree(dir.path()), (std::map<std::string, std::string>{})) << c.name;
            } else {
                EXPECT_TRUE(r.ok()) << c.name;
            }
        }
    }
    // The whole of it, as a user meets it: a vault made on a full stick
    // fails, and once there is room again the same create works and opens.
    using vault_test::obj;
    using vault_test::q;
    TempDir dir;
    const std::string vault = (dir.path() / "v").string();
    AppState state;
    auto run = [&](const std::string& name, const std::string& args) {
        auto answer = dispatch_command(state, name, payload(args));
        return answer && answer->ok() ? std::string("ok") : answer ? answer->error() : std::string("no answer");
    };
    {
        Watching watching;
        watching.watch().fail_link = EPERM;
        watching.watch().fail_rename2 = EINVAL;
        watching.watch().full_disk_at = "vault.json";
        EXPECT_NE(run("create_minimal_vault", obj({{"destination", q(vault)}, {"vaultName", q("v")}})), "ok");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "v" / "vault.json"));
    }
    EXPECT_EQ(run("create_minimal_vault", obj({{"destination", q(vault)}, {"vaultName", q("v")}})), "ok");
    EXPECT_EQ(run("open_vault", obj({{"path", q(vault)}})), "ok");
}

TEST(Durability, AFolderThatFailsToSyncFailsTheWriteUnlessItCannotBeSynced) {
    struct Case {
        int err;
        bool ok;
    };
    // EINVAL and ENOTSUP: the file system does not sync folders at all.
    const Case cases[] = {{EIO, false}, {ENOSPC, false}, {EINVAL, true}, {ENOTSUP, true}};
    for (const auto& c : cases) {
        TempDir dir;
        Watching watching;
        watching.watch().fail_folder_sync = c.err;
        auto replaced = fs::replace_file(dir.path() / "vault.json", "new");
        auto created = fs::create_file_exclusive(dir.path() / "topics.json", "{}");
        auto made = fs::create_dirs(dir.path() / "notes");
        auto beneath = vault::Root(dir.path()).create_dirs("topics/01");
        vault_test::put(dir.path() / "notes" / "01.md", "x");
        auto removed = vault::Root(dir.path()).remove_file("notes/01.md");
        for (const auto* r : {&replaced, &created, &made, &beneath, &removed}) {
            EXPECT_EQ(r->ok(), c.ok) << c.err;
            if (!r->ok()) {
                EXPECT_EQ(r->error(), fs::system_message(c.err));
            }
        }
    }
}

// A replace or removal bound to the version of the file that was read goes
// through only over that very file, unchanged; another file at the name
// stays as it is, and no name is made or left. With the swap of two names
// and without it (exFAT, FAT: renameat2's flags refused).
TEST(BoundToTheFileRead, AnotherFileAtTheNameIsNeverReplacedOrRemoved) {
    using Act = std::function<void(const std::filesystem::path&)>;
    const Act nothing;
    const Act renamed_over = [](const std::filesystem::path& f) {
        vault_test::put(f.string() + ".new", "theirs, longer");
        std::filesystem::rename(f.string() + ".new", f);
    };
    const Act written_in_place = [](const std::filesystem::path& f) { vault_test::put(f, "grown in place"); };
    const Act removed = [](const std::filesystem::path& f) { std::filesystem::remove(f); };
    struct Case {
        const char* what;
        const Act& act;
        bool at_rename;  // at the moment of the rename, after every look the call takes before it
        fs::Bound bound;
    };
    const Case cases[] = {
        {"nothing", nothing, false, fs::Bound::kDone},
        {"another file renamed over it", renamed_over, false, fs::Bound::kChanged},
        {"written again in place", written_in_place, false, fs::Bound::kChanged},
        {"removed", removed, false, fs::Bound::kGone},
        {"another file renamed over it as the rename begins", renamed_over, true, fs::Bound::kChanged},
    };
    for (int rename2 : {0, EINVAL})
        for (bool replace : {true, false})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(replace ? "replace, " : "removal, ") + (rename2 ? "no swap, " : "") + c.what);
                TempDir dir;
                const auto file = dir.path() / "N.md";
                vault_test::put(file, "as read");
                // Read and closed again, as a command reads it (FUSE keeps a
                // file that is open under a hidden name once it is replaced).
                auto version = [&] {
                    fs::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
                    return fd ? fs::version_of(fd.get()) : fail("not opened");
                }();
                ASSERT_TRUE(version.ok());
                if (c.act && !c.at_rename) c.act(file);
                const std::string there = std::filesystem::exists(file) ? vault_test::slurp(file) : "";
                fs::Fd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                Watching watching;
                watching.watch().fail_rename2 = rename2;
                if (c.at_rename) watching.watch().at_rename2 = [&] { c.act(file); };
                auto done = replace ? fs::replace_file_at(folder.get(), "N.md", "mine", &*version)
                                    : fs::remove_file_at(folder.get(), "N.md", &*version);
                watching.watch().at_rename2 = nullptr;
                ASSERT_TRUE(done.ok()) << done.error();
                EXPECT_EQ(*done, c.bound);
                std::map<std::string, std::string> left;
                if (c.bound == fs::Bound::kChanged) left = {{"N.md", c.at_rename ? "theirs, longer" : there}};
                if (c.bound == fs::Bound::kDone && replace) left = {{"N.md", "mine"}};
                EXPECT_EQ(vault_test::tree(dir.path()), left);
                if (c.bound == fs::Bound::kDone) {
                    EXPECT_EQ(unsynced(watching.log()), std::vector<std::string>{});
                }
            }
}

TEST(Durability, CommandsThatChangeTheVaultSyncEveryNameTheyMakeOrRemove) {
    using vault_test::obj;
    using vault_test::q;
    TempDir dir;
    const std::string vault = (dir.path() / "My Vault").string();
    AppState state;
    auto run = [&](const std::string& name, const std::string& args) {
        auto answer = dispatch_command(state, name, payload(args));
        EXPECT_TRUE(answer && answer->ok()) << name << ": " << (answer && !answer->ok() ? answer->error() : "");
        return answer && answer->ok() ? answer->value() : std::string();
    };
    auto id_of = [](const std::string& reply) {
        auto v = json::parse(reply);
        return v.ok() && v->find("id") ? v->find("id")->as_string() : std::string();
    };
    struct Step {
        const char* name;
        std::function<void()> call;
    };
    std::string topic, note, topic_note;
    const Step steps[] = {
        {"create_minimal_vault", [&] { run("create_minimal_vault", obj({{"destination", q(vault)}, {"vaultName", q("v")}})); }},
        {"add_note", [&] {
             run("open_vault", obj({{"path", q(vault)}}));
             note = id_of(
                 run("add_note", obj({{"countrySlug", q("de")}, {"title", q("T")}, {"content", q("c")}, {"tags", "[\"x\"]"}})));
         }},
        {"save_note_image",
         [&] { run("save_note_image", obj({{"countrySlug", q("fr")}, {"imageData", q("iVBORw0KGgo=")}, {"filename", q("a.png")}})); }},
        {"create_topic", [&] {
             topic = id_of(run("create_topic", obj({{"title", q("T")}, {"summary", "null"}, {"color", "null"},
                                                    {"countrySlugs", "[\"de\"]"}})));
         }},
        {"add_topic_note", [&] {
             topic_note = id_of(run("add_topic_note", obj({{"topicId", q(topic)}, {"title", q("N")}, {"content", q("c")},
                                                           {"tags", "[]"}, {"countryTargets", "[\"de\"]"}})));
         }},
        {"delete_note_image",
         [&] { run("delete_note_image", obj({{"countrySlug", q("fr")}, {"imageFilename", q("a.png")}})); }},
        // Bound to the fields shown: the new file swapped in.
        {"update_note, bound", [&] {
             run("update_note", obj({{"countrySlug", q("de")}, {"noteId", q(note)}, {"title", q("T")}, {"content", q("c")},
                                     {"tags", "[\"x\"]"},
                                     {"expected", R"({"title":"T","content":"c","tags":["\"x\""]})"}}));
         }},
        {"update_topic_note, bound", [&] {
             run("update_topic_note",
                 obj({{"topicId", q(topic)}, {"noteId", q(topic_note)}, {"title", q("N")}, {"content", q("d")},
                      {"tags", "[]"}, {"countryTargets", "[\"de\"]"},
                      {"expected", R"({"title":"N","content":"c","tags":[],"countryTargets":["de"]})"}}));
         }},
        {"delete_topic_note", [&] { run("delete_topic_note", obj({{"topicId", q(topic)}, {"noteId", q(topic_note)}})); }},
        {"delete_note", [&] { run("delete_note", obj({{"countrySlug", q("de")}, {"noteId", q(note)}})); }},
    };
    for (const auto& s : steps) {
        Watching watching;
        s.call();
        auto log = watching.log();
        EXPECT_GT(entries(log) + entries(log, Event::Removal), 0u) << s.name << " changes names";
        EXPECT_EQ(unsynced(log), std::vector<std::string>{}) << s.name;
    }
}

}  // namespace
