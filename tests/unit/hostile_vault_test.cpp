// Vaults that hold special files, or links that lead out of the vault: every
// place that reads a file answers at once with an error, and nothing outside
// the vault is read, written or deleted.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "commands/topics/topic_notes.h"
#include "commands/topics/topics.h"
#include "commands/vault/activity.h"
#include "commands/vault/country_notes.h"
#include "commands/vault/images.h"
#include "commands/vault/search.h"
#include "commands/vault/vault_folder.h"
#include "test_support.h"

namespace {

using namespace vault_test;

// Ends the process should a call not return within a second: a command that
// blocks on a FIFO or reads a device forever would otherwise hang the suite.
class Watchdog {
public:
    // The thread waits up to one second for done_. The predicate covers spurious wakeups and a
    // notify that arrives before the wait starts. abort ends the whole process, since a blocked
    // call cannot be interrupted from here.
    explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_for(lock, std::chrono::seconds(1), [&] { return done_; })) {
            std::fprintf(stderr, "no answer within a second: %s\n", what_.c_str());
            std::abort();
        }
    }) {}
    // done_ is set under the mutex before notifying, so the watcher cannot check it and then miss
    // the wakeup. join runs before the members are destroyed.
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last because members are initialised in declaration order. The thread started in
    // the constructor uses what_, m_, cv_ and done_, so those must already exist.
    std::thread thread_;
};

// Results of different types are reduced to the same comparable string: "ok" or the error text.
template <class R>
std::string answer(const R& r) {
    return r.ok() ? "ok" : r.error();
}

// The manifest starts with no countries. The topics file holds one topic T related to country
// "de".
const char* kManifest = R"({"version":"1.0","created":"c","countries":{}})";
const char* kTopics = R"({"version":"1.0","topics":[{"id":"T","title":"t","pinned":false,"created_at":"c","updated_at":"u"}],"relations":[{"topic_id":"T","country_slug":"de","note_count":0,"last_updated":null}]})";

class HostileVault : public ::testing::Test {
protected:
    // The vault "v" holds one country note and one topic note. Its sibling "outside" holds the
    // files that links below point at. state is opened on the vault here and is used by every
    // call.
    void SetUp() override {
        put(v() / "vault.json", kManifest);
        put(v() / "topics.json", kTopics);
        put(v() / "notes/de/ok.md", "---\nid: OK\ndate: 2025-01-01\ntitle: ok\n---\n\nfine");
        put(v() / "topics/T/ok.md", "---\nid: TOK\ntitle: ok\ndate: 2025-01-01\ncountry_targets: [de]\n---\n\nfine");
        put(outside() / "secret.md", "---\nid: SECRET\ntitle: outside\n---\n\nnot yours");
        put(outside() / "img.png", "outside bytes");
        vd::open_vault(v().string(), state).value();
    }
    stdfs::path v() const { return dir.path() / "v"; }
    stdfs::path outside() const { return dir.path() / "outside"; }

    TempDir dir;
    vd::AppState state;
};

// A special file in a place: made by `make` at `path`.
struct Special {
    std::string name;
    std::function<bool(const stdfs::path&)> make;  // false: cannot be made here
    std::string cause;
};

