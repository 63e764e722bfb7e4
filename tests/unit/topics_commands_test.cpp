// The topics manifest and the topic commands, called directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/topics/topics.h"
#include "vault/topics_manifest.h"

#include "test_support.h"

namespace {

using vault_test::put;
using vault_test::slurp;
using vault_test::TempDir;

namespace stdfs = std::filesystem;
using namespace vd;

// The exact text written for a missing topics.json and after every save: two-space indent, keys in
// version, topics, relations order, and no trailing newline. Tests compare whole files to it byte
// for byte, so any change to the writer's layout must change this string too.
const char* kDefault = "{\n  \"version\": \"1.0\",\n  \"topics\": [],\n  \"relations\": []\n}";


// Each test gets a fresh temporary folder opened as the vault. There is no topics.json until the
// first command in the test body creates it.
class TopicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this switch every command answers "No vault opened", which is the case
        // TopicsNoVault checks with a default AppState.
        switch_vault(state, dir.string());
    }
    stdfs::path manifest() const { return dir / "topics.json"; }
    // Creates a topic through the real command. The check uses EXPECT rather than ASSERT, so a
    // failure is recorded with its error text but does not stop the calling test.
    Topic make(std::string title, std::vector<std::string> slugs = {}) {
        auto t = create_topic({.title = std::move(title), .country_slugs = std::move(slugs)}, state);
        EXPECT_TRUE(t.ok()) << t.error();
        return t.value();
    }

    TempDir tmp;  // removed with the fixture
    // Members initialise in declaration order, so tmp must stay declared above dir. Moving dir
    // higher would read the path of a TempDir that is not yet constructed.
    stdfs::path dir = tmp.path();
    // Holds the opened vault once SetUp has run. Commands take it by reference and read the vault
    // root from it.
    AppState state;
};

// Every command of the family, run with its simplest arguments; the error (or "")
std::vector<std::pair<std::string, std::string>> run_all(AppState& s) {
    // Reduces each result to "" on success or to its error text. This lets results with different
    // value types share one list.
    auto err = [](auto&& r) { return r.ok() ? std::string() : std::string(r.error()); };
    // Pairs each of the eight commands with its name so a failed expectation can print which one
    // broke. The ids "T" and slug "de" need not exist, because the tests using this list only
    // check errors raised before any lookup.
    return {
        {"get_all_topics", err(get_all_topics(s))},
        {"get_topic", err(get_topic("T", s))},
        {"create_topic", err(create_topic({.title = "x"}, s))},
        {"update_topic", err(update_topic({.topic_id = "T", .title = "x", .pinned = false}, s))},
        {"delete_topic", err(delete_topic("T", s))},
        {"add_country_to_topic", err(add_country_to_topic({.topic_id = "T", .country_slug = "de"}, s))},
        {"remove_country_from_topic", err(remove_country_from_topic({.topic_id = "T", .country_slug = "de"}, s))},
        {"get_topics_for_country", err(get_topics_for_country("de", s))},
    };
}

TEST(TopicsNoVault, EveryCommandNeedsAVault) {
    AppState empty;
    // Every command, reads included, must refuse with exactly this text when no vault has been
    // switched to.
    for (auto& [name, error] : run_all(empty)) EXPECT_EQ(error, "No vault opened") << name;
}

// Reading with no topics.json present creates the file in the default layout and reports an empty
// list rather than an error.
TEST_F(TopicsTest, MissingManifestIsWrittenAsTheFiveLineDefault) {
    auto all = get_all_topics(state);
    ASSERT_TRUE(all.ok()) << all.error();
    EXPECT_TRUE(all->empty());
    EXPECT_EQ(slurp(manifest()), kDefault);
    // The second call reads the written file back.
    auto again = get_all_topics(state);
    // The second call has to parse the file the first call wrote, so this checks that the default
    // text round-trips.
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->empty());
}

TEST_F(TopicsTest, VanishedVaultFolderFailsEveryCommandOnTheDefaultWrite) {
    // Removes the vault folder itself, not just its contents.
    stdfs::remove_all(dir);
    // Every command, even a read, first tries to write the missing default file and fails with the
    // OS text for error 2.
    for (auto& [name, error] : run_all(state))
        EXPECT_EQ(error, "Failed to write topics.json: No such file or directory (os error 2)") << name;
    // No command recreates the folder, so the default write does not create parent directories.
    EXPECT_FALSE(stdfs::exists(dir));
}

