// Files far larger than any note, manifest or image (sparse, so they cost no
// disk): each is refused as unreadable before memory is taken for it, every
// command still answers, and a command that runs out of memory is answered
// with an error while the driver goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "base/fs.h"
#include "test_support.h"

namespace {

using namespace vault_test;

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so a driver built with it cannot start under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kHuge = std::uint64_t{64} << 30;  // 64 GiB
// The limit a command must live under: far below any of these files.
constexpr DriverLimits kTight{.address_space = 1'500'000'000, .reply_wait_ms = 10'000};

std::string too_large(std::uint64_t n) { return "the file is too large: " + std::to_string(n) + " bytes"; }

// Makes `p` (or grows it) to `size` bytes without writing them; false where
// the file system cannot (exFAT, for one, holds no sparse files).
bool make_sparse(const stdfs::path& p, std::uint64_t size) {
    stdfs::create_directories(p.parent_path());
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One MiB first: a file system that writes the zeros out shows it in the
    // blocks the file takes, and is not asked for more.
    struct stat st;
    bool ok = ::ftruncate(fd, static_cast<off_t>(std::min(size, kMiB))) == 0 && ::fstat(fd, &st) == 0 &&
              (size < kMiB || static_cast<std::uint64_t>(st.st_blocks) * 512 < kMiB / 2) &&
              ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!ok) stdfs::remove(p);
    return ok;
}

constexpr const char* kBigId = "01JZZZZZZZZZZZZZZZZZZZZZZZ";

// A vault in `dir`/v, opened by `d`, with one note, one topic on Germany with
// one note, and an image of each; gives the topic's id and its note's id.
struct Fixture {
    std::string topic_id, topic_note_id, note_id;
};
Fixture make_vault(Driver& d) {
    Fixture f;
    EXPECT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("v")}})).ok);
    EXPECT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    auto note = d.call("add_note", obj({{"countrySlug", q("de")}, {"title", q("a")}, {"content", q("a")}, {"tags", "[]"}}));
    EXPECT_TRUE(note.ok) << note;
    f.note_id = vd::json::parse(note.value)->find("id")->as_string();
    auto topic = d.call("create_topic", obj({{"title", q("t")}, {"countrySlugs", list({"de"})}}));
    EXPECT_TRUE(topic.ok) << topic;
    f.topic_id = vd::json::parse(topic.value)->find("id")->as_string();
    auto topic_note = d.call("add_topic_note", obj({{"topicId", q(f.topic_id)}, {"title", q("a")}, {"content", q("a")},
                                                    {"tags", "[]"}, {"countryTargets", list({"de"})}}));
    EXPECT_TRUE(topic_note.ok) << topic_note;
    f.topic_note_id = vd::json::parse(topic_note.value)->find("id")->as_string();
    for (auto [cmd, owner] : {std::pair{"save_note_image", "countrySlug"}, std::pair{"save_topic_image", "topicId"}}) {
        auto saved = d.call(cmd, obj({{owner, q(owner == std::string("topicId") ? f.topic_id : "de")},
                                      {"imageData", q("AAAA")}, {"filename", q("small.png")}}));
        EXPECT_TRUE(saved.ok) << saved;
    }
    return f;
}

