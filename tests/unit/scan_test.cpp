// The scan layer: the fast matcher against ICU, the vectorised UTF-8 check
// against the one-character-at-a-time one, the thread pool, and every
// scanning command on a vault of awkward files: the same replies and the
// same first failure at one thread and at several, and search against the
// straightforward path.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "commands/topics/topic_notes.h"
#include "commands/vault/activity.h"
#include "commands/vault/country_notes.h"
#include "commands/vault/search.h"
#include "scan/matcher.h"
#include "scan/pool.h"
#include "test_support.h"
#include "vault/note_file.h"

namespace {

using namespace vault_test;
using vd::scan::Matcher;

std::string u8(char32_t cp) {
    std::string s;
    vd::utf8::append(s, cp);
    return s;
}

// The exact meaning of containment: ICU's lower case of the text holds ICU's
// lower case of the query.
bool reference_contains(const std::string& text, const std::string& query) {
    // An empty query lowers to an empty string, and find of an empty string returns 0, so the
    // reference counts an empty query as contained in every text, the empty text included.
    return vd::text::to_lower_icu(text).find(vd::text::to_lower_icu(query)) != std::string::npos;
}

TEST(ScanMatcher, OnlyTwoCharactersOutsideAsciiLowerToAscii) {
    // The ASCII matcher relies on this: should a new ICU add a character,
    // this fails before search could miss a note.
    std::set<char32_t> found;
    // Walks every code point above ASCII. Surrogates are skipped at the next line because they are
    // not scalar values and have no UTF-8 form.
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string lower = vd::text::to_lower_icu(u8(cp));
        // A character counts when any byte of its ICU lower case is below 0x80. Bytes of a
        // multi-byte UTF-8 sequence are never below 0x80, so this is true only when the result
        // holds an ASCII character.
        if (std::any_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            found.insert(cp);
    }
    // Any character that joins U+0130 (İ) or U+212A (Kelvin sign), or any that drops out, changes
    // the set and fails the comparison.
    EXPECT_EQ(found, (std::set<char32_t>{0x130, 0x212A}));
}

// Random texts and queries are built from these pieces. They include the ASCII letters those two
// characters lower to, the combining dot, all three sigma forms, sharp s and its capital, a
// titlecase digraph, a ligature, precomposed and decomposed accents, words in several cases, and
// both line endings.
const std::vector<std::string> kPieces = {
    "a", "k", "K", "i", "I", "s", "S", "x", " ", ".", "\n", "\r\n", "\u212A", "\u0130", "\u0307", "Σ", "σ", "ς",
    "ß", "ẞ", "SS", "ǅ", "ǆ", "Ǆ", "ﬀ", "ff", "é", "e\u0301", "\u0301", "Україна", "україна", "УКРАЇНА", "日本", "İstanbul",
    "ΟΔΟΣ", "οδος", "Kelvin", "kelvin", "\u212Aelvin", "1"};

TEST(ScanMatcher, AgreesWithLowerCaseAndFind) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Visit to Berlin", "BERLIN"},   {"STRASSE", "straße"},       {"Straße", "STRASSE"},
        {"\u212Aelvin", "kelvin"},       {"x\u212A", "xk"},            {"İstanbul", "i"},
        {"İstanbul", "i\u0307s"},        {"İ", "i\u0307"},             {"ΟΔΟΣ", "οδος"},
        {"ΟΔΟΣ ΣΑ", "ς σ"},              {"ǅ", "ǆ"},                   {"ﬀ", "ff"},
        {"e\u0301", "\u0301"},           {"Україна", "україна"},       {"УКРАЇНА", "їна"},
        {"", ""},                        {"abc", ""},                  {"", "a"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "AAAB"},                {"The quick fox", "quick fix"},
        // Matches through U+0130 or U+212A that reach far from it.
        {"ABCDEFGHIJİ", "abcdefghiji"},  {"\u212A\u212A\u212A\u212Ax", "kkkkx"}, {"x\u212A\u212A\u212A\u212A", "xkkkk"},
        {"\u212A\u212A\u212AİK", "kkki"}, {"İİİ", "ii"},              {"е\u212A", "k"},
        {"\u212A\u212A\u212A\u212A\u212Aİ", "kkkkki"},
    };
    for (const auto& [text, query] : cases) {
        // The matcher gets the query lowered by vd::text::to_lower, while the reference lowers it
        // with ICU. Any gap between the two lower cases therefore shows up as a mismatch here too.
        Matcher m = Matcher::containing(vd::text::to_lower(query));
        EXPECT_EQ(m.matches(text), reference_contains(text, query)) << text << " / " << query;
    }
    // The fixed seed makes the 20000 trials the same on every run, so a failing pair reproduces.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20000; ++trial) {
        auto make = [&](std::size_t max) {
            std::string s;
            // A string gets rng() % max pieces. That is 0 to 39 for a text and 0 to 3 for a query,
            // so empty texts and empty queries both occur.
            for (std::size_t n = rng() % max; n > 0; --n) s += kPieces[rng() % kPieces.size()];
            return s;
        };
        std::string text = make(40), query = make(4);
        Matcher m = Matcher::containing(vd::text::to_lower(query));
        // ASSERT stops at the first disagreement, so a single wrong mapping reports one pair
        // instead of thousands.
        ASSERT_EQ(m.matches(text), reference_contains(text, query)) << text << " / " << query;
    }
}