TEST_F(TopicsTest, UnreadableOrInvalidManifestFailsEveryCommandAndStaysAsItWas) {
    struct Case { std::string text; std::string prefix; };
    // The four cases are: broken JSON; an object without "relations"; trailing text after a valid
    // object; and a valid object followed by one byte that is not UTF-8. The first three fail at
    // parsing; the last fails earlier, at reading, with its own prefix.
    const Case cases[] = {
        {"{not json", "Failed to parse topics.json: "},
        {"{\"version\":\"1.0\",\"topics\":[]}", "Failed to parse topics.json: "},
        {std::string(kDefault) + " x", "Failed to parse topics.json: "},
        {"{\"version\":\"1.0\",\"topics\":[],\"relations\":[]}\xff", "Failed to read topics.json: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        put(manifest(), c.text);
        for (auto& [name, error] : run_all(state)) {
            // Only the prefix is compared, since the parser's detail text after it is not fixed by
            // these tests.
            EXPECT_EQ(error.substr(0, c.prefix.size()), c.prefix) << name << " on " << c.text;
            // Requires some detail after the prefix, not just the bare prefix.
            EXPECT_GT(error.size(), std::string("Failed to parse topics.json: ").size()) << name;
        }
        // Even the commands that would write leave a file they could not read or parse exactly as
        // it was.
        EXPECT_EQ(slurp(manifest()), c.text);
    }
}

TEST_F(TopicsTest, ManifestPathThatIsAFolderFailsToRead) {
    // A folder at the manifest path counts as present, so no default write happens and the read
    // fails with OS error 21.
    stdfs::create_directory(manifest());
    auto r = get_all_topics(state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to read topics.json: Is a directory (os error 21)");
}

TEST_F(TopicsTest, CreateTopicWithoutSummaryOrColour) {
    auto t = create_topic({.title = "Energy", .country_slugs = {"de", "fr"}}, state);
    ASSERT_TRUE(t.ok()) << t.error();
    // A new id is 26 characters long. Only its length is checked here.
    EXPECT_EQ(t->id.size(), 26u);
    EXPECT_FALSE(t->pinned);
    // A new topic's two timestamps start out equal.
    EXPECT_EQ(t->created_at, t->updated_at);
    // Absent summary and colour are left out of the reply text entirely rather than written as
    // null. The key order is id, title, pinned, created_at, updated_at.
    std::string json = reply_form(t.value());
    EXPECT_EQ(json.find("summary"), std::string::npos);
    EXPECT_EQ(json.find("color"), std::string::npos);
    EXPECT_EQ(json, "{\"id\":\"" + t->id + "\",\"title\":\"Energy\",\"pinned\":false,\"created_at\":\"" + t->created_at +
                        "\",\"updated_at\":\"" + t->created_at + "\"}");

    // Reads the file directly, bypassing the commands, to check what was stored rather than what
    // was replied.
    auto stored = load_topics_manifest(vd::vault::Root(dir));
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->topics.size(), 1u);
    // One relation per given slug, kept in the given order, so relations[1] is the second slug,
    // "fr".
    ASSERT_EQ(stored->relations.size(), 2u);
    EXPECT_EQ(stored->relations[1].topic_id, t->id);
    EXPECT_EQ(stored->relations[1].country_slug, "fr");
    // New relations start with a note count of zero and no last_updated value.
    EXPECT_EQ(stored->relations[1].note_count, 0u);
    EXPECT_FALSE(stored->relations[1].last_updated);
}

TEST_F(TopicsTest, EmptyStringsArePresentAndNewTopicsGoLast) {
    Topic first = make("A");
    // An empty title is accepted. An empty summary is kept as a present empty string, which is
    // distinct from an absent one.
    auto t = create_topic({.title = "", .summary = std::string(), .color = std::string("#3B82F6")}, state);
    ASSERT_TRUE(t.ok());
    auto all = get_all_topics(state);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 2u);
    // New topics are appended after existing ones.
    EXPECT_EQ((*all)[0].topic.id, first.id);
    EXPECT_EQ((*all)[1].topic.summary, std::string());
    EXPECT_EQ((*all)[1].topic.color, std::string("#3B82F6"));
    // A present empty summary is written as "summary":"", unlike an absent summary, which produces
    // no key.
    EXPECT_NE(reply_form((*all)[1]).find("\"summary\":\"\""), std::string::npos);
}