// Every command, each pointed at the large file where it reads one; those
// that remove something come last, and open_vault, which may close the vault, after them.
std::vector<std::pair<std::string, std::string>> every_command(const Fixture& f) {
    const std::string topic = q(f.topic_id);
    const std::string none = "[]";
    return {
        {"create_minimal_vault", obj({{"destination", q("w")}, {"vaultName", q("w")}})},
        {"list_countries", "{}"},
        {"get_country_notes", obj({{"slug", q("de")}})},
        {"get_vault_manifest", "{}"},
        {"get_all_country_stats", "{}"},
        {"get_country_metadata", obj({{"slug", q("de")}})},
        {"get_all_countries_metadata", "{}"},
        {"add_note", obj({{"countrySlug", q("de")}, {"title", q("b")}, {"content", q("b")}, {"tags", none}})},
        {"update_note", obj({{"countrySlug", q("de")}, {"noteId", q(kBigId)}, {"title", q("c")}, {"content", q("c")}, {"tags", none}})},
        {"search_notes", obj({{"query", q("a")}})},
        {"get_all_topics", "{}"},
        {"get_topic", obj({{"topicId", topic}})},
        {"create_topic", obj({{"title", q("u")}, {"countrySlugs", list({"fr"})}})},
        {"update_topic", obj({{"topicId", topic}, {"title", q("t2")}, {"pinned", "true"}})},
        {"add_country_to_topic", obj({{"topicId", topic}, {"countrySlug", q("fr")}})},
        {"remove_country_from_topic", obj({{"topicId", topic}, {"countrySlug", q("fr")}})},
        {"get_topics_for_country", obj({{"countrySlug", q("de")}})},
        {"add_topic_note", obj({{"topicId", topic}, {"title", q("b")}, {"content", q("b")}, {"tags", none}, {"countryTargets", list({"de"})}})},
        {"get_topic_notes", obj({{"topicId", topic}})},
        {"update_topic_note", obj({{"topicId", topic}, {"noteId", q(kBigId)}, {"title", q("c")}, {"content", q("c")}, {"tags", none}, {"countryTargets", list({"de"})}})},
        {"get_country_notes_with_topics", obj({{"slug", q("de")}})},
        {"get_all_countries_with_combined_counts", "{}"},
        {"get_recent_activity", obj({{"limit", "10"}})},
        {"save_note_image", obj({{"countrySlug", q("de")}, {"imageData", q("AAAA")}, {"filename", q("new.png")}})},
        {"save_topic_image", obj({{"topicId", topic}, {"imageData", q("AAAA")}, {"filename", q("new.png")}})},
        {"get_note_image", obj({{"countrySlug", q("de")}, {"imageFilename", q("big.png")}})},
        {"get_topic_image", obj({{"topicId", topic}, {"imageFilename", q("big.png")}})},
        {"delete_note_image", obj({{"countrySlug", q("de")}, {"imageFilename", q("small.png")}})},
        {"delete_note", obj({{"countrySlug", q("de")}, {"noteId", q(f.note_id)}})},
        {"delete_topic_note", obj({{"topicId", topic}, {"noteId", q(f.topic_note_id)}})},
        {"delete_topic", obj({{"topicId", topic}})},
        {"open_vault", obj({{"path", q("v")}})},
    };
}

bool driver_gone(const Reply& r) { return !r.ok && r.value.starts_with('<'); }

struct HugeCase {
    const char* name;
    // Where the 64 GiB file goes, beneath the vault folder.
    std::vector<std::string> (*places)(const Fixture&);
    // Commands whose answer is known: an error text, or "ok" for any success.
    std::vector<std::pair<std::string, std::string>> answers;
};