// Only the presence of the listed forms is checked. A list holding more forms than these still
// passes.
TEST(ScanMatcher, PreimagesHoldEveryCharacterThatLowersToTheOne) {
    auto has = [](const std::vector<std::string>& forms, const std::string& f) {
        return std::find(forms.begin(), forms.end(), f) != forms.end();
    };
    auto k = vd::scan::lower_case_preimages(U'k');
    EXPECT_TRUE(has(k, "k") && has(k, "K") && has(k, "\u212A"));
    auto final_sigma = vd::scan::lower_case_preimages(U'ς');
    EXPECT_TRUE(has(final_sigma, "ς") && has(final_sigma, "Σ"));
    auto dot = vd::scan::lower_case_preimages(U'\u0307');
    EXPECT_TRUE(has(dot, "\u0307") && has(dot, "\u0130"));
}

TEST(ScanUtf8, VectorCheckAgreesWithScalar) {
    // Each entry is a malformed sequence on its own.
    const std::vector<std::string> bad = {"\x80", "\xC0\xAF", "\xC2", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                          "\xF0\x9F\x8E", "\xFF", "\xE2\x82", "\xC3\xA9\xA9"};
    const std::vector<std::string> good = {"a", "é", "€", "\xF0\x9F\x8E\x89", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "Σ"};
    // Every fault at every place in and around the first two blocks.
    for (std::size_t at = 0; at < 72; ++at)
        for (const auto& b : bad) {
            // Each fault is put after `at` bytes of 'x', for at = 0 to 71, and followed by 0 to 6
            // 'y' bytes. This moves it across every offset in and around the first two blocks.
            std::string s = std::string(at, 'x') + b + std::string(at % 7, 'y');
            EXPECT_FALSE(vd::utf8::valid(s)) << at;
            // The same fault with nothing after it, so a sequence cut short by the end of the
            // input is covered at every offset.
            std::string t = std::string(at, 'x') + b;
            EXPECT_FALSE(vd::utf8::valid(t)) << at;
        }
    std::mt19937 rng(11);
    for (int trial = 0; trial < 50000; ++trial) {
        std::string s;
        for (std::size_t n = rng() % 40; n > 0; --n) {
            // About 60% good characters, 30% runs of 0 to 19 'a' bytes, and 10% one random byte.
            // The random byte may or may not form a valid sequence with its neighbours; either way
            // the vector check must give the same answer as valid_scalar.
            unsigned pick = rng() % 10;
            if (pick < 6) s += good[rng() % good.size()];
            else if (pick < 9) s += std::string(rng() % 20, 'a');
            else s += static_cast<char>(rng() % 256);
        }
        ASSERT_EQ(vd::utf8::valid(s), vd::utf8::valid_scalar(s)) << trial;
    }
}

TEST(ScanPool, EveryIndexRunsOnceAtAnyThreadCount) {
    for (unsigned threads : {1u, 2u, 5u, 8u}) {
        // The thread count is global pool state, so it is set before each round of counts.
        vd::scan::set_threads(threads);
        for (std::size_t count : {0u, 1u, 7u, 1000u}) {
            // The counters are atomic because the body may run on several threads at once. A count
            // of 0 checks that parallel_for works with no indices at all.
            std::vector<std::atomic<int>> hits(count);
            vd::scan::parallel_for(count, [&](std::size_t i) { hits[i].fetch_add(1); });
            // Requiring exactly 1 catches both a skipped index and one that ran twice.
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << threads << " " << count;
        }
    }
    // Leaves the pool at four threads for the tests that follow.
    vd::scan::set_threads(4);
}

