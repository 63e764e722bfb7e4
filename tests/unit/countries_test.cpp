// The embedded country table and its two commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "commands/metadata/countries.h"
#include "commands/metadata/countries_text.h"

namespace {

using namespace vd;

// Slug and name of every row, in table order.
const char* kRows =
    "af Afghanistan, al Albania, dz Algeria, ad Andorra, ao Angola, aq Antarctica, "
    "ag Antigua and Barbuda, ar Argentina, am Armenia, au Australia, at Austria, az Azerbaijan, "
    "bs Bahamas, bh Bahrain, bd Bangladesh, bb Barbados, by Belarus, be Belgium, bz Belize, "
    "bj Benin, bt Bhutan, bo Bolivia, ba Bosnia and Herzegovina, bw Botswana, br Brazil, bn Brunei, "
    "bg Bulgaria, bf Burkina Faso, bi Burundi, kh Cambodia, cm Cameroon, ca Canada, "
    "cf Central African Republic, td Chad, cl Chile, cn China, co Colombia, cg Congo, cr Costa Rica, "
    "hr Croatia, cu Cuba, cy Cyprus, cz Czechia, dk Denmark, dj Djibouti, dm Dominica, "
    "do Dominican Republic, cd DR Congo, ec Ecuador, eg Egypt, sv El Salvador, gq Equatorial Guinea, "
    "er Eritrea, ee Estonia, sz Eswatini, et Ethiopia, fk Falkland Islands, fj Fiji, fi Finland, "
    "tf French Southern and Antarctic Lands, ga Gabon, gm Gambia, ge Georgia, de Germany, gh Ghana, "
    "gr Greece, gl Greenland, gd Grenada, gt Guatemala, gn Guinea, gw Guinea-Bissau, gy Guyana, "
    "ht Haiti, hn Honduras, hu Hungary, is Iceland, in India, id Indonesia, ir Iran, iq Iraq, "
    "ie Ireland, il Israel, it Italy, ci Ivory Coast, jm Jamaica, jp Japan, jo Jordan, "
    "kz Kazakhstan, ke Kenya, kw Kuwait, kg Kyrgyzstan, la Laos, lv Latvia, lb Lebanon, ls Lesotho, "
    "lr Liberia, ly Libya, li Liechtenstein, lt Lithuania, lu Luxembourg, mg Madagascar, mw Malawi, "
    "my Malaysia, mv Maldives, ml Mali, mt Malta, mr Mauritania, mu Mauritius, mx Mexico, "
    "md Moldova, mc Monaco, mn Mongolia, me Montenegro, ma Morocco, mz Mozambique, mm Myanmar, "
    "na Namibia, np Nepal, nl Netherlands, nc New Caledonia, nz New Zealand, ni Nicaragua, ne Niger, "
    "ng Nigeria, kp North Korea, mk North Macedonia, om Oman, pk Pakistan, ps Palestine, pa Panama, "
    "pg Papua New Guinea, py Paraguay, pe Peru, ph Philippines, pl Poland, pt Portugal, "
    "pr Puerto Rico, qa Qatar, ro Romania, ru Russia, rw Rwanda, kn Saint Kitts and Nevis, "
    "lc Saint Lucia, vc Saint Vincent and the Grenadines, sm San Marino, sa Saudi Arabia, "
    "sn Senegal, rs Serbia, sc Seychelles, sl Sierra Leone, sg Singapore, sk Slovakia, si Slovenia, "
    "sb Solomon Islands, so Somalia, za South Africa, kr South Korea, ss South Sudan, es Spain, "
    "lk Sri Lanka, sd Sudan, sr Suriname, se Sweden, ch Switzerland, sy Syria, tj Tajikistan, "
    "tz Tanzania, th Thailand, tl Timor-Leste, tg Togo, tt Trinidad and Tobago, tn Tunisia, "
    "tr Türkiye, tm Turkmenistan, ug Uganda, ua Ukraine, ae United Arab Emirates, gb United Kingdom, "
    "us United States, uy Uruguay, uz Uzbekistan, vu Vanuatu, va Vatican City, ve Venezuela, "
    "vn Vietnam, eh Western Sahara, ye Yemen, zm Zambia, zw Zimbabwe";

// Region, subregion and the slugs of its rows in table order.
struct Group { const char* region; const char* subregion; const char* slugs; };
// Each group lists the slugs of every row whose subregion matches, in table order.
// RegionsAndSubregions checks that the 23 groups together account for all 189 rows, so a row with
// a new or misspelled subregion shows up as a shortfall.
const Group kGroups[] = {
    {"Africa", "Eastern Africa", "bi dj er et ke mg mw mu mz rw sc so tz ug zm zw"},
    {"Africa", "Middle Africa", "ao cm cf td cg cd gq ga ss"},
    {"Africa", "Northern Africa", "dz eg ly ma sd tn eh"},
    {"Africa", "Southern Africa", "bw sz ls na za"},
    {"Africa", "Western Africa", "bj bf gm gh gn gw ci lr ml mr ne ng sn sl tg"},
    {"Americas", "Caribbean", "ag bs bb cu dm do gd ht jm pr kn lc vc tt"},
    {"Americas", "Central America", "bz cr sv gt hn ni pa"},
    {"Americas", "North America", "ca gl mx us"},
    {"Americas", "South America", "ar bo br cl co ec fk gy py pe sr uy ve"},
    {"Antarctic", "Antarctic", "aq tf"},
    {"Asia", "Central Asia", "kz kg tj tm uz"},
    {"Asia", "Eastern Asia", "cn jp mn kp kr"},
    {"Asia", "South-Eastern Asia", "bn kh id la my mm ph sg th tl vn"},
    {"Asia", "Southern Asia", "af bd bt in ir mv np pk lk"},
    {"Asia", "Western Asia", "am az bh ge iq il jo kw lb om ps qa sa sy tr ae ye"},
    {"Europe", "Central Europe", "at cz hu pl sk si"},
    {"Europe", "Eastern Europe", "by md ru ua"},
    {"Europe", "Northern Europe", "dk ee fi is ie lv lt se gb"},
    {"Europe", "Southeast Europe", "al ba bg hr me mk ro rs"},
    {"Europe", "Southern Europe", "ad cy gr it mt pt sm es va"},
    {"Europe", "Western Europe", "be de li lu mc nl ch"},
    {"Oceania", "Australia and New Zealand", "au nz"},
    {"Oceania", "Melanesia", "fj nc pg sb vu"},
};

// Splits at every occurrence of sep and always keeps the last piece. An empty string gives one
// empty part, and a trailing sep gives a trailing empty part. For example, "a, b" with ", " gives
// {"a", "b"}.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // After each match, start moves past the whole separator, so the next search begins after it
    // and a multi-byte sep such as ", " is never cut in half.
    for (std::size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + sep.size())
        parts.push_back(s.substr(start, at - start));
    parts.push_back(s.substr(start));
    return parts;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each multi-byte character
// counts once. For plain ASCII the count equals the byte length, which is how CodesAndUniqueness
// spots names beyond ASCII and how SummaryRule measures summaries in characters.
std::size_t code_points(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

const std::vector<CountryMetadata>& table() { return load_embedded_countries(); }

// Checks the raw embedded text before any parsing: its exact byte size, its opening bytes, that it
// ends in "]" after a CRLF, and that every line ends in CRLF.
TEST(CountryTable, EmbeddedText) {
    std::string_view text = embedded_countries_json();
    EXPECT_EQ(text.size(), 45528u);
    // The first 30 bytes pin the layout: CRLF line ends and a two-space indent per nesting level.
    EXPECT_EQ(text.substr(0, 30), "[\r\n  {\r\n    \"slug\": \"af\",\r\n   ");
    EXPECT_EQ(text.back(), ']');
    EXPECT_EQ(text.substr(text.size() - 8), "\r\n  }\r\n]");
    std::size_t lines = 0;
    // Every LF must follow a CR and every CR must precede an LF, so `lines` ends up counting CRLF
    // pairs exactly.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lines;
            // The i > 0 test keeps text[i - 1] in range when the text starts with an LF.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
        } else if (text[i] == '\r') {
            // The i + 1 < size test keeps the read in range when the text ends in a CR.
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
    // "[", "]" and nine lines per object.
    EXPECT_EQ(lines + 1, 2 + 189u * 9);
}

// Compares each parsed row's "slug name" with kRows in order, then spot-checks the ends and a few
// positions.
TEST(CountryTable, RowsInTableOrder) {
    // No name in kRows holds a comma, so splitting on ", " yields exactly one entry per row.
    auto expected = split(kRows, ", ");
    ASSERT_EQ(expected.size(), 189u);
    ASSERT_EQ(table().size(), 189u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CountryMetadata& row = table()[i];
        EXPECT_EQ(row.slug + " " + row.name, expected[i]) << "row " << i;
    }
    // Gives the row's position, or the table size when the slug is absent.
    auto index_of = [](const std::string& slug) {
        auto it = std::find_if(table().begin(), table().end(), [&](const auto& r) { return r.slug == slug; });
        return it - table().begin();
    };
    EXPECT_EQ(table().front().slug, "af");
    EXPECT_EQ(table().back().slug, "zw");
    // These pin neighbours whose order differs from slug order: cd comes directly after do, and tr
    // directly before tm.
    EXPECT_EQ(index_of("cd"), index_of("do") + 1);
    EXPECT_EQ(index_of("tr"), index_of("tm") - 1);
    // This is the one name beyond ASCII, the same spelling as in kRows with its UTF-8 bytes
    // escaped.
    EXPECT_EQ(table()[index_of("tr")].name, "T\xC3\xBCrkiye");
}

// For every row, the slug must be two lowercase ASCII letters, iso2 must be the slug uppercased,
// iso3 must equal iso2, and slugs and names must be unique.
TEST(CountryTable, CodesAndUniqueness) {
    std::set<std::string> slugs, names;
    int beyond_ascii = 0;
    for (const auto& row : table()) {
        std::string upper = row.slug;
        // Passing the char through unsigned char keeps std::toupper defined for bytes above 127.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(row.slug.size(), 2u) << row.slug;
        EXPECT_TRUE(std::all_of(row.slug.begin(), row.slug.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
        EXPECT_EQ(row.iso2, upper) << row.slug;
        // iso3 is pinned equal to iso2, so for de both hold "DE".
        EXPECT_EQ(row.iso3, row.iso2) << row.slug;
        EXPECT_TRUE(slugs.insert(row.slug).second) << row.slug;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // A name counts as beyond ASCII when it holds a continuation byte, which makes its
        // character count smaller than its byte count.
        if (code_points(row.name) != row.name.size()) ++beyond_ascii;
    }
    EXPECT_EQ(beyond_ascii, 1);
    // These slugs are not in the table, so the lookup must give null rather than a near match.
    for (const char* absent : {"fr", "no", "tw"}) EXPECT_EQ(find_country(absent), nullptr) << absent;
}

// Row counts per region must be 52 + 38 + 2 + 47 + 43 + 7 = 189, the whole table.
TEST(CountryTable, RegionsAndSubregions) {
    std::map<std::string, int> per_region;
    for (const auto& row : table()) ++per_region[row.region];
    EXPECT_EQ(per_region, (std::map<std::string, int>{{"Africa", 52}, {"Americas", 38}, {"Antarctic", 2},
                                                       {"Asia", 47}, {"Europe", 43}, {"Oceania", 7}}));
    std::set<std::string> subregions;
    std::size_t covered = 0;
    for (const Group& g : kGroups) {
        subregions.insert(g.subregion);
        std::vector<std::string> in_table;
        // For each group, collects the slugs of rows with that subregion, in table order, and
        // checks each such row's region against the group's.
        for (const auto& row : table())
            if (row.subregion == g.subregion) {
                EXPECT_EQ(row.region, g.region) << row.slug;
                in_table.push_back(row.slug);
            }
        EXPECT_EQ(in_table, split(g.slugs, " ")) << g.subregion;
        covered += in_table.size();
    }
    // The 23 subregions are distinct, so no row is counted twice, and a total of 189 means every
    // row falls into a listed subregion.
    EXPECT_EQ(subregions.size(), 23u);
    EXPECT_EQ(covered, 189u);
}

// Every summary is 13 to 83 characters long and ends in ".". aq and tf have fixed texts. Every
// other summary begins with the subregion (when it differs from the region), then "UN member"
// unless the slug is in not_un, then "in <region>; capital ", and ends with "capital X; ABC
// currency.".
TEST(CountryTable, SummaryRule) {
    const std::set<std::string> not_un = {"fk", "gl", "nc", "ps", "pr", "eh"};
    for (const auto& row : table()) {
        SCOPED_TRACE(row.slug + ": " + row.summary);
        std::size_t length = code_points(row.summary);
        EXPECT_GE(length, 13u);
        EXPECT_LE(length, 83u);
        // This assertion comes before back() is read, so an empty summary stops the test instead
        // of reading past the end.
        ASSERT_FALSE(row.summary.empty());
        EXPECT_EQ(row.summary.back(), '.');
        if (row.slug == "aq") {
            EXPECT_EQ(row.summary, "in Antarctic.");
            continue;
        }
        if (row.slug == "tf") {
            EXPECT_EQ(row.summary, "in Antarctic; capital Port-aux-Fran\xC3\xA7" "ais; EUR currency.");
            continue;
        }
        std::string start;
        // When the subregion equals the region, the summary leaves it out and starts at the next
        // part.
        if (row.subregion != row.region) start += row.subregion + "; ";
        if (!not_un.count(row.slug)) start += "UN member; ";
        start += "in " + row.region + "; capital ";
        EXPECT_EQ(row.summary.substr(0, start.size()), start);
        // The static regex is built once and reused for every row.
        static const std::regex tail(R"(capital [^;]+; [A-Z]{3} currency\.$)");
        EXPECT_TRUE(std::regex_search(row.summary, tail));
        // The count of "; " parts follows the prefix rule. af has 3 + 1 + 1 = 5 parts, and nc,
        // which is in not_un, has 3 + 1 + 0 = 4.
        EXPECT_EQ(split(row.summary, "; ").size(), 3 + (row.subregion != row.region) + !not_un.count(row.slug));
    }
    EXPECT_EQ(find_country("af")->summary, "Southern Asia; UN member; in Asia; capital Kabul; AFN currency.");
    EXPECT_EQ(find_country("nc")->summary, "Melanesia; in Oceania; capital Noum\xC3\xA9" "a; XPF currency.");
}

// Lookup matches the slug exactly. Case, surrounding spaces, a different length, an empty slug or
// an absent code all miss.
TEST(CountryTable, Lookup) {
    const CountryMetadata* de = find_country("de");
    ASSERT_NE(de, nullptr);
    EXPECT_EQ(de->name, "Germany");
    for (const char* miss : {"DE", " de", "de ", "", "d", "deu", "fr", "no"}) EXPECT_EQ(find_country(miss), nullptr) << miss;
    // This view is three bytes long with a trailing NUL, so a length-aware comparison must not
    // treat it as "de".
    EXPECT_EQ(find_country(std::string_view("de\0", 3)), nullptr);

    auto ok = get_country_metadata("it");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->name, "Italy");
    // The error echoes the slug as given, so " de" gives "Country  de not found" with two spaces.
    for (const std::string slug : {"DE", " de", "", "fr", "no"}) {
        auto r = get_country_metadata(slug);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Country " + slug + " not found");
    }
    // The full list must hold all 189 rows.
    auto all = get_all_countries_metadata();
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->size(), 189u);
    // Answers are copies: changing one leaves the table as it was.
    (*all)[0].name = "Changed";
    EXPECT_EQ(table()[0].name, "Afghanistan");
}

}  // namespace
