// Topic notes and a country's notes together with its topics' notes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "base/fs.h"
#include "commands/topics/topic_notes.h"
#include "commands/topics/topics.h"
#include "commands/vault/country_notes.h"

#include "test_support.h"

namespace {

using vault_test::entries_of;
using vault_test::put;
using vault_test::slurp;
using vault_test::TempDir;

namespace stdfs = std::filesystem;
using namespace vd;

std::string topic_note(const std::string& id, const std::string& date, const std::string& targets,
                       const std::string& body = "Body") {
    // Builds the text of a topic note file. An empty date leaves the date line out entirely.
    // topic_id is always "X" whatever folder the file goes in, and the targets text is placed
    // inside the brackets unchanged.
    return "---\nid: " + id + "\ntitle: T " + id + "\n" + (date.empty() ? "" : "date: " + date + "\n") +
           "tags: []\ntopic_id: X\ncountry_targets: [" + targets + "]\n---\n\n" + body;
}
std::vector<std::string> ids(const std::vector<Note>& notes) {
    // Collects note ids in result order so whole orderings can be compared in one expectation.
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.id);
    return out;
}
std::vector<std::string> ids(const std::vector<NoteWithSource>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.note.id);
    return out;
}
// Names in the order the file system lists them (stems of the .md files).
std::vector<std::string> listing(const stdfs::path& folder) {
    // Keeps only names with an exactly ".md" extension. It is used where ties fall back to the
    // file system's listing order, which differs between systems.
    std::vector<std::string> out;
    for (const auto& p : entries_of(folder))
        if (p.extension() == ".md") out.push_back(p.stem().string());
    return out;
}

class TopicNotesTest : public ::testing::Test {
protected:
    // Same setup as the topics tests: a fresh temporary folder opened as the vault.
    void SetUp() override {
        switch_vault(state, dir.string());
    }
    stdfs::path topic_dir(const std::string& id) const { return dir / "topics" / id; }

    TempDir tmp;  // removed with the fixture
    stdfs::path dir = tmp.path();
    AppState state;
};

TEST(TopicNotesNoVault, EveryCommandNeedsAVault) {
    // Each of the five commands refuses with the same text when no vault is open.
    AppState s;
    EXPECT_EQ(add_topic_note({.topic_id = "T", .fields = {{.title = "t", .content = "c", .tags = {}}, {}}}, s).error(),
              "No vault opened");
    EXPECT_EQ(get_topic_notes("T", s).error(), "No vault opened");
    EXPECT_EQ(update_topic_note({.topic_id = "T",
                                 .note_id = "N",
                                 .fields = {{.title = "t", .content = "c", .tags = {}}, {}},
                                 .expected = std::nullopt},
                                s)
                  .error(),
              "No vault opened");
    EXPECT_EQ(delete_topic_note({.topic_id = "T", .note_id = "N", .expected = std::nullopt}, s).error(),
              "No vault opened");
    EXPECT_EQ(get_country_notes_with_topics("de", s).error(), "No vault opened");
}

TEST_F(TopicNotesTest, AddWritesTheTopicFormForAnyTopicIdAndLeavesTopicsJsonAlone) {
    // The topic id names no topic, and the tags include padding and an empty entry.
    auto note =
        add_topic_note({.topic_id = "NOSUCH",
                        .fields = {{.title = "Gas", .content = "Line one\n", .tags = {" spaced ", ""}}, {"de", "it"}}},
                       state);
    ASSERT_TRUE(note.ok()) << note.error();
    EXPECT_EQ(note->id.size(), 26u);
    EXPECT_EQ(note->date, today_date());
    EXPECT_EQ(note->topic_id, std::optional<std::string>("NOSUCH"));
    // The add reply returns the fields as given, untrimmed, including the trailing newline in the
    // content.
    EXPECT_EQ(note->fields.tags, (Tags{" spaced ", ""}));
    EXPECT_EQ(note->fields.content, "Line one\n");
    // Adding a note never touches topics.json.
    EXPECT_FALSE(stdfs::exists(dir / "topics.json"));

    stdfs::path file = topic_dir("NOSUCH") / (note->id + ".md");
    // Tags are written inside the brackets as given, padding and empty entry included, and the
    // body is written verbatim.
    EXPECT_EQ(slurp(file), "---\nid: " + note->id + "\ntitle: Gas\ndate: " + note->date +
                               "\ntags: [ spaced , ]\ntopic_id: NOSUCH\ncountry_targets: [de, it]\n---\n\nLine one\n");

    auto read = get_topic_notes("NOSUCH", state);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), 1u);
    // Reading back trims each tag and drops the empty one, so {" spaced ", ""} becomes {"spaced"}.
    EXPECT_EQ((*read)[0].fields.tags, Tags{"spaced"});
    // The trailing newline of the body is gone on reading.
    EXPECT_EQ((*read)[0].fields.content, "Line one");
    EXPECT_EQ((*read)[0].fields.country_targets, (std::vector<std::string>{"de", "it"}));
}