// ------------------------------------------------------------ awkward vault

std::string note_text(const std::string& id, const std::string& date, const std::string& title, const std::string& body,
                      const std::string& extra = "") {
    // For example, note_text("N0", "2025-01-10", "Straße", "b") gives front matter with id, date,
    // title and tags ["t", "N0"], then the closing fence, a blank line and "b". Any extra lines go
    // just before the closing fence.
    return "---\nid: " + id + "\ndate: " + date + "\ntitle: " + title + "\ntags: [\"t\", \"" + id + "\"]\n" + extra +
           "---\n\n" + body;
}

class ScanAwkward : public ::testing::Test {
protected:
    void SetUp() override {
        const auto v = dir.path();
        // vault.json lists only de, although note folders for five slugs are written below.
        put(v / "vault.json", R"({"version":"1.0","created":"c","countries":{"de":{"noteCount":2,"lastUpdated":null,"tags":[]}}})");
        // The topics file repeats the T1/de relation, and T2 has no color.
        put(v / "topics.json", R"({"version":"1.0","topics":[{"id":"T1","title":"One","color":"#fff","pinned":false,"created_at":"c","updated_at":"u"},{"id":"T2","title":"Two","pinned":false,"created_at":"c","updated_at":"u"}],"relations":[{"topic_id":"T1","country_slug":"de","note_count":0,"last_updated":null},{"topic_id":"T2","country_slug":"de","note_count":0,"last_updated":null},{"topic_id":"T1","country_slug":"de","note_count":0,"last_updated":null}]})");
        // Each title carries one of the case-folding cases the matcher tests cover.
        const std::vector<std::string> titles = {"\u212Aelvin scale", "İstanbul", "ΟΔΟΣ Σσς", "Straße", "ǅungla", "ﬀ ligature",
                                                 "e\u0301te\u0301", "Plain title", "Україна", "GOVERNMENT"};
        int n = 0;
        // The last slug is two raw bytes and not valid UTF-8. The straightforward path gives such
        // a folder an empty slug.
        for (const std::string slug : {"de", "fr", "it", "zz", "\xff\xfe"}) {
            // There are 45 notes per folder, so n runs from 0 to 224 across the five folders.
            for (int i = 0; i < 45; ++i, ++n) {
                std::string id = "N" + std::to_string(n);
                // The month is 1 to 9 from n % 9 and the day is 10 to 12 from n % 3; for example,
                // n = 10 gives "2025-02-11". Many notes share a date, so the order among equal
                // dates decides the replies.
                std::string date = "2025-0" + std::to_string(1 + n % 9) + "-1" + std::to_string(n % 3);
                // The body quotes the title three places ahead, so a query can hit a note through
                // its content alone.
                std::string body = "Body " + titles[(n + 3) % titles.size()] + " with words\nand lines " + std::to_string(n);
                // Every 11th note (n = 0, 11, 22, …) starts with 200 'a' bytes and then é. This
                // puts the first non-ASCII byte past the first 200 bytes.
                if (n % 11 == 0) body = std::string(200, 'a') + "é" + body;
                put(v / "notes" / slug / (id + ".md"), note_text(id, date, titles[n % titles.size()], body));
            }
        }
        // The next files are awkward cases the walker and parser must treat the same at every
        // thread count: CRLF front matter, a lone CR, a BOM before the fence, a fence never
        // closed, repeated keys, an uppercase extension, a non-note extension, a nested folder and
        // a file beside the country folders.
        put(v / "notes/de/crlf.md", "---\r\nid: CRLF\r\ndate: 2025-05-05\r\ntitle: Crlf \u212A\r\n---\r\n\r\nline one\r\nline two\r\n");
        put(v / "notes/de/cr.md", "---\nid: CR\ndate: 2025-05-05\ntitle: lone\rcr\n---\n\nbody\rwith cr");
        put(v / "notes/de/bom.md", "\xEF\xBB\xBF---\nid: BOM\ntitle: bom\n---\n\nnot a note");
        put(v / "notes/de/open.md", "---\nid: OPEN\ntitle: never closed\ndate: 2025-01-01\nbody-ish line");
        put(v / "notes/de/repeat.md", "---\nid: R1\nid: R2\ntitle: a\ntitle: Σ final\ntags: [x]\ntags: [y, z]\ndate: 2025-02-02\n---\n\nrepeat");
        // The straightforward path accepts only the exact suffix "md", so this file is not a
        // candidate there.
        put(v / "notes/de/UPPER.MD", note_text("UP", "2025-09-09", "upper", "skipped"));
        put(v / "notes/de/plain.txt", "not a candidate");
        put(v / "notes/de/assets/pic.md", "a folder's file, never read");
        put(v / "notes/readme.txt", "a file beside the country folders");
        // n carries on from 225, so the topic notes get ids M225 to M304.
        for (const std::string topic : {"T1", "T2"})
            for (int i = 0; i < 40; ++i, ++n) {
                std::string id = "M" + std::to_string(n);
                // The targets cycle through a list with a duplicate slug, an empty list, and a
                // list naming a slug with no notes folder.
                std::string targets = i % 3 == 0 ? "de, fr, de" : i % 3 == 1 ? "" : "it, xx";
                put(v / "topics" / topic / (id + ".md"),
                    "---\nid: " + id + "\ntitle: " + titles[n % titles.size()] + "\ndate: 2025-0" + std::to_string(1 + n % 9) +
                        "-11\ntags: [a]\ntopic_id: " + topic + "\ncountry_targets: [" + targets + "]\n---\n\nTopic body " +
                        titles[(n + 1) % titles.size()]);
            }
        // The vault is switched only after every file exists, so the state sees the complete
        // layout.
        switch_vault(state, v.string());
    }

    // Every scanning command's answer, in the reply form or as its failure.
    std::vector<std::string> replies() {
        std::vector<std::string> out;
        // A success becomes its reply form and a failure becomes "err " plus the message, so
        // answers of both kinds compare as plain strings.
        auto text = [](auto&& r) { return r.ok() ? vd::reply_form(r.value()) : "err " + r.error(); };
        for (const std::string q : {"", "kelvin", "K", "i\u0307", "İ", "σ", "ς", "οδος", "straße", "strasse", "ǆ", "ff",
                                    "\u0301", "україна", "government", "zz", "line one\nline", "nothing at all"})
            out.push_back(text(vd::search_notes(q, state)));
        // Limits from 0 up to one above the number of notes.
        for (std::uint64_t limit : {0u, 1u, 12u, 1000u}) out.push_back(text(vd::get_recent_activity(limit, state)));
        out.push_back(text(vd::get_all_countries_with_combined_counts(state)));
        // "none" has no folder, so it covers the missing-country answer.
        for (const std::string slug : {"de", "fr", "none"}) {
            out.push_back(text(vd::get_country_notes(slug, state)));
            out.push_back(text(vd::get_country_notes_with_topics(slug, state)));
        }
        out.push_back(text(vd::get_topic_notes("T1", state)));
        return out;
    }

    TempDir dir;
    vd::AppState state;
};

// Search as plainly as it can be written: readdir order, whole notes parsed,
// ICU lower case of title and content, a stable sort.
std::string straightforward_search(const stdfs::path& notes, const std::string& query) {
    struct Row {
        std::string slug;
        vd::Note note;
    };
    std::vector<Row> rows;
    // Returns entries in raw readdir order, unsorted, without "." and "..".
    auto listing = [](const stdfs::path& p) {
        std::vector<std::string> names;
        DIR* d = opendir(p.c_str());
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
        return names;
    };
    const std::string needle = vd::text::to_lower_icu(query);
    for (const std::string& folder : listing(notes)) {
        // Non-directories such as readme.txt are skipped.
        if (!stdfs::is_directory(notes / folder)) continue;
        // A folder name that is not valid UTF-8 gets an empty slug.
        std::string slug = vd::utf8::valid(folder) ? folder : "";
        for (const std::string& name : listing(notes / folder)) {
            std::size_t dot = name.rfind('.');
            // A name needs a dot that is not its first character, followed by exactly "md". So
            // ".md", "UPPER.MD" and "plain.txt" are skipped, and so is the "assets" folder, which
            // has no dot.
            if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "md") continue;
            std::string text = slurp(notes / folder / name);
            // Invalid UTF-8 in any candidate ends the whole search with this failure text.
            if (!vd::utf8::valid(text)) return "err Failed to read note: stream did not contain valid UTF-8";
            auto note = vd::parse_note(text);
            // Notes that parse_note rejects are left out without an error.
            if (!note) continue;
            if (vd::text::to_lower_icu(note->fields.title).find(needle) == std::string::npos &&
                vd::text::to_lower_icu(note->fields.content).find(needle) == std::string::npos)
                continue;
            rows.push_back({slug, *note});
        }
    }
    // Dates are compared as strings, newest first. The stable sort keeps readdir order among equal
    // dates, so the expected result depends on that order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.note.date > b.note.date; });
    vd::json::Writer w;
    w.begin_array();
    for (const Row& r : rows) {
        std::string snippet = vd::note_snippet(r.note.fields.content);
        std::vector<std::string_view> tags(r.note.fields.tags.begin(), r.note.fields.tags.end());
        vd::write_json(w, vd::SearchResult{r.slug, r.slug, r.note.id, r.note.fields.title, r.note.date, snippet, tags});
    }
    w.end_array();
    return std::move(w).text();
}

