// search_notes through the driver, and the snippet rule.
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/json.h"
#include "commands/vault/search.h"
#include "test_support.h"

namespace {

using namespace vault_test;

// Content of at most 150 bytes is returned whole. Longer content is cut at the last character
// boundary at or before byte 150, and "..." is added. Example: 147 'a' plus a 4-byte character
// plus "x" is 152 bytes; the character covers bytes 148 to 151, so the cut falls back to 147.
TEST(VaultSnippet, CutsOnCharacterBoundaries) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    struct Case {
        std::string content, snippet;
    };
    const Case cases[] = {
        {"", ""},
        {std::string(150, 'a'), std::string(150, 'a')},
        {std::string(151, 'a'), std::string(150, 'a') + "..."},
        {std::string(149, 'a') + e, std::string(149, 'a') + "..."},      // 151 bytes, é straddles the mark
        {std::string(148, 'a') + e, std::string(148, 'a') + e},           // exactly 150
        {std::string(149, 'a') + e + "b", std::string(149, 'a') + "..."},
        {std::string(148, 'a') + e + "bb", std::string(148, 'a') + e + "..."},
        {std::string(148, 'a') + "\xE6\x97\xA5" + "x", std::string(148, 'a') + "..."},
        {std::string(147, 'a') + "\xF0\x9F\x8E\x89" + "x", std::string(147, 'a') + "..."},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(vd::note_snippet(cases[i].content), cases[i].snippet) << i;
}

class Search : public ::testing::Test {
protected:
    // Same setup as the image tests: vault "v" is created and opened before each test.
    Search() : d(tmp.path()) {
        EXPECT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
        EXPECT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    }
    stdfs::path notes() const { return tmp.path() / "v/notes"; }
    // Writes the note file directly, bypassing add_note, so the test sets the date and the raw
    // tags text itself; tags default to an empty list.
    void note(const std::string& slug, const std::string& id, const std::string& date, const std::string& title,
              const std::string& body, const std::string& tags = "[]") {
        put(notes() / slug / (id + ".md"), "---\nid: " + id + "\ndate: " + date + "\ntitle: " + title + "\ntags: " +
                                               tags + "\n---\n\n" + body);
    }
    // The note ids of the rows, in order.
    std::vector<std::string> ids(const std::string& query) {
        Reply r = d.call("search_notes", obj({{"query", q(query)}}));
        EXPECT_TRUE(r.ok) << r;
        std::vector<std::string> out;
        auto v = vd::json::parse(r.value);
        if (!v.ok()) return out;
        for (auto& row : v->items()) out.push_back(row.find("note_id")->as_string());
        return out;
    }

