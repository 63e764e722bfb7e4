// A sync tool's conflict copy keeps the id of the note it copies. The
// commands that change or delete a note by its id must then refuse, rather
// than land on <id>.md when the user meant the copy (or the other way round).
#include <gtest/gtest.h>

#include "base/json.h"
#include "test_support.h"

namespace {

using namespace vault_test;

std::string country_note(const std::string& id, const std::string& title) {
    return "---\nid: " + id + "\ndate: 2026-12-16\ntitle: " + title + "\ntags: [\"a\"]\ntopic_id: \ncountry_targets: [de]\n---\n\n" +
           title + " text";
}

// What lies beside <id>.md, and whether the change by id is refused for it.
struct Neighbour {
    const char* what;
    const char* file;  // in the note's folder
    bool same_id;      // the header carries the note's id
    bool is_note;      // the file begins with "---"
    bool refused;
};

const Neighbour kNeighbours[] = {
    {"a sync tool's conflict copy", "{id}.sync-conflict-20261216-120000.md", true, true, true},
    {"a copy under any other note name", "copy of it.md", true, true, true},
    {"a copy whose name ends in .MD (no note file)", "{id}.conflict.MD", true, true, false},
    {"a copy under a text name", "{id}.md.txt", true, true, false},
    {"a file that is no note but names the id", "{id} (1).md", true, false, false},
    {"another note", "other.md", false, true, false},
};

void PrintTo(const Neighbour& n, std::ostream* os) { *os << n.what; }

std::string name_for(const char* pattern, const std::string& id) {
    std::string out = pattern;
    if (auto at = out.find("{id}"); at != std::string::npos) out.replace(at, 4, id);
    return out;
}

class ConflictCopies : public ::testing::TestWithParam<Neighbour> {
protected:
    ConflictCopies() : d(tmp.path()) {
        EXPECT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
        EXPECT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    }
    stdfs::path vault() const { return tmp.path() / "v"; }
    std::string id_of(const Reply& r) {
        EXPECT_TRUE(r.ok) << r;
        auto v = vd::json::parse(r.value);
        return v.ok() ? v->find("id")->as_string() : "";
    }
    // Puts the neighbour beside the note `id` in `folder`.
    void place(const stdfs::path& folder, const std::string& id) {
        const Neighbour& n = GetParam();
        std::string text = country_note(n.same_id ? id : "01JOTHERNOTE0000000000000", "Copy");
        if (!n.is_note) text = "#" + text;
        put(folder / name_for(n.file, id), text);
    }

    // Refused: nothing moved, neither the note, its copy nor vault.json's
    // count and tags. Else the command did its work on <id>.md alone.
    void expect_outcome(const Reply& r, const std::string& id, const std::map<std::string, std::string>& before,
                        const stdfs::path& folder, bool updated) {
        if (GetParam().refused) {
            ASSERT_FALSE(r.ok);
            EXPECT_EQ(r.value, "Note " + id + " is stored in more than one file");
            EXPECT_EQ(tree(vault()), before);
        } else {
            EXPECT_TRUE(r.ok) << r;
            EXPECT_EQ(stdfs::exists(folder / (id + ".md")), updated);
            EXPECT_TRUE(stdfs::exists(folder / name_for(GetParam().file, id)));
        }
    }

    TempDir tmp;
    Driver d;
};

TEST_P(ConflictCopies, CountryNoteCommands) {
    struct Case {
        const char* cmd;
        std::string args;
    };
    for (bool update : {true, false}) {
        SCOPED_TRACE(update ? "update_note" : "delete_note");
        std::string id = id_of(d.call("add_note", obj({{"countrySlug", q("de")}, {"title", q("Original")},
                                                       {"content", q("x")}, {"tags", list({"a"})}})));
        place(vault() / "notes" / "de", id);
        auto before = tree(vault());
        Reply r = update ? d.call("update_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}, {"title", q("Edited")},
                                                      {"content", q("y")}, {"tags", list({"b"})}}))
                         : d.call("delete_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}}));
        expect_outcome(r, id, before, vault() / "notes" / "de", update);
    }
}