TEST_F(TopicNotesTest, EmptyEverythingIsAccepted) {
    // Empty title, content, tags and targets are all accepted.
    auto note = add_topic_note({.topic_id = "T", .fields = {{.title = "", .content = "", .tags = {}}, {}}}, state);
    ASSERT_TRUE(note.ok());
    // An empty title still writes its line, as "title: " followed by nothing, and the body after
    // the blank line is empty.
    EXPECT_EQ(slurp(topic_dir("T") / (note->id + ".md")),
              "---\nid: " + note->id + "\ntitle: \ndate: " + note->date +
                  "\ntags: []\ntopic_id: T\ncountry_targets: []\n---\n\n");
}

TEST_F(TopicNotesTest, MissingTopicFolderListsNothing) {
    auto r = get_topic_notes("NONE", state);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->empty());
    // Listing a topic with no folder returns an empty list and does not create the topics root.
    EXPECT_FALSE(stdfs::exists(dir / "topics"));
}

TEST_F(TopicNotesTest, OnlyNoteFilesAreRead) {
    stdfs::path t = topic_dir("T");
    put(t / "A.md", topic_note("A", "2024-01-01", "de"));
    // Only lower-case ".md" counts, so this upper-case name is skipped.
    put(t / "B.MD", topic_note("B", "2024-01-01", "de"));
    put(t / "C.txt", topic_note("C", "2024-01-01", "de"));
    // A file named just ".md" is skipped.
    put(t / ".md", topic_note("D", "2024-01-01", "de"));
    // Three bytes before the opening dashes stop this file from being read as a note, and it is
    // skipped without an error.
    put(t / "E.md", "\xEF\xBB\xBF" + topic_note("E", "2024-01-01", "de"));
    // Trailing text on the opening dashes, with no closing line, is not a header, so this file is
    // skipped.
    put(t / "F.md", "--- \nid: F\n");
    // Files in subfolders are not read.
    put(t / "assets" / "x.png", "png");
    auto r = get_topic_notes("T", state);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(ids(*r), std::vector<std::string>{"A"});
}

TEST_F(TopicNotesTest, UnreadableCandidatesFailTheListing) {
    // Unlike a non-note file, a folder with a note's name fails the whole listing with OS error
    // 21.
    stdfs::create_directories(topic_dir("T") / "folder.md");
    EXPECT_EQ(get_topic_notes("T", state).error(), "Failed to read note: Is a directory (os error 21)");
    stdfs::remove(topic_dir("T") / "folder.md");
    // A truncated multi-byte sequence fails the read with the UTF-8 message.
    put(topic_dir("T") / "bad.md", "---\ntitle: \xC3\n");
    EXPECT_EQ(get_topic_notes("T", state).error(), "Failed to read note: stream did not contain valid UTF-8");
    stdfs::remove_all(topic_dir("T"));
    // A file in place of the topic folder gives OS error 20.
    put(topic_dir("T"), "a file where the folder should be");
    EXPECT_EQ(get_topic_notes("T", state).error(), "Failed to read topic notes directory: Not a directory (os error 20)");
}

TEST_F(TopicNotesTest, NewestFirstWithTiesInListingOrderAndUndatedLast) {
    stdfs::path t = topic_dir("T");
    put(t / "M1.md", topic_note("M1", "2024-05-01", "de"));
    put(t / "J.md", topic_note("J", "2024-06-01", "de"));
    put(t / "M2.md", topic_note("M2", "2024-05-01", "de"));
    put(t / "N.md", topic_note("N", "", "de"));
    // Dates compare as text, newest first. "2024-05-01x" sorts above "2024-05-01" because it is
    // longer with the same start.
    put(t / "L.md", topic_note("L", "2024-05-01x", "de"));  // longer with the same start is newer
    std::vector<std::string> mays;
    // The two equal May dates keep listing order, so the expected order is taken from this listing
    // rather than written out.
    for (const auto& name : listing(t))
        if (name == "M1" || name == "M2") mays.push_back(name);
    auto r = get_topic_notes("T", state);
    ASSERT_TRUE(r.ok());
    // The undated note N comes last, after every dated one.
    EXPECT_EQ(ids(*r), (std::vector<std::string>{"J", "L", mays[0], mays[1], "N"}));
}