    TempDir tmp;
    Driver d;
};

using Ids = std::vector<std::string>;

// Lower-cased query and lower-cased title or body are compared as substrings, while tags are not
// searched. Lower-casing keeps "ß" as it is, turns the final capital sigma into "ς", and turns "İ"
// into "i" plus a combining dot.
TEST_F(Search, MatchesLowerCasedTitleOrBody) {
    note("de", "berlin", "2025-01-01", "Visit to Berlin", "Nothing here");
    note("de", "strasse", "2025-01-02", "Roads", "The STRASSE was closed");
    note("gr", "odos", "2025-01-03", "Δρόμοι", "ΟΔΟΣ ΑΘΗΝΑΣ");
    note("fr", "tagged", "2025-01-04", "Tagged", "body", "[\"berlin\"]");
    note("zz", "unknown", "2025-01-05", "Other", "Deep in İstanbul");
    struct Case {
        std::string query;
        Ids found;
    };
    const Case cases[] = {
        {"BERLIN", {"berlin"}},           // case of the query ignored; tags not searched
        {"strasse", {"strasse"}},
        {"straße", {}},                   // lower-casing is not case folding
        {"οδος", {"odos"}},               // the final sigma lowers to ς
        {"ΟΔΟΣ ", {"odos"}},
        {"οδοσ", {}},
        {"i\u0307stanbul", {"unknown"}},  // one character lowers to two
        {"nowhere", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.found) << c.query;
}

TEST_F(Search, RowsComeFromTheNoteAndItsFolder) {
    note("zz", "N1", "2025-02-02", "Title", std::string(151, 'x'), "[\"a\", \"b\"]");
    Reply r = d.call("search_notes", obj({{"query", q("title")}}));
    // For this folder the country name equals the folder name, the snippet follows the 150-byte
    // rule, and the tags keep the quotes the reader leaves on them.
    EXPECT_EQ(r.value, "[{\"country_slug\":\"zz\",\"country_name\":\"zz\",\"note_id\":\"N1\",\"note_title\":\"Title\","
                       "\"note_date\":\"2025-02-02\",\"snippet\":\"" + std::string(150, 'x') +
                           "...\",\"tags\":[\"\\\"a\\\"\",\"\\\"b\\\"\"]}]");
    // A folder name that is not UTF-8 gives rows with the empty slug.
    put(notes() / "\xff" / "N2.md", "---\nid: N2\n---\nfind me");
    EXPECT_NE(d.call("search_notes", obj({{"query", q("find")}})).value.find("\"country_slug\":\"\",\"country_name\":\"\""),
              std::string::npos);
}

// An empty query matches every note. Only .md files one level inside a country folder are read,
// files without a header are skipped, and topics are not searched; rows sort by date, newest
// first, with the empty date last.
TEST_F(Search, EmptyQueryListsEveryCountryNoteNewestFirst) {
    note("de", "old", "2024-01-01", "a", "");
    note("fr", "new", "2025-06-01", "b", "");
    note("it", "undated", "", "c", "");
    put(notes() / "de/plain.md", "not a note");
    put(notes() / "de/x.txt", "---\nid: txt\n");
    put(notes() / "stray.md", "---\nid: stray\n");  // a file directly under notes
    put(tmp.path() / "v/topics/T/topic.md", "---\nid: topic\ncountry_targets: [de]\n---\n");
    EXPECT_EQ(ids(""), (Ids{"new", "old", "undated"}));
}

// The expected order is built by walking the same folders with entries_of, so with equal dates the
// test holds for any listing order, as long as the sort is stable.
TEST_F(Search, EqualDatesKeepWalkOrder) {
    for (std::string slug : {"a1", "b2", "c3"})
        for (std::string n : {"1", "2", "3"}) note(slug, slug + "-" + n, "2025-01-01", "t", "");
    note("a1", "later", "2025-01-02", "t", "");
    Ids expected = {"later"};
    auto folders = entries_of(notes());
    for (auto& folder : folders) {
        auto files = entries_of(folder);
        for (auto& file : files) {
            std::string id = file.stem().string();
            if (id != "later") expected.push_back(id);
        }
    }
    EXPECT_EQ(ids(""), expected);
}

TEST_F(Search, MissingNotesFolderAndFailures) {
    stdfs::remove_all(notes());
    // With no notes folder, the search returns an empty list rather than an error.
    EXPECT_EQ(ids("x"), Ids{});
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::string error;
    };
    const Case cases[] = {
        {"a folder named .md", [&] { stdfs::create_directories(notes() / "de/dir.md"); },
         "Failed to read note: Is a directory (os error 21)"},
        {"not UTF-8", [&] { put(notes() / "de/bad.md", "---\n\xc3"); },
         "Failed to read note: stream did not contain valid UTF-8"},
        {"notes is a file", [&] { stdfs::remove_all(notes()); put(notes(), "x"); },
         "Failed to read notes directory: Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        // Each case starts from one valid note, so the error comes only from the entry that case
        // prepares, and a single bad entry fails the whole search.
        stdfs::remove_all(notes());
        note("de", "ok", "2025-01-01", "t", "");
        c.prepare();
        Reply r = d.call("search_notes", obj({{"query", q("")}}));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.value, c.error) << c.name;
    }
}

}  // namespace