TEST(LargeFiles, EveryCommandAnswersWithA64GiBFileInTheVault) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    const std::string read_note = "Failed to read note: " + too_large(kHuge);
    const std::string read_manifest = "Failed to read manifest: " + too_large(kHuge);
    const std::string read_topics = "Failed to read topics.json: " + too_large(kHuge);
    const std::string read_image = "Failed to read image: " + too_large(kHuge);
    const std::vector<HugeCase> cases = {
        {"a country note",
         [](const Fixture&) { return std::vector<std::string>{std::string("notes/de/") + kBigId + ".md"}; },
         {{"get_country_notes", read_note},
          {"update_note", read_note},
          {"search_notes", read_note},
          {"get_country_notes_with_topics", read_note},
          {"get_recent_activity", read_note},
          {"get_all_countries_with_combined_counts", "ok"}}},
        {"a topic note",
         [](const Fixture& f) { return std::vector<std::string>{"topics/" + f.topic_id + "/" + kBigId + ".md"}; },
         {{"get_topic_notes", read_note},
          {"update_topic_note", read_note},
          {"get_country_notes_with_topics", read_note},
          {"get_recent_activity", read_note},
          {"search_notes", "ok"},
          {"get_all_countries_with_combined_counts", "ok"}}},
        {"vault.json",
         [](const Fixture&) { return std::vector<std::string>{"vault.json"}; },
         {{"list_countries", read_manifest},
          {"get_vault_manifest", read_manifest},
          {"get_all_country_stats", read_manifest},
          {"get_all_countries_with_combined_counts", read_manifest},
          {"open_vault", read_manifest}}},
        {"topics.json",
         [](const Fixture&) { return std::vector<std::string>{"topics.json"}; },
         {{"get_all_topics", read_topics},
          {"get_topic", read_topics},
          {"get_topics_for_country", read_topics},
          {"get_country_notes_with_topics", read_topics},
          {"get_all_countries_with_combined_counts", "ok"},
          {"get_recent_activity", "ok"}}},
        {"an image of a country and of a topic",
         [](const Fixture& f) {
             return std::vector<std::string>{"notes/de/assets/big.png", "topics/" + f.topic_id + "/assets/big.png"};
         },
         {{"get_note_image", read_image}, {"get_topic_image", read_image}}},
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        Driver d(tmp.path(), {}, kTight);
        Fixture f = make_vault(d);
        for (const std::string& place : c.places(f)) {
            // The manifests are grown in place: their text, then holes.
            if (!make_sparse(tmp.path() / "v" / place, kHuge))
                GTEST_SKIP() << "this file system cannot hold a sparse 64 GiB file";
        }
        std::map<std::string, Reply> got;
        for (const auto& [cmd, args] : every_command(f)) {
            Reply r = d.call(cmd, args);
            ASSERT_FALSE(driver_gone(r)) << cmd << ": " << r;
            got[cmd] = r;
        }
        for (const auto& [cmd, want] : c.answers) {
            if (want == "ok") EXPECT_TRUE(got[cmd].ok) << cmd << ": " << got[cmd];
            else EXPECT_EQ(got[cmd].value, want) << cmd;
        }
        // The driver lives on.
        EXPECT_TRUE(d.call("get_country_metadata", obj({{"slug", q("de")}})).ok);
    }
}

// The bounds themselves: a file of exactly the bound is read (and found not
// to be a note, or not JSON, as its zeros are), one byte more is refused.
TEST(LargeFiles, AFileOfTheBoundIsReadAndOneByteMoreIsNot) {
    struct Case {
        const char* name;
        std::uint64_t bound;
        std::string (*place)(const Fixture&);
        std::string cmd;
        std::string (*args)(const Fixture&);
        std::string at_bound;  // the answer's start ("ok " for a success)
        std::string over;      // the whole failure text one byte over
    };
    const auto de = [](const Fixture&) { return obj({{"slug", q("de")}}); };
    const auto topic = [](const Fixture& f) { return obj({{"topicId", q(f.topic_id)}}); };
    const auto nothing = [](const Fixture&) { return std::string("{}"); };
    const std::uint64_t note = 64 * kMiB, image = 256 * kMiB;
    const std::vector<Case> cases = {
        {"a country note", note, [](const Fixture&) { return std::string("notes/de/") + kBigId + ".md"; },
         "get_country_notes", de, "ok [", "Failed to read note: " + too_large(note + 1)},
        {"a topic note", note, [](const Fixture& f) { return "topics/" + f.topic_id + "/" + kBigId + ".md"; },
         "get_topic_notes", topic, "ok [", "Failed to read note: " + too_large(note + 1)},
        {"vault.json", note, [](const Fixture&) { return std::string("vault.json"); }, "get_vault_manifest", nothing,
         "err Failed to parse manifest: ", "Failed to read manifest: " + too_large(note + 1)},
        {"topics.json", note, [](const Fixture&) { return std::string("topics.json"); }, "get_all_topics", nothing,
         "err Failed to parse topics.json: ", "Failed to read topics.json: " + too_large(note + 1)},
        {"an image", image, [](const Fixture&) { return std::string("notes/de/assets/big.png"); }, "get_note_image",
         [](const Fixture&) { return obj({{"countrySlug", q("de")}, {"imageFilename", q("big.png")}}); },
         "ok \"AAAA", "Failed to read image: " + too_large(image + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        Driver d(tmp.path());
        Fixture f = make_vault(d);
        const stdfs::path file = tmp.path() / "v" / c.place(f);
        if (!make_sparse(file, c.bound)) GTEST_SKIP() << "this file system cannot hold sparse files";
        Reply at = d.call(c.cmd, c.args(f));
        std::string shown = (at.ok ? "ok " : "err ") + at.value.substr(0, 64);
        EXPECT_EQ(shown.substr(0, c.at_bound.size()), c.at_bound) << shown;
        ASSERT_TRUE(make_sparse(file, c.bound + 1));
        Reply over = d.call(c.cmd, c.args(f));
        EXPECT_FALSE(over.ok);
        // Not shown whole: at the image's bound a success is 358 MB.
        EXPECT_TRUE(over.value == c.over) << over.value.substr(0, 200);
    }
}

// The read itself stops one byte past the bound, whatever size fstat told
// and however large the buffer already is: a file under /proc tells the size
// 0 and reads as more, as a file that grew after fstat would.
TEST(LargeFiles, AFileThatGrowsPastItsBoundWhileReadIsRefused) {
    for (std::size_t held : {std::size_t{0}, std::size_t{4096}}) {
        SCOPED_TRACE(held);
        vd::fs::Fd fd(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        std::string buffer(held, 'x');
        auto r = vd::fs::read_all(fd.get(), buffer, 64);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), too_large(65));
    }
}

// An image that could not be read back is not stored, and its text is not decoded.
TEST(LargeFiles, AnImageOverTheBoundIsNotStored) {
    TempDir tmp;
    Driver d(tmp.path());
    make_vault(d);
    const std::uint64_t bytes = 256 * kMiB + 1;
    // The Base64 text of that many zero bytes, built in place (it is 358 MB).
    const std::size_t padding = (3 - bytes % 3) % 3;
    std::string args = R"({"countrySlug":"de","filename":"big.png","imageData":")";
    args.append((bytes + 2) / 3 * 4 - padding, 'A');
    args.append(padding, '=');
    args += R"("})";
    Reply r = d.call("save_note_image", args);
    EXPECT_EQ(r.value, "Failed to write image file: " + too_large(bytes));
    EXPECT_FALSE(stdfs::exists(tmp.path() / "v/notes/de/assets/big.png"));
}

