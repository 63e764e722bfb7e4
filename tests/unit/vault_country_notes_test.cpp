// The country-note commands and the upkeep of vault.json, through the driver.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "models/records.h"
#include "test_support.h"

namespace {

using namespace vault_test;

// Fixture that gives each test a fresh vault "v" in its own temporary folder, plus helpers that
// send the note commands through the driver and read or overwrite vault.json directly on disk.
class CountryNotes : public ::testing::Test {
protected:
    // d is built from tmp.path(), so this needs tmp to be declared before d. A failed create or
    // open is only recorded with EXPECT, so the test body still runs and fails later on its own
    // assertions.
    CountryNotes() : d(tmp.path()) {
        EXPECT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
        EXPECT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    }
    stdfs::path vault() const { return tmp.path() / "v"; }

    // tags is spliced in as raw JSON rather than quoted, so callers pass list(...) or a literal
    // such as "[]".
    Reply add(const std::string& slug, const std::string& title, const std::string& content, const std::string& tags) {
        return d.call("add_note", obj({{"countrySlug", q(slug)}, {"title", q(title)}, {"content", q(content)}, {"tags", tags}}));
    }
    Reply update(const std::string& slug, const std::string& id, const std::string& title, const std::string& content,
                 const std::string& tags) {
        return d.call("update_note", obj({{"countrySlug", q(slug)}, {"noteId", q(id)}, {"title", q(title)},
                                          {"content", q(content)}, {"tags", tags}}));
    }
    Reply remove(const std::string& slug, const std::string& id) {
        return d.call("delete_note", obj({{"countrySlug", q(slug)}, {"noteId", q(id)}}));
    }
    // The id of a note added through the driver.
    std::string add_id(const std::string& slug, const std::string& tags = "[]") {
        // Uses fixed title "t" and content "c". If the reply is not JSON the helper returns an
        // empty id, and the test then fails on the calls that use it.
        Reply r = add(slug, "t", "c", tags);
        EXPECT_TRUE(r.ok) << r;
        auto v = vd::json::parse(r.value);
        return v.ok() ? v->find("id")->as_string() : "";
    }
    vd::VaultManifest manifest() const {
        // Reads vault.json from disk rather than through a command. A parse failure is recorded
        // and a default manifest comes back, so map lookups fail instead of crashing on an empty
        // result.
        auto m = vd::read_vault_manifest(slurp(vault() / "vault.json"));
        EXPECT_TRUE(m.ok());
        return m.ok() ? m.value() : vd::VaultManifest{};
    }
    void set_manifest(const std::string& countries) {
        // Replaces the whole manifest. Only countries varies; version and created are fixed so the
        // file still has the fields the reader requires.
        put(vault() / "vault.json", "{\"version\":\"1.0\",\"created\":\"c\",\"countries\":" + countries + "}");
    }