TEST_F(TopicNotesTest, UpdateKeepsTheOldDateAndWritesTheGivenIds) {
    // The header's own id differs from the file name on purpose.
    put(topic_dir("T") / "N1.md", "---\nid: OTHER\ntitle: old\ndate: 2000-01-01\ntopic_id: Q\n---\n\nold body");
    // The header is rebuilt from the arguments: id becomes the file name "N1" and topic_id becomes
    // "T". The old header values "OTHER" and "Q" are dropped, while the old date is kept.
    ASSERT_TRUE(update_topic_note({.topic_id = "T",
                                   .note_id = "N1",
                                   .fields = {{.title = "new", .content = "new body", .tags = {"a"}}, {"de", "it"}},
                                   .expected = std::nullopt},
                                  state)
                    .ok());
    EXPECT_EQ(slurp(topic_dir("T") / "N1.md"),
              "---\nid: N1\ntitle: new\ndate: 2000-01-01\ntags: [a]\ntopic_id: T\ncountry_targets: [de, it]\n---\n\nnew body");
    // Without a date line the date stays empty.
    put(topic_dir("T") / "N2.md", "---\nid: N2\n");
    ASSERT_TRUE(update_topic_note({.topic_id = "T",
                                   .note_id = "N2",
                                   .fields = {{.title = "x", .content = "", .tags = {}}, {}},
                                   .expected = std::nullopt},
                                  state)
                    .ok());
    // With no old date, the new file writes an empty date line.
    EXPECT_NE(slurp(topic_dir("T") / "N2.md").find("\ndate: \n"), std::string::npos);
}

TEST_F(TopicNotesTest, UpdateFailures) {
    EXPECT_EQ(update_topic_note({.topic_id = "T",
                                 .note_id = "01MISSING",
                                 .fields = {{.title = "t", .content = "c", .tags = {}}, {}},
                                 .expected = std::nullopt},
                                state)
                  .error(),
              "Note 01MISSING not found");
    // The bytes before the dashes make this file unparseable, as in the listing test.
    const std::string not_a_note = "\xEF\xBB\xBF---\nid: N\n";
    put(topic_dir("T") / "N.md", not_a_note);
    EXPECT_EQ(update_topic_note({.topic_id = "T",
                                 .note_id = "N",
                                 .fields = {{.title = "t", .content = "c", .tags = {}}, {}},
                                 .expected = std::nullopt},
                                state)
                  .error(),
              "Failed to parse existing note");
    // A failed update leaves the file unchanged.
    EXPECT_EQ(slurp(topic_dir("T") / "N.md"), not_a_note);
    // The listing skips the same file silently instead of failing.
    EXPECT_TRUE(get_topic_notes("T", state)->empty());
    // Invalid UTF-8 fails at reading, before any parsing.
    put(topic_dir("T") / "U.md", "---\n\xFF");
    EXPECT_EQ(update_topic_note({.topic_id = "T",
                                 .note_id = "U",
                                 .fields = {{.title = "t", .content = "c", .tags = {}}, {}},
                                 .expected = std::nullopt},
                                state)
                  .error(),
              "Failed to read note: stream did not contain valid UTF-8");
}

TEST_F(TopicNotesTest, DeleteIsQuietForMissingNotesAndKeepsTheFolder) {
    auto note = add_topic_note({.topic_id = "T", .fields = {{.title = "t", .content = "c", .tags = {}}, {}}}, state);
    ASSERT_TRUE(note.ok());
    put(topic_dir("T") / "assets" / "image_1.png", "png");
    // Only the note file is removed; other files in the topic folder stay.
    ASSERT_TRUE(delete_topic_note({.topic_id = "T", .note_id = note->id, .expected = std::nullopt}, state).ok());
    EXPECT_FALSE(stdfs::exists(topic_dir("T") / (note->id + ".md")));
    EXPECT_TRUE(stdfs::exists(topic_dir("T") / "assets" / "image_1.png"));
    // Repeating the delete, or naming a topic with no folder, still succeeds.
    EXPECT_TRUE(delete_topic_note({.topic_id = "T", .note_id = note->id, .expected = std::nullopt}, state).ok());
    EXPECT_TRUE(delete_topic_note({.topic_id = "NOFOLDER", .note_id = "N", .expected = std::nullopt}, state).ok());
    // The topic folder stays even when no notes remain in it.
    EXPECT_TRUE(stdfs::is_directory(topic_dir("T")));
}