TEST_F(TopicsTest, DuplicateSlugsGiveTwoRelationsAndAreListedTwice) {
    // Duplicate slugs are not merged at creation: three slugs give three relations.
    Topic t = make("Water", {"de", "de", "it"});
    auto got = get_topic(t.id, state);
    ASSERT_TRUE(got.ok());
    // countries holds one slug per relation in manifest order, so "de" appears twice.
    EXPECT_EQ(got->countries, (std::vector<std::string>{"de", "de", "it"}));
    // note_count is the sum of the counts of the topic's relations, here 0 + 0 + 0.
    EXPECT_EQ(got->note_count, 0u);
    // Listed once for the country however many relations link it.
    auto for_de = get_topics_for_country("de", state);
    ASSERT_TRUE(for_de.ok());
    // Listing for a country yields each topic once, even when two relations link it.
    ASSERT_EQ(for_de->size(), 1u);
    EXPECT_EQ((*for_de)[0].id, t.id);
}

TEST_F(TopicsTest, UnknownTopicIdIsNotFoundForGetAndUpdate) {
    make("A");
    std::string before = slurp(manifest());
    auto g = get_topic("01NOPE", state);
    auto u = update_topic({.topic_id = "01NOPE", .title = "x", .pinned = true}, state);
    ASSERT_FALSE(g.ok());
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(g.error(), "Topic 01NOPE not found");
    EXPECT_EQ(u.error(), "Topic 01NOPE not found");
    // Neither failed call rewrites the file; it stays byte-identical to the snapshot.
    EXPECT_EQ(slurp(manifest()), before);
}

TEST_F(TopicsTest, UpdateReplacesAllFourAndKeepsIdentityAndRelations) {
    auto t = create_topic({.title = "A", .summary = std::string("s"), .color = std::string("#fff"),
                           .country_slugs = {"de"}}, state);
    ASSERT_TRUE(t.ok());
    // The update takes title, summary, colour and pinned together. Leaving summary and colour out
    // clears them instead of keeping "s" and "#fff".
    ASSERT_TRUE(update_topic({.topic_id = t->id, .title = "B", .pinned = true}, state).ok());
    auto got = get_topic(t->id, state);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->topic.title, "B");
    EXPECT_FALSE(got->topic.summary);
    EXPECT_FALSE(got->topic.color);
    EXPECT_TRUE(got->topic.pinned);
    // Identity fields survive the update: the id and created_at are unchanged.
    EXPECT_EQ(got->topic.created_at, t->created_at);
    // Only a length of at least 25 characters is checked for the new updated_at, not its value.
    EXPECT_GE(got->topic.updated_at.size(), 25u);
    // Updating a topic leaves its relations alone.
    EXPECT_EQ(got->countries, std::vector<std::string>{"de"});
    std::string json = reply_form(got.value());
    EXPECT_EQ(json.find("summary"), std::string::npos);
    EXPECT_EQ(json.find("color"), std::string::npos);
}

TEST_F(TopicsTest, RelationsToUnknownTopicsAreStoredButNeverListed) {
    Topic t = make("A", {"de"});
    // Linking does not check that the topic exists, so the relation to "GHOST" is stored after the
    // existing one.
    ASSERT_TRUE(add_country_to_topic({.topic_id = "GHOST", .country_slug = "de"}, state).ok());
    auto stored = load_topics_manifest(vd::vault::Root(dir));
    ASSERT_EQ(stored->relations.size(), 2u);
    EXPECT_EQ(stored->relations[1].topic_id, "GHOST");

    auto all = get_all_topics(state);
    // Listings join relations to topics by id, so the GHOST relation shows up nowhere: not under
    // the real topic's countries, and not for "de".
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0].countries, std::vector<std::string>{"de"});
    auto for_de = get_topics_for_country("de", state);
    ASSERT_EQ(for_de->size(), 1u);
    EXPECT_EQ((*for_de)[0].id, t.id);

    // Deleting an id with no topic still removes the relations carrying that id, taking the
    // relation count from 2 to 1.
    ASSERT_TRUE(delete_topic("GHOST", state).ok());
    EXPECT_EQ(load_topics_manifest(vd::vault::Root(dir))->relations.size(), 1u);
}