// The replies at one thread are the baseline; the runs at 3 and 8 threads must match it reply for
// reply.
TEST_F(ScanAwkward, SameRepliesAtOneThreadAndAtSeveral) {
    vd::scan::set_threads(1);
    std::vector<std::string> one = replies();
    for (unsigned threads : {3u, 8u}) {
        vd::scan::set_threads(threads);
        std::vector<std::string> many = replies();
        ASSERT_EQ(one.size(), many.size());
        for (std::size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i], many[i]) << "reply " << i << " at " << threads;
    }
    // rfind with position 0 returns 0 only for a prefix. So this requires every baseline reply to
    // be a success, which means the comparison above is between real answers.
    for (const std::string& r : one) EXPECT_NE(r.rfind("err ", 0), 0u) << r;
}

TEST_F(ScanAwkward, SearchAgreesWithTheStraightforwardPath) {
    for (unsigned threads : {1u, 4u}) {
        vd::scan::set_threads(threads);
        for (const std::string q : {"", "kelvin", "K", "i\u0307", "σ", "ς", "straße", "ǆ", "ff", "\u0301", "україна",
                                    "government", "line one\nline", "lone\rcr", "a"}) {
            auto r = vd::search_notes(q, state);
            ASSERT_TRUE(r.ok()) << r.error();
            // Only the text of the reply is compared.
            EXPECT_EQ(r->text, straightforward_search(dir.path() / "notes", q)) << q << " at " << threads;
        }
    }
}