TEST_F(TopicNotesTest, PathComponentsAreRefusedBeforeAnythingIsTouched) {
    // These values cover empty, current and parent references, both separators, a colon, and a
    // multi-step traversal.
    for (std::string bad : {"", ".", "..", "a/b", "a\\b", "a:b", "../../etc"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(
            add_topic_note({.topic_id = bad, .fields = {{.title = "t", .content = "c", .tags = {}}, {}}}, state).ok());
        EXPECT_FALSE(get_topic_notes(bad, state).ok());
        EXPECT_FALSE(update_topic_note({.topic_id = bad,
                                        .note_id = "N",
                                        .fields = {{.title = "t", .content = "c", .tags = {}}, {}},
                                        .expected = std::nullopt},
                                       state)
                         .ok());
        EXPECT_FALSE(update_topic_note({.topic_id = "T",
                                        .note_id = bad,
                                        .fields = {{.title = "t", .content = "c", .tags = {}}, {}},
                                        .expected = std::nullopt},
                                       state)
                         .ok());
        EXPECT_FALSE(delete_topic_note({.topic_id = bad, .note_id = "N", .expected = std::nullopt}, state).ok());
        EXPECT_FALSE(delete_topic_note({.topic_id = "T", .note_id = bad, .expected = std::nullopt}, state).ok());
        EXPECT_FALSE(get_country_notes_with_topics(bad, state).ok());
    }
    // The vault folder stays empty. The country command would otherwise write a default
    // topics.json, so the checks run before the manifest is loaded.
    EXPECT_TRUE(stdfs::is_empty(dir));
}

TEST_F(TopicNotesTest, DeleteRefusesATraversalEvenWhenTheTargetExists) {
    put(dir / "victim.md", "keep");
    // Joined as path parts, these values would reach victim.md in the vault root. The call is
    // refused and the file keeps its content.
    EXPECT_FALSE(delete_topic_note({.topic_id = "..", .note_id = "../victim", .expected = std::nullopt}, state).ok());
    EXPECT_EQ(slurp(dir / "victim.md"), "keep");
}

TEST_F(TopicNotesTest, LineBreaksInHeaderValuesAreRefused) {
    struct Case { std::string topic, title; Tags tags; std::vector<std::string> targets; };
    // The cases place a line feed in the title, a carriage return in the title, a line feed in one
    // tag, a line feed in one target, and a line feed in the topic id.
    const Case cases[] = {
        {"T", "a\nid: forged", {}, {}},
        {"T", "a\rb", {}, {}},
        {"T", "t", {"ok", "x\ny"}, {}},
        {"T", "t", {}, {"de", "it\n"}},
        {"T\nX", "t", {}, {}},
    };
    // An existing note, so that updates reach the header check rather than "not found".
    put(topic_dir("T") / "N.md", "---\nid: N\ndate: 2020-01-01\n---\n\nold");
    for (const auto& c : cases) {
        auto added = add_topic_note(
            {.topic_id = c.topic, .fields = {{.title = c.title, .content = "c", .tags = c.tags}, c.targets}}, state);
        ASSERT_FALSE(added.ok());
        // Every case fails with an error mentioning a line break.
        EXPECT_NE(added.error().find("line break"), std::string::npos) << added.error();
        // Update applies the same refusal.
        EXPECT_FALSE(update_topic_note({.topic_id = c.topic,
                                        .note_id = "N",
                                        .fields = {{.title = c.title, .content = "c", .tags = c.tags}, c.targets},
                                        .expected = std::nullopt},
                                       state)
                         .ok());
    }
    // A line break in the note id is refused as well.
    EXPECT_FALSE(update_topic_note({.topic_id = "T",
                                    .note_id = "N\nX",
                                    .fields = {{.title = "t", .content = "c", .tags = {}}, {}},
                                    .expected = std::nullopt},
                                   state)
                     .ok());
    // Nothing new was written, and N kept its old content.
    EXPECT_EQ(listing(topic_dir("T")), std::vector<std::string>{"N"});
    EXPECT_EQ(slurp(topic_dir("T") / "N.md"), "---\nid: N\ndate: 2020-01-01\n---\n\nold");
    // A line break in the body is ordinary text.
    EXPECT_TRUE(
        add_topic_note({.topic_id = "T", .fields = {{.title = "t", .content = "a\n---\nb", .tags = {}}, {}}}, state)
            .ok());
}

// ------------------------------------------------- a country with its topics

class CountryWithTopicsTest : public TopicNotesTest {};

TEST_F(CountryWithTopicsTest, NothingAtAllGivesAnEmptyListAndTheDefaultManifest) {
    // With no notes and no manifest, the result is an empty list, and the default manifest is
    // written along the way.
    auto r = get_country_notes_with_topics("de", state);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(slurp(dir / "topics.json"), "{\n  \"version\": \"1.0\",\n  \"topics\": [],\n  \"relations\": []\n}");
}

TEST_F(CountryWithTopicsTest, GathersCountryNotesAndLinkedTopicsNotesThatNameTheCountry) {
    // The "de" relations are T1, GHOST, "..", T2 twice and NOFOLDER. T3 is linked only to "it".
    put(dir / "topics.json", R"({"version":"1.0","topics":[
        {"id":"T1","title":"Energy","color":"#f00","pinned":false,"created_at":"c","updated_at":"u"},
        {"id":"T2","title":"Trade","pinned":false,"created_at":"c","updated_at":"u"},
        {"id":"T3","title":"Unlinked","pinned":false,"created_at":"c","updated_at":"u"}],
      "relations":[
        {"topic_id":"T1","country_slug":"de","note_count":0},
        {"topic_id":"GHOST","country_slug":"de","note_count":0},
        {"topic_id":"..","country_slug":"de","note_count":0},
        {"topic_id":"T2","country_slug":"de","note_count":0},
        {"topic_id":"T2","country_slug":"de","note_count":0},
        {"topic_id":"T3","country_slug":"it","note_count":0},
        {"topic_id":"NOFOLDER","country_slug":"de","note_count":0}]})");
    // The tag value keeps its quotes literally, as the check on the country note's tags below
    // shows.
    put(dir / "notes" / "de" / "C1.md", "---\nid: C1\ndate: 2024-01-03\ntags: [\"x\"]\ncountry_targets: [de]\n---\n\nc");
    // "it, de" names "de" among its targets, so this note is included.
    put(dir / "topics" / "T1" / "E1.md", topic_note("E1", "2024-01-05", "it, de"));
    // None of "DE", the quoted "\"de\"" or "it" equals "de" exactly, so this note is left out.
    put(dir / "topics" / "T1" / "E2.md", topic_note("E2", "2024-01-09", "DE, \"de\", it"));
    // GHOST has no topic entry, but its folder is still read. Its notes are named by the id and
    // carry no colour.
    put(dir / "topics" / "GHOST" / "G1.md", topic_note("G1", "2024-01-04", "de"));
    // T2 is linked twice, so its note appears twice.
    put(dir / "topics" / "T2" / "R1.md", topic_note("R1", "2024-01-02", "de"));
    // This note names "de", but T3 is linked only to "it", so it is left out. NOFOLDER's missing
    // folder gives no error.
    put(dir / "topics" / "T3" / "U1.md", topic_note("U1", "2024-01-08", "de"));
    // Reached only through the relation "..", which is passed over.
    put(dir / "topics" / "P1.md", topic_note("P1", "2024-01-07", "de"));

    auto r = get_country_notes_with_topics("de", state);
    ASSERT_TRUE(r.ok()) << r.error();
    // Newest first across both sources: E1 (01-05), G1 (01-04), C1 (01-03), then R1 (01-02) twice.
    EXPECT_EQ(ids(*r), (std::vector<std::string>{"E1", "G1", "C1", "R1", "R1"}));
    const auto& e1 = (*r)[0];
    EXPECT_EQ(e1.source_type, "topic");
    EXPECT_EQ(e1.source_name, "Energy");
    EXPECT_EQ(e1.topic_color, std::optional<std::string>("#f00"));
    // A note's topic_id comes from its own header ("X"), not from the folder it was found in.
    EXPECT_EQ(e1.note.topic_id, std::optional<std::string>("X"));
    EXPECT_EQ((*r)[1].source_name, "GHOST");
    EXPECT_FALSE((*r)[1].topic_color);
    EXPECT_EQ((*r)[2].source_type, "country");
    EXPECT_EQ((*r)[2].source_name, "de");
    EXPECT_EQ((*r)[2].note.fields.tags, Tags{"\"x\""});
    EXPECT_EQ((*r)[3].source_name, "Trade");
    // An absent colour leaves the key out of the reply.
    EXPECT_EQ(reply_form((*r)[3]).find("topic_color"), std::string::npos);
    // A country note without a title line replies with an empty title, and its reply has no
    // topic_color key.
    EXPECT_EQ(reply_form((*r)[2]),
              "{\"id\":\"C1\",\"title\":\"\",\"content\":\"c\",\"date\":\"2024-01-03\",\"tags\":[\"\\\"x\\\"\"],"
              "\"country_targets\":[\"de\"],\"source_type\":\"country\",\"source_name\":\"de\"}");
}

