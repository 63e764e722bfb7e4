// Combined per-country counts and recent activity over country and topic notes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/fs.h"
#include "commands/vault/activity.h"

#include "test_support.h"

namespace {

using vault_test::entries_of;
using vault_test::put;
using vault_test::slurp;
using vault_test::TempDir;

namespace stdfs = std::filesystem;
using namespace vd;

std::string note(const std::string& id, const std::string& date, const std::string& targets = "") {
    return "---\nid: " + id + "\ntitle: Title " + id + "\n" + (date.empty() ? "" : "date: " + date + "\n") +
           "country_targets: [" + targets + "]\n---\n\nbody";
}
std::string vault_json(const std::string& countries) {
    return "{\"version\":\"1.0\",\"created\":\"2024-01-01T00:00:00+00:00\",\"countries\":{" + countries + "}}";
}
std::string stats(std::uint64_t count, const std::string& last = "null", const std::string& tags = "[]") {
    return "{\"noteCount\":" + std::to_string(count) + ",\"lastUpdated\":" + last + ",\"tags\":" + tags + "}";
}
std::string topic(const std::string& id, const std::string& title, const std::string& color = "") {
    return "{\"id\":\"" + id + "\",\"title\":\"" + title + "\"" + (color.empty() ? "" : ",\"color\":\"" + color + "\"") +
           ",\"pinned\":false,\"created_at\":\"c\",\"updated_at\":\"u\"}";
}
std::string topics_json(const std::string& topics) {
    return "{\"version\":\"1.0\",\"topics\":[" + topics + "],\"relations\":[]}";
}
const char* kDefaultTopics = "{\n  \"version\": \"1.0\",\n  \"topics\": [],\n  \"relations\": []\n}";

class ActivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        switch_vault(state, dir.string());
    }

    std::vector<CountryWithCounts> counts() {
        auto r = get_all_countries_with_combined_counts(state);
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? r.value() : std::vector<CountryWithCounts>{};
    }
    std::vector<ActivityItem> activity(std::uint64_t limit = 100) {
        auto r = get_recent_activity(limit, state);
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? r.value() : std::vector<ActivityItem>{};
    }
    std::string summary(const std::vector<CountryWithCounts>& rows) {
        std::string out;
        for (const auto& r : rows) out += r.country.slug + "=" + std::to_string(r.note_count) + " ";
        return out;
    }
    std::vector<std::string> ids(const std::vector<ActivityItem>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.note_id);
        return out;
    }

    TempDir tmp;  // removed with the fixture
    stdfs::path dir = tmp.path();
    AppState state;
};

TEST(ActivityNoVault, BothNeedAVault) {
    AppState s;
    EXPECT_EQ(get_all_countries_with_combined_counts(s).error(), "No vault opened");
    EXPECT_EQ(get_recent_activity(5, s).error(), "No vault opened");
}

// ------------------------------------------------------------ combined counts

TEST_F(ActivityTest, CountsJoinTheManifestWithTopicNotes) {
    put(dir / "vault.json",
        vault_json("\"xx\":" + stats(50) + ",\"DE\":" + stats(40) + ",\"de\":" + stats(0) + ",\"at\":" +
                   stats(0, "\"2024-02-02\"", "[\"\\\"a\\\"\"]") + ",\"us\":" + stats(2, "\"2024-03-03\"")));
    put(dir / "topics.json", topics_json(topic("T1", "One") + "," + topic("T2", "Two")));
    put(dir / "topics" / "T1" / "a.md", note("a", "2024-01-01", "at, it, fr"));
    put(dir / "topics" / "T1" / "b.md", note("b", "2024-01-01", "us, us"));
    put(dir / "topics" / "T2" / "c.md", note("c", "2024-01-01", "us"));
    // Not walked: a folder whose topic is not in topics.json.
    put(dir / "topics" / "T9" / "d.md", note("d", "2024-01-01", "it"));

    auto rows = counts();
    EXPECT_EQ(summary(rows), "at=1 it=1 us=4 ");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].last_updated, std::optional<std::string>("2024-02-02"));
    EXPECT_EQ(rows[0].tags, Tags{"\"a\""});
    EXPECT_FALSE(rows[1].last_updated);
    EXPECT_TRUE(rows[1].tags.empty());
    EXPECT_EQ(reply_form(rows[1]),
              "{\"slug\":\"it\",\"name\":\"Italy\",\"iso2\":\"" + rows[1].country.iso2 + "\",\"iso3\":\"" +
                  rows[1].country.iso3 + "\",\"summary\":" + json::quoted(rows[1].country.summary) + ",\"region\":" +
                  json::quoted(rows[1].country.region) + ",\"subregion\":" + json::quoted(rows[1].country.subregion) +
                  ",\"note_count\":1,\"last_updated\":null,\"tags\":[]}");
}