TEST_F(TopicsTest, LinkingAPairTwiceFailsAndLeavesTheFile) {
    Topic t = make("A");
    ASSERT_TRUE(add_country_to_topic({.topic_id = t.id, .country_slug = "de"}, state).ok());
    std::string before = slurp(manifest());
    // A second identical topic and slug pair is refused, and the file stays byte-identical.
    auto again = add_country_to_topic({.topic_id = t.id, .country_slug = "de"}, state);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "Country already in topic");
    EXPECT_EQ(slurp(manifest()), before);
    // Case matters: DE is another slug.
    EXPECT_TRUE(add_country_to_topic({.topic_id = t.id, .country_slug = "DE"}, state).ok());
}

TEST_F(TopicsTest, RemovingOrDeletingWhatIsNotThereStillSaves) {
    // A compact file shows the save: it comes back in the file form.
    const std::string compact = "{\"version\":\"1.0\",\"topics\":[],\"relations\":[]}";
    put(manifest(), compact);
    // No relation for topic "A" and slug "xx" exists, yet the call succeeds and the file is
    // rewritten in the default layout.
    ASSERT_TRUE(remove_country_from_topic({.topic_id = "A", .country_slug = "xx"}, state).ok());
    EXPECT_EQ(slurp(manifest()), kDefault);
    put(manifest(), compact);
    // Deleting a missing topic likewise succeeds and saves.
    ASSERT_TRUE(delete_topic("NOPE", state).ok());
    EXPECT_EQ(slurp(manifest()), kDefault);
}

TEST_F(TopicsTest, RemoveTakesEveryMatchingRelationAndLeavesTheTopic) {
    Topic t = make("A", {"de", "it", "de"});
    // Every relation matching both topic and slug goes: {"de", "it", "de"} becomes {"it"}. The
    // topic itself stays, since get_topic still finds it.
    ASSERT_TRUE(remove_country_from_topic({.topic_id = t.id, .country_slug = "de"}, state).ok());
    auto got = get_topic(t.id, state);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->countries, std::vector<std::string>{"it"});
}

TEST_F(TopicsTest, DeleteTopicRemovesItsRelationsAndKeepsOthersInOrder) {
    Topic a = make("A", {"de"});
    Topic b = make("B", {"it", "de"});
    Topic c = make("C", {"fr"});
    // Relations start as A-de, B-it, B-de, C-fr. Deleting B leaves A-de and C-fr, with the
    // surviving topics and relations in their original order.
    ASSERT_TRUE(delete_topic(b.id, state).ok());
    auto m = load_topics_manifest(vd::vault::Root(dir));
    ASSERT_EQ(m->topics.size(), 2u);
    EXPECT_EQ(m->topics[0].id, a.id);
    EXPECT_EQ(m->topics[1].id, c.id);
    ASSERT_EQ(m->relations.size(), 2u);
    EXPECT_EQ(m->relations[0].country_slug, "de");
    EXPECT_EQ(m->relations[1].country_slug, "fr");
}

TEST_F(TopicsTest, TopicsForCountryFollowTopicOrderNotRelationOrder) {
    Topic a = make("A");
    Topic b = make("B");
    // B is linked before A, so B's relation comes first in the file.
    ASSERT_TRUE(add_country_to_topic({.topic_id = b.id, .country_slug = "de"}, state).ok());
    ASSERT_TRUE(add_country_to_topic({.topic_id = a.id, .country_slug = "de"}, state).ok());
    // The result walks topics in manifest order and keeps those having a matching relation, so A
    // comes before B whatever the relation order.
    auto got = get_topics_for_country("de", state);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].id, a.id);
    EXPECT_EQ((*got)[1].id, b.id);
    // A country with no relations gives an empty list, not an error.
    EXPECT_TRUE(get_topics_for_country("it", state)->empty());
}

// A hand-edited file: counts, other version text, unknown keys, shared ids.
const char* kEdited = R"({
  "version": "0.9",
  "extra": 1,
  "topics": [
    {"id": "T1", "title": "first", "pinned": false, "created_at": "c", "updated_at": "u", "legacy": true},
    {"id": "T1", "title": "second", "pinned": true, "created_at": "c", "updated_at": "u"},
    {"id": "T2", "title": "other", "color": "#000", "pinned": false, "created_at": "c", "updated_at": "u"}
  ],
  "relations": [
    {"topic_id": "T1", "country_slug": "de", "note_count": 3, "last_updated": "2024-01-01"},
    {"topic_id": "T1", "country_slug": "it", "note_count": 3},
    {"topic_id": "T2", "country_slug": "de", "note_count": 0, "last_updated": null}
  ]
})";