TEST_F(CountryWithTopicsTest, SameDatesKeepCountryNotesFirst) {
    put(dir / "topics.json", R"({"version":"1.0","topics":[],"relations":[{"topic_id":"T","country_slug":"de","note_count":0}]})");
    put(dir / "topics" / "T" / "A.md", topic_note("A", "2024-01-01", "de"));
    put(dir / "notes" / "de" / "B.md", "---\nid: B\ndate: 2024-01-01\n---\n");
    put(dir / "notes" / "de" / "N.md", "---\nid: N\n---\n");
    auto r = get_country_notes_with_topics("de", state);
    ASSERT_TRUE(r.ok());
    // On equal dates country notes come before topic notes, so B precedes A. Undated N comes last.
    EXPECT_EQ(ids(*r), (std::vector<std::string>{"B", "A", "N"}));
}

TEST_F(CountryWithTopicsTest, ABrokenManifestFailsEvenWithCountryNotes) {
    put(dir / "notes" / "de" / "C1.md", "---\nid: C1\n---\n");
    put(dir / "topics.json", "{\"version\":\"1.0\",\"topics\":[]}");
    // The country note is readable, but a manifest that fails to parse still fails the whole call.
    auto r = get_country_notes_with_topics("de", state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Failed to parse topics.json: ", 0), 0u) << r.error();
}

TEST_F(CountryWithTopicsTest, UnreadableFoldersAndNotesFailWithTheirTexts) {
    put(dir / "notes" / "de", "not a folder");
    // Each source reports its own text: first the country's notes folder, then a topic folder,
    // then a single note.
    EXPECT_EQ(get_country_notes_with_topics("de", state).error(),
              "Failed to read notes directory: Not a directory (os error 20)");
    stdfs::remove(dir / "notes" / "de");
    put(dir / "topics.json", R"({"version":"1.0","topics":[],"relations":[{"topic_id":"T","country_slug":"de","note_count":0}]})");
    put(dir / "topics" / "T", "not a folder");
    EXPECT_EQ(get_country_notes_with_topics("de", state).error(),
              "Failed to read topic notes directory: Not a directory (os error 20)");
    stdfs::remove(dir / "topics" / "T");
    stdfs::create_directories(dir / "topics" / "T" / "x.md");
    EXPECT_EQ(get_country_notes_with_topics("de", state).error(), "Failed to read note: Is a directory (os error 21)");
}

TEST_F(CountryWithTopicsTest, DeletedTopicsNotesStayListableByIdButLeaveTheCountryPage) {
    auto topic = create_topic({.title = "A", .country_slugs = {"de"}}, state);
    ASSERT_TRUE(topic.ok());
    ASSERT_TRUE(
        add_topic_note({.topic_id = topic->id, .fields = {{.title = "t", .content = "c", .tags = {}}, {"de"}}}, state)
            .ok());
    // Before the delete, the note appears once on the "de" page.
    EXPECT_EQ(get_country_notes_with_topics("de", state)->size(), 1u);
    ASSERT_TRUE(delete_topic(topic->id, state).ok());
    // Deleting the topic removes its relations, so its notes no longer reach the country page.
    EXPECT_TRUE(get_country_notes_with_topics("de", state)->empty());
    // The note file itself stays, and can still be listed by the old topic id.
    EXPECT_EQ(get_topic_notes(topic->id, state)->size(), 1u);
}

}  // namespace