TEST_F(ActivityTest, CountsAreOrderedByNameBytes) {
    put(dir / "vault.json",
        vault_json("\"tr\":" + stats(1) + ",\"do\":" + stats(1) + ",\"tm\":" + stats(1) + ",\"cd\":" + stats(1)));
    auto rows = counts();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].country.name, "DR Congo");
    EXPECT_EQ(rows[1].country.name, "Dominican Republic");
    EXPECT_EQ(rows[2].country.name, "Turkmenistan");
    EXPECT_EQ(rows[3].country.name, "Türkiye");
}

TEST_F(ActivityTest, CountsWriteAMissingTopicsManifestAndIgnoreABrokenOne) {
    put(dir / "vault.json", vault_json("\"de\":" + stats(2)));
    EXPECT_EQ(summary(counts()), "de=2 ");
    EXPECT_EQ(slurp(dir / "topics.json"), kDefaultTopics);

    const std::string broken = "{\"version\":\"1.0\",\"topics\":[" + topic("T", "t") + "]}";
    put(dir / "topics.json", broken);
    put(dir / "topics" / "T" / "a.md", note("a", "2024-01-01", "de"));
    EXPECT_EQ(summary(counts()), "de=2 ");
    EXPECT_EQ(slurp(dir / "topics.json"), broken);
}

TEST_F(ActivityTest, CountsPassOverWhatCannotBeReadInTopicFolders) {
    put(dir / "vault.json", vault_json(""));
    put(dir / "topics.json", topics_json(topic("..", "dots") + "," + topic("F", "file") + "," + topic("T", "ok") + "," +
                                         topic("T", "twice")));
    put(dir / "topics" / "F", "a file, not a folder");
    put(dir / "topics" / "T" / "a.md", note("a", "2024-01-01", "de"));
    put(dir / "topics" / "T" / "bad.md", "---\ncountry_targets: [de]\n\xFF");
    put(dir / "topics" / "T" / "A.MD", note("A", "2024-01-01", "de"));
    stdfs::create_directories(dir / "topics" / "T" / "folder.md");
    put(dir / "topics" / "dots.md", note("x", "2024-01-01", "de"));  // behind the ".." id
    // A topic id shared by two topics walks its folder twice, as the topic list says.
    EXPECT_EQ(summary(counts()), "de=2 ");
}