    // Must stay above d: members are built in declaration order, and d's constructor reads
    // tmp.path().
    TempDir tmp;
    Driver d;
};

// Worked case: the entry starts at noteCount 2 with tags [c]. Adding tags b,a,b gives noteCount 3,
// lastUpdated today, and tags a,b,c, which are sorted and without repeats. The note itself keeps
// the order and the repeat.
TEST_F(CountryNotes, AddWritesTheFileAndTheEntry) {
    set_manifest("{\"de\":{\"noteCount\":2,\"lastUpdated\":\"2020-01-01\",\"tags\":[\"c\"]}}");
    Reply r = add("de", "Elections", "Text", list({"b", "a", "b"}));
    ASSERT_TRUE(r.ok) << r;
    auto note = vd::json::parse(r.value);
    ASSERT_TRUE(note.ok());
    std::string id = note->find("id")->as_string();
    std::string today = vd::today_date();
    EXPECT_EQ(id.size(), 26u);
    // The reply echoes the tags exactly as sent and sets country_targets to the one slug. It has
    // no topic_id field, although the file has one.
    EXPECT_EQ(r.value, "{\"id\":\"" + id + "\",\"title\":\"Elections\",\"content\":\"Text\",\"date\":\"" + today +
                           "\",\"tags\":[\"b\",\"a\",\"b\"],\"country_targets\":[\"de\"]}");
    // In the file header the tags are written quoted and comma-spaced, topic_id is empty, the slug
    // is unquoted, and one blank line separates the header from the content.
    EXPECT_EQ(slurp(vault() / "notes/de" / (id + ".md")),
              "---\nid: " + id + "\ndate: " + today +
                  "\ntitle: Elections\ntags: [\"b\", \"a\", \"b\"]\ntopic_id: \ncountry_targets: [de]\n---\n\nText");
    auto entry = manifest().countries.at("de");
    EXPECT_EQ(entry.note_count, 3u);
    EXPECT_EQ(entry.last_updated, today);
    EXPECT_EQ(entry.tags, (vd::Tags{"a", "b", "c"}));

    // Listed back, the tags carry the quotes of the file and topic_id is there.
    Reply listed = d.call("get_country_notes", obj({{"slug", q("de")}}));
    EXPECT_EQ(listed.value, "[{\"id\":\"" + id + "\",\"title\":\"Elections\",\"content\":\"Text\",\"date\":\"" + today +
                                "\",\"tags\":[\"\\\"b\\\"\",\"\\\"a\\\"\",\"\\\"b\\\"\"],\"topic_id\":\"\",\"country_targets\":[\"de\"]}]");
    // No temporary file stays behind.
    EXPECT_EQ(tree(vault() / "notes").size(), 2u);
}

// zz has no manifest entry beforehand. The add creates the folder and an entry at count 1, and the
// repeated tag x is stored once.
TEST_F(CountryNotes, FirstNoteOfAnyPlainSlugMakesFolderAndEntry) {
    ASSERT_TRUE(add("zz", "t", "", list({"x", "x"})).ok);
    auto entry = manifest().countries.at("zz");
    EXPECT_EQ(entry.note_count, 1u);
    EXPECT_EQ(entry.tags, vd::Tags{"x"});
    EXPECT_EQ(d.call("list_countries").value, "[\"zz\"]");
}

// A missing country folder lists as an empty array, not an error.
TEST_F(CountryNotes, ListingRules) {
    EXPECT_EQ(d.call("get_country_notes", obj({{"slug", q("de")}})).value, "[]");
    stdfs::path de = vault() / "notes/de";
    stdfs::create_directories(de / "assets");
    // Every entry here is skipped: a file in a subfolder, a non-.md extension, an upper-case .MD,
    // a file named only ".md", a file with no header, and a header hidden behind a UTF-8 BOM.
    put(de / "assets/pic.md", "---\nid: hidden\n");
    put(de / "x.txt", "---\nid: txt\n");
    put(de / "x.MD", "---\nid: caps\n");
    put(de / ".md", "---\nid: dotfile\n");
    put(de / "plain.md", "no header");
    put(de / "bom.md", "\xEF\xBB\xBF---\nid: bom\n");
    EXPECT_EQ(d.call("get_country_notes", obj({{"slug", q("de")}})).value, "[]");

    put(de / "a.md", "---\nid: A\ndate: 2025-03-01\n---\n");
    put(de / "b.md", "---\nid: B\n---\n");
    put(de / "c.md", "---\nid: C\ndate: 2025-03-02\n---\n");
    Reply r = d.call("get_country_notes", obj({{"slug", q("de")}}));
    auto v = vd::json::parse(r.value);
    ASSERT_TRUE(v.ok()) << r;
    std::vector<std::string> ids;
    for (auto& n : v->items()) ids.push_back(n.find("id")->as_string());
    // Notes are ordered by date, newest first, and a note with no date comes last: C (2025-03-02),
    // then A (2025-03-01), then B.
    EXPECT_EQ(ids, (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(CountryNotes, ListingFailures) {
    struct Case {
        std::string name;
        std::function<void(const stdfs::path&)> prepare;
        std::string error;
    };
    const Case cases[] = {
        {"folder named .md", [](const stdfs::path& de) { stdfs::create_directories(de / "sub.md"); },
         "Failed to read note: Is a directory (os error 21)"},
        {"not UTF-8", [](const stdfs::path& de) { put(de / "bad.md", "---\ntitle: \xff\n"); },
         "Failed to read note: stream did not contain valid UTF-8"},
        {"slug names a file", [](const stdfs::path& de) { stdfs::remove_all(de); put(de, "x"); },
         "Failed to read country directory: Not a directory (os error 20)"},
    };
    // Each case rebuilds de with one valid note first, so the error can only come from the entry
    // that prepare adds.
    for (const auto& c : cases) {
        stdfs::path de = vault() / "notes/de";
        stdfs::remove_all(de);
        stdfs::create_directories(de);
        put(de / "ok.md", "---\nid: ok\n");
        c.prepare(de);
        Reply r = d.call("get_country_notes", obj({{"slug", q("de")}}));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.value, c.error) << c.name;
    }
}

// The entry holds tags old,z and lastUpdated 2020-01-01. An update replaces the tags rather than
// merging them, and leaves the count and the date unchanged.
TEST_F(CountryNotes, UpdateKeepsTheDateAndReplacesTheTags) {
    set_manifest("{\"de\":{\"noteCount\":1,\"lastUpdated\":\"2020-01-01\",\"tags\":[\"old\",\"z\"]}}");
    stdfs::path de = vault() / "notes/de";
    put(de / "N1.md", "---\nid: other\ndate: 2024-05-06\ntopic_id: T\ncountry_targets: [de, fr]\n---\n\nold");
    ASSERT_TRUE(update("de", "N1", "New", "Body", list({"b", "a", "b"})).ok);
    // The header is rebuilt from the arguments: id comes from noteId, not from the old file's
    // "other". The date is kept, and the topic_id and country_targets lines are dropped.
    EXPECT_EQ(slurp(de / "N1.md"), "---\nid: N1\ndate: 2024-05-06\ntitle: New\ntags: [\"b\", \"a\", \"b\"]\n---\n\nBody");
    auto entry = manifest().countries.at("de");
    EXPECT_EQ(entry.tags, (vd::Tags{"a", "b"}));
    EXPECT_EQ(entry.note_count, 1u);
    EXPECT_EQ(entry.last_updated, "2020-01-01");

    ASSERT_TRUE(update("de", "N1", "New", "Body", "[]").ok);
    EXPECT_TRUE(manifest().countries.at("de").tags.empty());
}

// The date comes from the old file's date line. A header without one gives an empty date. Text
// that is not a note, or an empty file, gives today's date.
TEST_F(CountryNotes, UpdateChoosesTheDate) {
    struct Case {
        std::string old_text, date;
    };
    const Case cases[] = {
        {"---\nid: x\ndate: 1999-12-31\n---\n", "1999-12-31"},
        {"---\nid: x\n---\nno date line", ""},
        {"not a note", vd::today_date()},
        {"", vd::today_date()},
    };
    for (const auto& c : cases) {
        put(vault() / "notes/fr/N.md", c.old_text);
        ASSERT_TRUE(update("fr", "N", "T", "C", "[]").ok) << c.old_text;
        EXPECT_EQ(slurp(vault() / "notes/fr/N.md"), "---\nid: N\ndate: " + c.date + "\ntitle: T\ntags: []\n---\n\nC")
            << c.old_text;
    }
    // No entry for fr: the manifest is written, and still has none.
    EXPECT_EQ(manifest().countries.count("fr"), 0u);
}

// An unknown id gives the same message whether or not the country folder exists. The unchanged
// tree shows that neither update nor delete creates a file or a folder.
TEST_F(CountryNotes, MissingNotesAreNotFoundAndChangeNothing) {
    ASSERT_TRUE(add("de", "t", "c", "[]").ok);
    auto before = tree(vault());
    Reply u = update("de", "NOPE", "t", "c", "[]");
    EXPECT_EQ(u.value, "Note NOPE not found");
    Reply r = remove("de", "NOPE");
    EXPECT_EQ(r.value, "Note NOPE not found");
    EXPECT_EQ(update("xx", "NOPE", "t", "c", "[]").value, "Note NOPE not found");
    EXPECT_EQ(tree(vault()), before);
}

// Two notes bring the count to 2. Each delete lowers it by one, and reaching 0 removes the entry.
// Other files in the folder, such as assets, are not touched.
TEST_F(CountryNotes, DeleteLowersTheCount) {
    std::string first = add_id("de");
    std::string second = add_id("de");
    put(vault() / "notes/de/assets/pic.png", "img");
    ASSERT_TRUE(remove("de", first).ok);
    EXPECT_EQ(manifest().countries.at("de").note_count, 1u);
    ASSERT_TRUE(remove("de", second).ok);
    EXPECT_EQ(manifest().countries.count("de"), 0u);
    EXPECT_TRUE(stdfs::exists(vault() / "notes/de/assets/pic.png"));
    EXPECT_FALSE(stdfs::exists(vault() / "notes/de" / (second + ".md")));

    // An entry at 0 is removed; a country without an entry leaves the rest alone.
    set_manifest("{\"fr\":{\"noteCount\":0,\"tags\":[]},\"it\":{\"noteCount\":4,\"lastUpdated\":\"d\",\"tags\":[\"t\"]}}");
    put(vault() / "notes/fr/A.md", "x");
    put(vault() / "notes/es/B.md", "x");
    ASSERT_TRUE(remove("fr", "A").ok);
    ASSERT_TRUE(remove("es", "B").ok);
    auto m = manifest();
    EXPECT_EQ(m.countries.size(), 1u);
    EXPECT_EQ(m.countries.at("it").note_count, 4u);
    EXPECT_EQ(m.countries.at("it").tags, vd::Tags{"t"});
}

TEST_F(CountryNotes, ManifestReaders) {
    set_manifest("{\"fr\":{\"noteCount\":1,\"tags\":[]},\"DE\":{\"noteCount\":2,\"lastUpdated\":\"x\",\"tags\":[\"q\"]},"
                 "\"ab\":{\"noteCount\":0,\"tags\":[]},\"de\":{\"noteCount\":3,\"tags\":[]}}");
    // Countries are listed in byte order, so the upper-case DE sorts before the lower-case slugs.
    EXPECT_EQ(d.call("list_countries").value, "[\"DE\",\"ab\",\"de\",\"fr\"]");
    Reply stats = d.call("get_all_country_stats");
    auto v = vd::json::parse(stats.value);
    ASSERT_TRUE(v.ok()) << stats;
    ASSERT_EQ(v->items().size(), 4u);
    bool seen = false;
    for (auto& row : v->items()) {
        // Every stats row begins with its slug member.
        EXPECT_EQ(row.members().front().first, "slug");
        if (row.find("slug")->as_string() != "DE") continue;
        seen = true;
        EXPECT_EQ(row.find("noteCount")->as_uint(), 2u);
        EXPECT_EQ(row.find("lastUpdated")->as_string(), "x");
    }
    EXPECT_TRUE(seen);
    // An entry without lastUpdated is written out with lastUpdated null.
    EXPECT_NE(d.call("get_vault_manifest").value.find("\"ab\":{\"noteCount\":0,\"lastUpdated\":null,\"tags\":[]}"),
              std::string::npos);
}

// An empty file and a manifest missing created each give the same parse error from every reading
// command.
TEST_F(CountryNotes, ManifestFailures) {
    const std::pair<std::string, std::string> broken[] = {
        {"", "Failed to parse manifest: EOF while parsing a value at line 1 column 0"},
        {"{\"version\":\"1.0\"}", "Failed to parse manifest: missing field `created` at line 1 column 17"},
    };
    for (auto& [text, error] : broken) {
        put(vault() / "vault.json", text);
        for (std::string cmd : {"get_vault_manifest", "list_countries", "get_all_country_stats"})
            EXPECT_EQ(d.call(cmd).value, error) << cmd;
        // A changing command has written its note by then, and leaves it.
        std::size_t before = tree(vault() / "notes").size();
        EXPECT_EQ(add("de", "t", "c", "[]").value, error);
        // The note is written before the manifest is read, and it stays. On the first pass the
        // notes tree is empty, so the new de folder and the note add 2; after that only the note
        // adds 1.
        EXPECT_EQ(tree(vault() / "notes").size(), before + (before == 0 ? 2 : 1));
    }
    stdfs::remove(vault() / "vault.json");
    // With vault.json gone the error changes from parsing to reading.
    EXPECT_EQ(d.call("get_vault_manifest").value, "Failed to read manifest: No such file or directory (os error 2)");
    put(vault() / "notes/de/N.md", "x");
    EXPECT_EQ(remove("de", "N").value, "Failed to read manifest: No such file or directory (os error 2)");
    // Delete removes the note file before it reads the manifest, so the file is gone even though
    // the command fails.
    EXPECT_FALSE(stdfs::exists(vault() / "notes/de/N.md"));
}

TEST_F(CountryNotes, FileSystemFailures) {
    put(vault() / "notes/file", "x");
    // rfind(prefix, 0) == 0 checks only that the message starts with this prefix, since the OS
    // text that follows may vary.
    EXPECT_EQ(add("file", "t", "c", "[]").value.rfind("Failed to create country directory: ", 0), 0u);
    // A directory with a note's name makes update fail while reading it and delete fail while
    // deleting it.
    stdfs::create_directories(vault() / "notes/de/D.md");
    EXPECT_EQ(update("de", "D", "t", "c", "[]").value, "Failed to read note: Is a directory (os error 21)");
    EXPECT_EQ(remove("de", "D").value, "Failed to delete note: Is a directory (os error 21)");
    // Invalid UTF-8 after the header opening is reported as a read failure.
    put(vault() / "notes/de/U.md", "---\n\xff");
    EXPECT_EQ(update("de", "U", "t", "c", "[]").value, "Failed to read note: stream did not contain valid UTF-8");
}

TEST_F(CountryNotes, PathComponentsAndLineBreaksAreRefusedBeforeAnyFileIsTouched) {
    put(vault() / "notes/de/N.md", "---\nid: N\n---\n");
    auto before = tree(tmp.path());
    struct Case {
        std::string cmd, args, error;
    };
    std::vector<Case> cases;
    // These are rejected as slugs and as ids: empty, dot, dot-dot, either slash, a drive-like
    // "c:", and an embedded NUL. The NUL string is built with an explicit length of 3 so that it
    // is not cut at the NUL.
    const std::string bad[] = {"", ".", "..", "a/b", "a\\b", "c:", std::string("a\0b", 3)};
    for (const auto& b : bad) {
        const std::string slug_error = "Invalid country slug: must be a single path component";
        const std::string id_error = "Invalid note id: must be a single path component";
        cases.push_back({"get_country_notes", obj({{"slug", q(b)}}), slug_error});
        cases.push_back({"add_note", obj({{"countrySlug", q(b)}, {"title", q("t")}, {"content", q("")}, {"tags", "[]"}}), slug_error});
        cases.push_back({"update_note", obj({{"countrySlug", q(b)}, {"noteId", q("N")}, {"title", q("t")}, {"content", q("")}, {"tags", "[]"}}), slug_error});
        // The slug "de" is valid here, so only the bad note id can cause the error.
        cases.push_back({"update_note", obj({{"countrySlug", q("de")}, {"noteId", q(b)}, {"title", q("t")}, {"content", q("")}, {"tags", "[]"}}), id_error});
        cases.push_back({"delete_note", obj({{"countrySlug", q(b)}, {"noteId", q("N")}}), slug_error});
        cases.push_back({"delete_note", obj({{"countrySlug", q("de")}, {"noteId", q(b)}}), id_error});
    }
    // Values that would end a header line.
    for (std::string br : {"\n", "\r", "\r\n"}) {
        cases.push_back({"add_note", obj({{"countrySlug", q("de")}, {"title", q("a" + br + "id: X")}, {"content", q("")}, {"tags", "[]"}}),
                         "Invalid title: must not contain a line break"});
        // This slug holds no slash, so the line-break message is the one that applies to it.
        cases.push_back({"add_note", obj({{"countrySlug", q("de" + br + "tags [x]")}, {"title", q("t")}, {"content", q("")}, {"tags", "[]"}}),
                         "Invalid country slug: must not contain a line break"});
        cases.push_back({"update_note", obj({{"countrySlug", q("de")}, {"noteId", q("N")}, {"title", q("a" + br)}, {"content", q("")}, {"tags", "[]"}}),
                         "Invalid title: must not contain a line break"});
    }
    for (const auto& c : cases) {
        Reply r = d.call(c.cmd, c.args);
        EXPECT_FALSE(r.ok) << c.cmd << " " << c.args;
        EXPECT_EQ(r.value, c.error) << c.cmd << " " << c.args;
    }
    // The whole temporary folder is compared, not just the vault, so none of the rejected calls
    // created a file or a folder.
    EXPECT_EQ(tree(tmp.path()), before);
    // The quoted list form escapes line breaks, so tags may hold them.
    Reply ok = add("de", "t", "", list({"a\nb"}));
    ASSERT_TRUE(ok.ok) << ok;
}

// A rewrite goes through a new file and a rename: it must keep the old file's
// mode, and refuse a file its owner may not write, as a plain write would.
TEST_F(CountryNotes, RewritesKeepTheModeAndRefuseReadOnlyFiles) {
    // A note created here holds a real id, so update targets an existing file.
    std::string id = add_id("de");
    stdfs::path note = vault() / "notes/de" / (id + ".md");
    stdfs::path manifest_file = vault() / "vault.json";
    auto mode = [](const stdfs::path& p) { return stdfs::status(p).permissions() & stdfs::perms::mask; };
    using P = stdfs::perms;
    // After both files are set to owner read/write, an update and an add must leave both modes
    // exactly as they were.
    stdfs::permissions(note, P::owner_read | P::owner_write);
    stdfs::permissions(manifest_file, P::owner_read | P::owner_write);
    ASSERT_TRUE(update("de", id, "private", "c", "[]").ok);
    ASSERT_TRUE(add("de", "t", "c", "[]").ok);
    EXPECT_EQ(mode(note), P::owner_read | P::owner_write);
    EXPECT_EQ(mode(manifest_file), P::owner_read | P::owner_write);

    const std::string denied = "Permission denied (os error 13)";
    // With the note read-only the update fails on the note write, and neither the note nor the
    // manifest changes.
    stdfs::permissions(note, P::owner_read | P::group_read | P::others_read);
    std::string note_before = slurp(note), manifest_before = slurp(manifest_file);
    EXPECT_EQ(update("de", id, "t", "c", "[]").value, "Failed to write note: " + denied);
    EXPECT_EQ(slurp(note), note_before);
    EXPECT_EQ(slurp(manifest_file), manifest_before);

    stdfs::permissions(note, P::owner_read | P::owner_write);
    // With the note writable again and the manifest read-only, add, update and remove all fail on
    // the manifest write. The manifest keeps its contents and its read-only mode.
    stdfs::permissions(manifest_file, P::owner_read);
    EXPECT_EQ(add("de", "t", "c", "[]").value, "Failed to write manifest: " + denied);
    EXPECT_EQ(update("de", id, "t", "c", "[]").value, "Failed to write manifest: " + denied);
    EXPECT_EQ(remove("de", id).value, "Failed to write manifest: " + denied);
    EXPECT_EQ(slurp(manifest_file), manifest_before);
    EXPECT_EQ(mode(manifest_file), P::owner_read);
}

// The merge of a new note's tags into the country's list, on a list that
// holds repeats already (they stay) and tags received twice (added once).
TEST_F(CountryNotes, AddMergesTagsIntoAListWithRepeats) {
    // Worked case: existing tags d,b,d plus new tags c,b,a,c,e,a give a,b,c,d,d,e. b is already
    // present and is not added again, c, a and e are added once each, and the d repeat stays.
    set_manifest("{\"de\":{\"noteCount\":1,\"tags\":[\"d\",\"b\",\"d\"]}}");
    ASSERT_TRUE(add("de", "t", "c", list({"c", "b", "a", "c", "e", "a"})).ok);
    EXPECT_EQ(manifest().countries.at("de").tags, (vd::Tags{"a", "b", "c", "d", "d", "e"}));
}

}  // namespace