// Built once. A FIFO or device is refused as not regular, while the link is refused because its
// target lies outside the vault.
const std::vector<Special>& specials() {
    static const std::vector<Special> list = {
        {"FIFO", [](const stdfs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, "not a regular file"},
        {"link to /dev/zero", [](const stdfs::path& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         "path leads out of the vault"},
        {"character device", [](const stdfs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; },
         "not a regular file"},
    };
    return list;
}

// Each special file is tried at each place. Any real file there is moved aside, the special file
// is made, and the call runs under the watchdog. The answer is checked and the original is then
// restored.
TEST_F(HostileVault, SpecialFilesFailAtOnceWhereverAFileIsRead) {
    struct Place {
        std::string file;  // beneath the vault
        std::function<std::string(vd::AppState&)> call;
        std::string expected;  // the prefix of the answer, before the cause; "ok" when passed over
    };
    // The combined-counts place with a topic note expects "ok" because that call passes the file
    // over. The open_vault place captures this by reference to reach v().
    const std::vector<Place> places = {
        {"notes/de/x.md", [](auto& s) { return answer(vd::get_country_notes("de", s)); }, "Failed to read note: "},
        {"notes/de/x.md", [](auto& s) { return answer(vd::search_notes("a", s)); }, "Failed to read note: "},
        {"notes/de/x.md", [](auto& s) { return answer(vd::get_recent_activity(10, s)); }, "Failed to read note: "},
        {"notes/de/x.md",
         [](auto& s) {
             return answer(vd::update_note({.country_slug = "de",
                                            .note_id = "x",
                                            .fields = {.title = "t", .content = "c", .tags = {}},
                                            .expected = std::nullopt},
                                           s));
         },
         "Failed to read note: "},
        {"notes/de/x.md", [](auto& s) { return answer(vd::get_country_notes_with_topics("de", s)); },
         "Failed to read note: "},
        {"topics/T/x.md", [](auto& s) { return answer(vd::get_topic_notes("T", s)); }, "Failed to read note: "},
        {"topics/T/x.md",
         [](auto& s) {
             return answer(vd::update_topic_note({.topic_id = "T",
                                                  .note_id = "x",
                                                  .fields = {{.title = "t", .content = "c", .tags = {}}, {}},
                                                  .expected = std::nullopt},
                                                 s));
         },
         "Failed to read note: "},
        {"topics/T/x.md", [](auto& s) { return answer(vd::get_all_countries_with_combined_counts(s)); }, "ok"},
        {"notes/de/assets/x.png",
         [](auto& s) { return answer(vd::get_note_image({.country_slug = "de", .image_filename = "x.png"}, s)); },
         "Failed to read image: "},
        {"topics/T/assets/x.png",
         [](auto& s) { return answer(vd::get_topic_image({.topic_id = "T", .image_filename = "x.png"}, s)); },
         "Failed to read image: "},
        {"vault.json", [](auto& s) { return answer(vd::get_vault_manifest(s)); }, "Failed to read manifest: "},
        {"vault.json", [](auto& s) { return answer(vd::get_all_countries_with_combined_counts(s)); },
         "Failed to read manifest: "},
        {"vault.json", [&](auto& s) { return answer(vd::open_vault(v().string(), s)); }, "Failed to read manifest: "},
        {"topics.json", [](auto& s) { return answer(vd::get_all_topics(s)); }, "Failed to read topics.json: "},
    };
    for (const Special& special : specials()) {
        for (const Place& place : places) {
            stdfs::path file = v() / place.file;
            stdfs::path kept = file;
            // Using += appends ".kept" to the file name instead of adding a path component.
            kept += ".kept";
            stdfs::create_directories(file.parent_path());
            if (stdfs::exists(file)) stdfs::rename(file, kept);
            // When the special file cannot be made, for example a device without privileges, the
            // original is put back and the case is skipped.
            if (!special.make(file)) {
                if (stdfs::exists(kept)) stdfs::rename(kept, file);
                continue;  // a device node needs privileges this run may lack
            }
            std::string got;
            {
                Watchdog w(special.name + " at " + place.file);
                got = place.call(state);
            }
            // For example, a FIFO at notes/de/x.md expects "Failed to read note: not a regular
            // file".
            std::string want = place.expected == "ok" ? "ok" : place.expected + special.cause;
            EXPECT_EQ(got, want) << special.name << " at " << place.file;
            // The special file is removed before the original is restored, so the next case starts
            // from SetUp's files.
            stdfs::remove(file);
            if (stdfs::exists(kept)) stdfs::rename(kept, file);
        }
    }
}

TEST_F(HostileVault, LinksInsideTheVaultWork) {
    put(v() / "notes/fr/n.md", "---\nid: FR\ndate: 2025-02-02\ntitle: french\n---\n\nbonjour");
    stdfs::create_directory_symlink("fr", v() / "notes/be");           // a folder beside
    stdfs::create_symlink("../fr/n.md", v() / "notes/de/linked.md");    // a note in another folder
    stdfs::create_directory_symlink("../../topics/T", v() / "notes/de/assets");
    put(v() / "topics/T/pic.png", "bytes");

    auto be = vd::get_country_notes("be", state);
    ASSERT_TRUE(be.ok()) << be.error();
    ASSERT_EQ(be->size(), 1u);
    EXPECT_EQ(be->front().id, "FR");
    auto de = vd::get_country_notes("de", state);
    ASSERT_TRUE(de.ok()) << de.error();
    // Two notes in "de": ok.md and the linked note.
    EXPECT_EQ(de->size(), 2u);
    EXPECT_EQ(answer(vd::search_notes("bonjour", state)), "ok");
    // The same note is counted three times, reached through fr, be and de's link.
    EXPECT_EQ(vd::search_notes("bonjour", state)->count, 3u);  // fr, be and de's link
    // The image is found through the assets link into topics/T.
    EXPECT_EQ(vd::get_note_image({.country_slug = "de", .image_filename = "pic.png"}, state).value(), "Ynl0ZXM=");
    EXPECT_TRUE(
        vd::add_note({.country_slug = "be", .fields = {.title = "new", .content = "via the link", .tags = {}}}, state)
            .ok());
    // The note added through "be" lands in "fr", next to n.md.
    EXPECT_EQ(vd::get_country_notes("fr", state)->size(), 2u);
}

// before is a snapshot of the outside tree. Comparing it again at the end shows nothing outside
// was written, changed or deleted.
TEST_F(HostileVault, LinksOutOfTheVaultAreNeitherReadNorWritten) {
    const auto before = tree(outside());
    const std::string out = "path leads out of the vault";
    // A country folder, a note file and an assets folder that lead outside.
    stdfs::create_directory_symlink(outside(), v() / "notes/xx");
    stdfs::create_symlink(outside() / "secret.md", v() / "notes/de/secret.md");
    stdfs::create_directory_symlink(outside(), v() / "notes/de/assets");
    stdfs::create_directory_symlink(outside(), v() / "topics/T/assets");
    // A relative link that climbs out.
    stdfs::create_symlink("../../../outside/secret.md", v() / "topics/T/up.md");

    EXPECT_EQ(answer(vd::get_country_notes("xx", state)), "Failed to read country directory: " + out);
    // Only the common prefix is checked, because the linked folder and the linked note fail with
    // different prefixes.
    EXPECT_EQ(answer(vd::search_notes("", state)).rfind("Failed to read ", 0), 0u);
    EXPECT_EQ(answer(vd::get_country_notes("de", state)), "Failed to read note: " + out);
    EXPECT_EQ(answer(vd::get_topic_notes("T", state)), "Failed to read note: " + out);
    EXPECT_EQ(answer(vd::add_note({.country_slug = "xx", .fields = {.title = "t", .content = "c", .tags = {}}}, state)),
              "Failed to create country directory: " + out);
    EXPECT_EQ(answer(vd::update_note({.country_slug = "de",
                                      .note_id = "secret",
                                      .fields = {.title = "t", .content = "c", .tags = {}},
                                      .expected = std::nullopt},
                                     state)),
              "Failed to read note: " + out);
    EXPECT_EQ(answer(vd::save_note_image({.country_slug = "de", .image_data = "", .filename = "img.png"}, state)),
              "Failed to create assets directory: " + out);
    EXPECT_EQ(answer(vd::save_topic_image({.topic_id = "T", .image_data = "", .filename = "img.png"}, state)),
              "Failed to create assets directory: " + out);
    EXPECT_EQ(answer(vd::get_note_image({.country_slug = "de", .image_filename = "img.png"}, state)),
              "Failed to read image: " + out);
    EXPECT_EQ(answer(vd::delete_note_image({.country_slug = "de", .image_filename = "img.png"}, state)),
              "Failed to delete image: " + out);
    // topics/T is a real folder, so adding a topic note succeeds despite the links inside it.
    EXPECT_EQ(answer(vd::add_topic_note({.topic_id = "T", .fields = {{.title = "t", .content = "c", .tags = {}}, {}}},
                                        state)),
              "ok");  // topics/T itself is inside
    // Deleting a note that is a link removes the link, never its target.
    EXPECT_EQ(answer(vd::delete_note({.country_slug = "de", .note_id = "secret", .expected = std::nullopt}, state)),
              "ok");
    // After deletion the link is gone and its target is left untouched.
    EXPECT_FALSE(stdfs::is_symlink(v() / "notes/de/secret.md"));
    EXPECT_EQ(tree(outside()), before);
}

// The readonly target would refuse a write through the link, and the private one would pass its
// 0600 mode on. The save must replace each link at its own name with a new regular file.
TEST_F(HostileVault, AWriteReplacesALinkAtItsNameAndNeverAsksItsTarget) {
    // Outside files that a write through the link would be refused by
    // (read-only) or would copy the mode of (private).
    put(outside() / "readonly.png", "outside bytes");
    put(outside() / "private.png", "outside bytes");
    ASSERT_EQ(::chmod((outside() / "readonly.png").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((outside() / "private.png").c_str(), 0600), 0);
    const auto before = tree(outside());
    stdfs::create_directories(v() / "notes/de/assets");
    stdfs::create_symlink(outside() / "readonly.png", v() / "notes/de/assets/a.png");
    stdfs::create_symlink(outside() / "private.png", v() / "notes/de/assets/b.png");
    mode_t mask = ::umask(022);
    ::umask(mask);
    for (const char* name : {"a.png", "b.png"}) {
        EXPECT_EQ(answer(vd::save_note_image({.country_slug = "de", .image_data = "bmV3", .filename = name}, state)),
                  "ok") << name;
        stdfs::path stored = v() / "notes/de/assets" / name;
        EXPECT_FALSE(stdfs::is_symlink(stored)) << name;
        struct stat st;
        ASSERT_EQ(::stat(stored.c_str(), &st), 0);
        // With mask 022 the stored file is 0644, not 0444 or 0600 taken from the target.
        EXPECT_EQ(st.st_mode & 07777, 0644 & ~mask) << name << ": a new file's mode, not the target's";
        EXPECT_EQ(vd::get_note_image({.country_slug = "de", .image_filename = name}, state).value(), "bmV3");
    }
    EXPECT_EQ(tree(outside()), before);
}

// With the lock file, and then its folder, linked out of the vault, the commands still answer "ok"
// and nothing outside changes. The lock-file link itself is left in place.
TEST_F(HostileVault, TheLockFileIsNeverReachedThroughALink) {
    const auto before = tree(outside());
    // The lock file itself a link out of the vault, then its folder.
    stdfs::create_directories(v() / ".verdalis");
    stdfs::create_symlink(outside() / "made", v() / ".verdalis/lock");
    EXPECT_EQ(answer(vd::add_note({.country_slug = "de", .fields = {.title = "t", .content = "c", .tags = {}}}, state)),
              "ok");
    EXPECT_EQ(answer(vd::create_topic({.title = "t"}, state)), "ok");
    EXPECT_TRUE(stdfs::is_symlink(v() / ".verdalis/lock"));
    stdfs::remove_all(v() / ".verdalis");
    stdfs::create_directory_symlink(outside(), v() / ".verdalis");
    EXPECT_EQ(answer(vd::add_note({.country_slug = "de", .fields = {.title = "t", .content = "c", .tags = {}}}, state)),
              "ok");
    EXPECT_EQ(answer(vd::create_topic({.title = "t"}, state)), "ok");
    EXPECT_EQ(tree(outside()), before);
    // A plain folder gets its lock file.
    stdfs::remove(v() / ".verdalis");
    EXPECT_EQ(answer(vd::add_note({.country_slug = "de", .fields = {.title = "t", .content = "c", .tags = {}}}, state)),
              "ok");
    EXPECT_TRUE(stdfs::is_regular_file(v() / ".verdalis/lock"));
    // The manifest started with no countries, so 3 counts the three add_note calls above. Each one
    // was recorded, including those made while the lock was a link.
    EXPECT_EQ(vd::get_vault_manifest(state)->countries.at("de").note_count, 3u);
}

}  // namespace