TEST_P(ConflictCopies, TopicNoteCommands) {
    Reply topic = d.call("create_topic", obj({{"title", q("Energy")}, {"summary", "null"}, {"countrySlugs", list({"de"})}}));
    std::string topic_id = id_of(topic);
    for (bool update : {true, false}) {
        SCOPED_TRACE(update ? "update_topic_note" : "delete_topic_note");
        std::string id = id_of(d.call("add_topic_note", obj({{"topicId", q(topic_id)}, {"title", q("Original")},
                                                             {"content", q("x")}, {"tags", list({})},
                                                             {"countryTargets", list({"de"})}})));
        place(vault() / "topics" / topic_id, id);
        auto before = tree(vault());
        Reply r = update ? d.call("update_topic_note", obj({{"topicId", q(topic_id)}, {"noteId", q(id)},
                                                            {"title", q("Edited")}, {"content", q("y")},
                                                            {"tags", list({})}, {"countryTargets", list({"de"})}}))
                         : d.call("delete_topic_note", obj({{"topicId", q(topic_id)}, {"noteId", q(id)}}));
        expect_outcome(r, id, before, vault() / "topics" / topic_id, update);
    }
}

INSTANTIATE_TEST_SUITE_P(Neighbours, ConflictCopies, ::testing::ValuesIn(kNeighbours),
                         [](const auto& info) { return "n" + std::to_string(info.index); });

// Without <id>.md the commands answer as before, copy or not: the copy is
// never taken for the note.
TEST(ConflictCopiesAlone, ACopyWithoutTheFileIsNotTheNote) {
    TempDir tmp;
    Driver d(tmp.path());
    ASSERT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
    ASSERT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    const std::string id = "01JABCDEFGHJKMNPQRSTVWXYZ0";
    put(tmp.path() / "v" / "notes" / "de" / (id + ".sync-conflict-20261216-120000.md"), country_note(id, "Copy"));
    put(tmp.path() / "v" / "topics" / "T" / (id + ".sync-conflict-20261216-120000.md"), country_note(id, "Copy"));
    auto before = tree(tmp.path() / "v");
    Reply u = d.call("update_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}, {"title", q("t")},
                                         {"content", q("c")}, {"tags", list({})}}));
    EXPECT_EQ(u.value, "Note " + id + " not found");
    EXPECT_EQ(d.call("delete_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}})).value, "Note " + id + " not found");
    Reply tu = d.call("update_topic_note", obj({{"topicId", q("T")}, {"noteId", q(id)}, {"title", q("t")}, {"content", q("c")},
                                                {"tags", list({})}, {"countryTargets", list({})}}));
    EXPECT_EQ(tu.value, "Note " + id + " not found");
    EXPECT_TRUE(d.call("delete_topic_note", obj({{"topicId", q("T")}, {"noteId", q(id)}})).ok);
    EXPECT_EQ(tree(tmp.path() / "v"), before);
}

// What lies in the folder beside the note's own file (as copy.md), and
// whether that is a second file.
enum class Copy { None, OtherText, SameBytes };
struct Beside {
    const char* what;
    Copy copy;
    bool refused;
};

const Beside kBeside[] = {
    {"nothing else", Copy::None, false},
    {"and a real copy", Copy::OtherText, true},
    {"and a copy of the same bytes", Copy::SameBytes, true},
};

// Puts the note `id` into `dir` as `name`, with its neighbour.
void put_note_and_copy(const stdfs::path& dir, const std::string& name, const std::string& id, Copy copy) {
    stdfs::remove_all(dir);
    const std::string text = country_note(id, "Original");
    put(dir / name, text);
    if (copy != Copy::None) put(dir / "copy.md", copy == Copy::SameBytes ? text : country_note(id, "Copy"));
}

// The note's own file reached by another road is no second file, in every
// command that changes a note by its id; a real copy beside it still is.
class OwnFileElsewhere : public ::testing::Test {
protected:
    OwnFileElsewhere() : d(tmp.path()) {
        EXPECT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
        EXPECT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    }
    stdfs::path vault() const { return tmp.path() / "v"; }

    // The four commands on note `id` of folder `country` (notes/de) or of topic T.
    Reply change(bool country, bool update, const std::string& id) {
        if (country)
            return update ? d.call("update_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}, {"title", q("Edited")},
                                                       {"content", q("y")}, {"tags", list({})}}))
                          : d.call("delete_note", obj({{"countrySlug", q("de")}, {"noteId", q(id)}}));
        return update ? d.call("update_topic_note", obj({{"topicId", q("T")}, {"noteId", q(id)}, {"title", q("Edited")},
                                                         {"content", q("y")}, {"tags", list({})},
                                                         {"countryTargets", list({"de"})}}))
                      : d.call("delete_topic_note", obj({{"topicId", q("T")}, {"noteId", q(id)}}));
    }
    stdfs::path folder(bool country) const { return country ? vault() / "notes" / "de" : vault() / "topics" / "T"; }
    // Every command, with every neighbour of kBeside.
    template <class F>
    void each_case(F&& f) {
        for (bool country : {true, false})
            for (bool update : {true, false})
                for (const Beside& b : kBeside) {
                    SCOPED_TRACE(std::string(country ? "country" : "topic") + (update ? " update" : " delete") + ", " + b.what);
                    f(country, update, b);
                }
    }

    // The note files of a folder (links and all), by name.
    std::map<std::string, std::string> notes_in(const stdfs::path& dir) const {
        std::map<std::string, std::string> out;
        for (auto& e : stdfs::directory_iterator(dir))
            if (e.path().extension() == ".md")
                out[e.path().filename().string()] = e.is_symlink() ? "-> " + stdfs::read_symlink(e.path()).string() : slurp(e.path());
        return out;
    }

    TempDir tmp;
    Driver d;
};