TEST_F(TopicsTest, HandEditedCountsAreSummedAndPreserved) {
    // This hand-written file has two topics sharing the id T1 and differs from the default layout
    // in several ways.
    put(manifest(), kEdited);
    auto all = get_all_topics(state);
    ASSERT_TRUE(all.ok()) << all.error();
    ASSERT_EQ(all->size(), 3u);
    // Counts are summed per id, not per topic. Both topics with id T1 get 3 + 3 = 6 from the two
    // T1 relations, and T2 gets 0.
    EXPECT_EQ((*all)[0].note_count, 6u);
    EXPECT_EQ((*all)[1].note_count, 6u);
    EXPECT_EQ((*all)[2].note_count, 0u);

    // Any change makes a save, which shows what is kept and what is dropped from the hand-edited
    // file.
    ASSERT_TRUE(add_country_to_topic({.topic_id = "T2", .country_slug = "it"}, state).ok());
    std::string after = slurp(manifest());
    // The version text is written back as it was read, not reset to "1.0".
    EXPECT_NE(after.find("\"version\": \"0.9\""), std::string::npos);
    // Existing relation counts and last_updated strings are kept. Inside relation objects they are
    // written with a six-space indent.
    EXPECT_NE(after.find("\"note_count\": 3,\n      \"last_updated\": \"2024-01-01\""), std::string::npos);
    // Keys the manifest does not know, whether inside a topic or at the top level, are dropped on
    // save.
    EXPECT_EQ(after.find("legacy"), std::string::npos);
    EXPECT_EQ(after.find("extra"), std::string::npos);
}

TEST_F(TopicsTest, SharedIdsUseTheFirstAndDeleteRemovesAll) {
    put(manifest(), kEdited);
    // With two topics sharing an id, get_topic answers with the first one in the file.
    EXPECT_EQ(get_topic("T1", state)->topic.title, "first");
    // The update changes only the first topic with the id; the second keeps "second".
    ASSERT_TRUE(update_topic({.topic_id = "T1", .title = "renamed", .pinned = true}, state).ok());
    auto m = load_topics_manifest(vd::vault::Root(dir));
    EXPECT_EQ(m->topics[0].title, "renamed");
    EXPECT_EQ(m->topics[1].title, "second");
    // Both topics sharing the id are listed for a linked country.
    EXPECT_EQ(get_topics_for_country("de", state)->size(), 3u);

    // Delete takes every topic with the id and every relation carrying it, leaving three topics as
    // one and three relations as one.
    ASSERT_TRUE(delete_topic("T1", state).ok());
    m = load_topics_manifest(vd::vault::Root(dir));
    ASSERT_EQ(m->topics.size(), 1u);
    EXPECT_EQ(m->topics[0].id, "T2");
    ASSERT_EQ(m->relations.size(), 1u);
    EXPECT_EQ(m->relations[0].topic_id, "T2");
}

TEST_F(TopicsTest, SaveLeavesNoTemporaryFileBehind) {
    // Two saves, each of which takes the vault lock.
    make("A", {"de"});
    make("B");
    // Besides topics.json only the vault's lock file, which the changes take.
    for (const auto& e : stdfs::directory_iterator(dir))
        EXPECT_TRUE(e.path().filename() == "topics.json" || e.path().filename() == ".verdalis") << "stray " << e.path();
    // The lock folder may hold only the lock file itself.
    for (const auto& e : stdfs::directory_iterator(dir / ".verdalis"))
        EXPECT_EQ(e.path().filename(), "lock") << "stray file " << e.path();
}

TEST_F(TopicsTest, SaveKeepsTheModeAndRefusesAReadOnlyManifest) {
    make("A");
    using P = stdfs::perms;
    // Sets the file to owner read and write only.
    stdfs::permissions(manifest(), P::owner_read | P::owner_write);
    // After this save the mode is unchanged, so a save does not reset the file's permission bits.
    make("B");
    EXPECT_EQ(stdfs::status(manifest()).permissions() & P::mask, P::owner_read | P::owner_write);
    // The file keeps read bits but has no write bit for anyone.
    stdfs::permissions(manifest(), P::owner_read | P::group_read);
    std::string before = slurp(manifest());
    // The save is refused with OS error 13, and the old content stays byte-identical.
    auto r = create_topic({.title = "C"}, state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to write topics.json: Permission denied (os error 13)");
    EXPECT_EQ(slurp(manifest()), before);
}

}  // namespace