TEST_F(ScanAwkward, TheFirstFailureIsTheSameAtEveryThreadCount) {
    // Bad notes in several folders: the one met first in walk order wins.
    put(dir.path() / "notes/fr/bad.md", "---\nid: B\n---\n\n\xC3(");
    put(dir.path() / "notes/it/bad.md", std::string("---\nid: B\n---\n\n\xED\xA0\x80"));
    // A directory whose name ends in ".md" is a candidate, and reading it fails with the directory
    // error.
    stdfs::create_directories(dir.path() / "notes/zz/folder.md");
    stdfs::create_directories(dir.path() / "topics/T2/folder.md");
    put(dir.path() / "topics/T1/bad.md", "---\nid: B\n---\n\n\xFF");
    vd::scan::set_threads(1);
    std::vector<std::string> one = replies();
    // The first of the bad folders in listing order decides.
    std::string expected;
    DIR* d = opendir((dir.path() / "notes").c_str());
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "fr" || name == "it") expected = "err Failed to read note: stream did not contain valid UTF-8";
        else if (name == "zz") expected = "err Failed to read note: Is a directory (os error 21)";
        // Stops at the first of the three folders that is met. de and the raw-byte folder hold no
        // failing file and leave expected empty.
        if (!expected.empty()) break;
    }
    closedir(d);
    // one[0] is the search with the empty query, the first reply.
    EXPECT_EQ(one[0], expected);
    for (unsigned threads : {2u, 8u}) {
        vd::scan::set_threads(threads);
        // Five runs per thread count give different schedules a chance to change which failure
        // wins.
        for (int run = 0; run < 5; ++run) EXPECT_EQ(replies(), one) << threads;
    }
}

}  // namespace