TEST_F(ActivityTest, CountsFailOnTheVaultManifestBeforeWritingTopics) {
    auto r = get_all_countries_with_combined_counts(state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to read manifest: No such file or directory (os error 2)");
    put(dir / "vault.json", "{\"version\":\"1.0\"}");
    r = get_all_countries_with_combined_counts(state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed to parse manifest: ", 0), 0u) << r.error();
    EXPECT_FALSE(stdfs::exists(dir / "topics.json"));
}

// ------------------------------------------------------------ recent activity

TEST_F(ActivityTest, ActivityRowsForCountryAndTopicNotes) {
    put(dir / "notes" / "de" / "c1.md", note("c1", "2024-03-01", "ignored"));
    put(dir / "notes" / "xx" / "x1.md", note("x1", "2099-01-01"));
    put(dir / "notes" / "DE" / "x2.md", note("x2", "2099-01-01"));
    put(dir / "notes" / "it", "a file where a folder might be");
    put(dir / "topics.json", topics_json(topic("T1", "Energy", "#123") + "," + topic("T2", "Plain")));
    put(dir / "topics" / "T1" / "t1.md", note("t1", "2024-04-01", "it, de"));
    put(dir / "topics" / "T2" / "t2.md", note("t2", "2024-02-01", ""));
    put(dir / "topics" / "T2" / "t3.md", note("t3", "2024-01-01", "eu"));

    auto rows = activity();
    ASSERT_EQ(ids(rows), (std::vector<std::string>{"t1", "c1", "t2", "t3"}));
    EXPECT_EQ(reply_form(rows[0]),
              "{\"note_id\":\"t1\",\"note_title\":\"Title t1\",\"note_date\":\"2024-04-01\",\"country_slug\":\"it\","
              "\"country_name\":\"Italy\",\"source_type\":\"topic\",\"topic_name\":\"Energy\",\"topic_color\":\"#123\"}");
    EXPECT_EQ(reply_form(rows[1]),
              "{\"note_id\":\"c1\",\"note_title\":\"Title c1\",\"note_date\":\"2024-03-01\",\"country_slug\":\"de\","
              "\"country_name\":\"Germany\",\"source_type\":\"country\",\"topic_name\":null,\"topic_color\":null}");
    EXPECT_EQ(rows[2].country_slug, "unknown");
    EXPECT_EQ(rows[2].country_name, "unknown");
    EXPECT_EQ(rows[2].topic_name, std::optional<std::string>("Plain"));
    EXPECT_FALSE(rows[2].topic_color);
    EXPECT_EQ(rows[3].country_slug, "eu");
    EXPECT_EQ(rows[3].country_name, "eu");
}

TEST_F(ActivityTest, ActivityLimitCutsAfterTheSort) {
    for (int i = 0; i < 5; ++i) put(dir / "notes" / "de" / ("n" + std::to_string(i) + ".md"), note("n" + std::to_string(i), "2024-01-0" + std::to_string(i + 1)));
    EXPECT_TRUE(activity(0).empty());
    EXPECT_EQ(ids(activity(2)), (std::vector<std::string>{"n4", "n3"}));
    EXPECT_EQ(activity(1000).size(), 5u);
    EXPECT_EQ(activity(UINT64_MAX).size(), 5u);
}

TEST_F(ActivityTest, ActivityTiesKeepWalkOrderAndUndatedComeLast) {
    put(dir / "topics.json", topics_json(topic("T", "t")));
    put(dir / "topics" / "T" / "t.md", note("t", "2024-01-01", "de"));
    put(dir / "notes" / "de" / "u.md", note("u", ""));
    put(dir / "notes" / "de" / "c.md", note("c", "2024-01-01"));
    put(dir / "notes" / "it" / "i.md", note("i", "2024-01-01"));
    // Country folders come in the listing order of notes/.
    std::vector<std::string> countries;
    for (const auto& e : entries_of(dir / "notes")) countries.push_back(e.filename() == "de" ? "c" : "i");
    auto rows = activity();
    EXPECT_EQ(ids(rows), (std::vector<std::string>{countries[0], countries[1], "t", "u"}));
    // A limit that cuts inside the tie keeps the first of the walk.
    EXPECT_EQ(ids(activity(1)), std::vector<std::string>{countries[0]});
}

TEST_F(ActivityTest, ActivityWritesTheDefaultTopicsOnlyAfterCountryNotesRead) {
    stdfs::create_directories(dir / "notes" / "de" / "folder.md");
    auto r = get_recent_activity(10, state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to read note: Is a directory (os error 21)");
    EXPECT_FALSE(stdfs::exists(dir / "topics.json"));
    stdfs::remove(dir / "notes" / "de" / "folder.md");
    EXPECT_TRUE(activity().empty());
    EXPECT_EQ(slurp(dir / "topics.json"), kDefaultTopics);
}

TEST_F(ActivityTest, ActivityWithoutANotesFolderOrWithABrokenTopicsFile) {
    EXPECT_TRUE(activity().empty());
    put(dir / "notes" / "de" / "c.md", note("c", "2024-01-01"));
    const std::string broken = "[1,2";
    put(dir / "topics.json", broken);
    EXPECT_EQ(ids(activity()), std::vector<std::string>{"c"});
    EXPECT_EQ(slurp(dir / "topics.json"), broken);
}

TEST_F(ActivityTest, ActivityFailures) {
    put(dir / "notes", "a file");
    EXPECT_EQ(get_recent_activity(1, state).error(), "Failed to read notes directory: Not a directory (os error 20)");
    stdfs::remove(dir / "notes");
    put(dir / "notes" / "de" / "bad.md", "---\n\xC3(");
    EXPECT_EQ(get_recent_activity(1, state).error(), "Failed to read note: stream did not contain valid UTF-8");
    stdfs::remove_all(dir / "notes");
    put(dir / "topics.json", topics_json(topic("T", "t")));
    put(dir / "topics" / "T", "a file");
    EXPECT_EQ(get_recent_activity(1, state).error(),
              "Failed to read topic notes directory: Not a directory (os error 20)");
    stdfs::remove(dir / "topics" / "T");
    stdfs::create_directories(dir / "topics" / "T" / "x.md");
    EXPECT_EQ(get_recent_activity(1, state).error(), "Failed to read note: Is a directory (os error 21)");
}

TEST_F(ActivityTest, ActivityPassesOverTopicsWithoutAPlainFolder) {
    put(dir / "topics.json", topics_json(topic("..", "up") + "," + topic("a/b", "nested") + "," + topic("", "empty")));
    put(dir / "topics" / "p.md", note("p", "2024-01-01"));
    put(dir / "topics" / "a" / "b" / "q.md", note("q", "2024-01-01"));
    put(dir / "r.md", note("r", "2024-01-01"));
    EXPECT_TRUE(activity().empty());
}

}  // namespace