// A link alias.md to the note in its own folder.
TEST_F(OwnFileElsewhere, ALinkBesideTheNote) {
    const std::string id = "01JABCDEFGHJKMNPQRSTVWXYZ0";
    each_case([&](bool country, bool update, const Beside& b) {
        stdfs::path dir = folder(country);
        put_note_and_copy(dir, id + ".md", id, b.copy);
        stdfs::create_symlink(id + ".md", dir / "alias.md");
        auto before = notes_in(dir);
        Reply r = change(country, update, id);
        if (b.refused) {
            EXPECT_EQ(r.value, "Note " + id + " is stored in more than one file");
            EXPECT_EQ(notes_in(dir), before);
            return;
        }
        ASSERT_TRUE(r.ok) << r;
        EXPECT_TRUE(stdfs::is_symlink(dir / "alias.md"));
        EXPECT_EQ(stdfs::exists(dir / (id + ".md")), update);
        if (update) {
            EXPECT_NE(slurp(dir / "alias.md").find("title: Edited"), std::string::npos);
        }
    });
}

// A note stored as berlin.md whose header's id is Berlin. Where the file
// system looks names up without regard to case (exFAT, as on a memory
// stick), Berlin.md opens that file: it is the note itself. Elsewhere the
// note is not found, and this test has nothing to check.
TEST_F(OwnFileElsewhere, TheNoteUnderAnotherSpellingOfItsId) {
    put(tmp.path() / "probe" / "berlin.md", "x");
    if (!stdfs::exists(tmp.path() / "probe" / "Berlin.md")) GTEST_SKIP() << "this file system tells names apart by case";
    each_case([&](bool country, bool update, const Beside& b) {
        stdfs::path dir = folder(country);
        put_note_and_copy(dir, "berlin.md", "Berlin", b.copy);
        auto before = notes_in(dir);
        Reply r = change(country, update, "Berlin");
        if (b.refused) {
            EXPECT_EQ(r.value, "Note Berlin is stored in more than one file");
            EXPECT_EQ(notes_in(dir), before);
            return;
        }
        ASSERT_TRUE(r.ok) << r;
        auto after = notes_in(dir);
        if (!update) {
            EXPECT_TRUE(after.empty());
            return;
        }
        ASSERT_EQ(after.size(), 1u);  // under either spelling
        EXPECT_NE(after.begin()->second.find("title: Edited"), std::string::npos);
    });
}

}  // namespace