// A command that cannot get the memory it needs is answered, and the next
// one too: an image under its bound, whose Base64 text does not fit beside it.
TEST(LargeFiles, ACommandOutOfMemoryIsAnsweredAndTheDriverGoesOn) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    TempDir tmp;
    Driver d(tmp.path(), {"--threads", "1"}, {.address_space = 600'000'000, .reply_wait_ms = 10'000});
    make_vault(d);
    if (!make_sparse(tmp.path() / "v/notes/de/assets/big.png", 250 * kMiB))
        GTEST_SKIP() << "this file system cannot hold sparse files";
    const auto image = [](const char* name) { return obj({{"countrySlug", q("de")}, {"imageFilename", q(name)}}); };
    Reply big = d.call("get_note_image", image("big.png"));
    EXPECT_EQ(big.value, "Out of memory while running get_note_image") << big;
    Reply small = d.call("get_note_image", image("small.png"));
    EXPECT_TRUE(small.ok) << small;
    EXPECT_EQ(small.value, "\"AAAA\"");
}

// Where the system cannot start a scan's threads (no address space for
// their stacks), the scan runs on those it has and the driver answers.
TEST(LargeFiles, AScanWithoutRoomForItsThreadsIsAnswered) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    TempDir tmp;
    // Room for the driver and about one thread's stack beside it.
    Driver d(tmp.path(), {"--threads", "8"}, {.address_space = 50'000'000, .reply_wait_ms = 10'000});
    ASSERT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("v")}})).ok);
    ASSERT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    for (const char* slug : {"de", "fr", "it"})
        ASSERT_TRUE(d.call("add_note", obj({{"countrySlug", q(slug)}, {"title", q("a")}, {"content", q("a")}, {"tags", "[]"}})).ok);
    for (const char* cmd : {"search_notes", "get_recent_activity", "get_all_countries_with_combined_counts"}) {
        // Answered: with its rows, or with the cause of a listing that found
        // no memory on its thread.
        Reply r = d.call(cmd, obj({{"query", q("a")}, {"limit", "10"}}));
        EXPECT_FALSE(driver_gone(r)) << cmd << ": " << r;
    }
    EXPECT_TRUE(d.call("get_country_metadata", obj({{"slug", q("de")}})).ok);
}

}  // namespace
