/*
 * Builds a vault from one seeded Rng: parse_args turns the flag/value pairs into Options, and
 * generate_vault draws each note's country, id, date, title, tags, body and image bytes in a fixed
 * order, so the same seed and options repeat the same draws. Notes go to notes/<slug>/<id>.md
 * through the application's note templates, and the per-country counts, latest dates and tags go
 * to vault.json. The same Rng is then handed to write_topics, so a change in how many values any
 * step draws shifts every later note. Files are written by write_plain, which truncates and does
 * not flush to disk.
 */
#include "tools/vaultgen/vaultgen.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <map>
#include <span>

#include "base/clock.h"
#include "base/ulid.h"
#include "commands/metadata/countries.h"
#include "vault/note_file.h"
#include "models/records.h"

namespace vd::vaultgen {

namespace {

// n must be nonzero, since a modulo by zero is undefined.
std::size_t pick(Rng& rng, std::size_t n) { return static_cast<std::size_t>(rng() % n); }

template <std::size_t N>
std::string_view pick(Rng& rng, const std::array<std::string_view, N>& pool) {
    return pool[pick(rng, N)];
}

// Mostly English prose with names and phrases of other scripts mixed in, as
// notes on world affairs are: one word in twenty of the body (one in five of
// a title) comes from the second list, about 4% of the bytes outside ASCII.
constexpr std::array<std::string_view, 64> kWords = {
    "the", "government", "announced", "new", "measures", "against", "inflation", "while", "opposition",
    "parties", "called", "for", "elections", "in", "spring", "ministers", "met", "with", "delegates", "from",
    "neighbouring", "countries", "to", "discuss", "trade", "energy", "and", "migration", "the", "parliament",
    "voted", "on", "budget", "reform", "after", "weeks", "of", "debate", "analysts", "expect", "growth", "to",
    "slow", "next", "year", "protests", "continued", "in", "the", "capital", "a", "coalition", "agreement",
    "was", "signed", "on", "Monday", "regional", "leaders", "warned", "of", "drought", "farmers", "exports"};
constexpr std::array<std::string_view, 24> kForeign = {
    "Zürich", "São Paulo", "Kraków", "Ελλάδα", "Україна", "Москва", "日本", "北京", "서울", "Türkiye",
    "Besançon", "Ωμέγα", "ΟΔΟΣ", "société civile", "Reykjavík", "Ñuñoa", "Łódź", "القاهرة", "Δημοκρατία",
    "İstanbul", "Straße", "élections législatives", "coöperatie", "Ålesund"};
constexpr std::array<std::string_view, 12> kTags = {"politics", "economy", "élections", "energy", "migration",
                                                     "climate", "trade", "security", "media", "ταυτότητα",
                                                     "health", "diplomacy"};

// Only an ASCII lowercase first byte is raised by 32 ('a' 97 to 'A' 65); a word such as
// "élections" starts with a multi-byte letter and stays unchanged.
std::string capitalised(std::string_view w) {
    std::string s(w);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s;
}

// Builds 8 to 19 words. When rare is false, rare_at is set to n, which the loop never reaches;
// when rare is true, exactly one word is replaced by kRareWord.
std::string sentence(Rng& rng, bool rare) {
    std::size_t n = 8 + pick(rng, 12);
    std::size_t rare_at = rare ? pick(rng, n) : n;
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        std::string_view w = pick(rng, 20) == 0 ? pick(rng, kForeign) : pick(rng, kWords);
        if (i == rare_at) w = kRareWord;
        // A rare word drawn at position 0 is capitalised too, giving "Quokkafest".
        s += i == 0 ? capitalised(w) : std::string(w);
    }
    s += '.';
    return s;
}

}  // namespace

// Each flag consumes the next argument as its value, and a repeated flag overwrites the earlier
// one; "--seed" with nothing after it fails before any value is read.
Result<Options> parse_args(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return fail("missing value after " + a);
        const std::string& v = args[++i];
        auto number = [&]() -> Result<std::uint64_t> {
            // Only decimal digits pass, so "", "-5", "+5" and "1e3" are refused before std::stoull
            // sees them.
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
                return fail(a + " takes a number, not " + v);
            return std::stoull(v);
        };
        if (a == "--out") o.out = v;
        else if (a == "--seed") o.seed = TRY(number());
        else if (a == "--notes") o.country_notes = TRY(number());
        else if (a == "--topics") o.topics = TRY(number());
        else if (a == "--topic-notes") o.topic_notes = TRY(number());
        else return fail("unknown option " + a);
    }
    // Every other field keeps its default: seed 1, 1000 country notes and no topics.
    if (o.out.empty()) return fail("--out DIR is required");
    return o;
}

Result<void> write_plain(const fs::Path& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(path.string() + ": " + fs::system_message(errno));
    while (!data.empty()) {
        // write may accept fewer bytes than asked, so the loop drops what was written and retries
        // with the rest; EINTR retries without progress.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first because close can overwrite it.
            int err = errno;
            ::close(fd);
            return fail(path.string() + ": " + fs::system_message(err));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

// Consumes exactly ten draws and keeps the low byte of each, so any caller's later draws depend on
// this count.
std::string make_ulid(Rng& rng, std::uint64_t millis) {
    std::array<std::uint8_t, 10> random{};
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    return format_ulid(millis, random);
}

std::string make_title(Rng& rng) {
    // Two to six words, each taken from kForeign one time in five.
    std::size_t n = 2 + pick(rng, 5);
    std::string t;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) t += ' ';
        t += capitalised(pick(rng, 5) == 0 ? pick(rng, kForeign) : pick(rng, kWords));
    }
    return t;
}

std::string make_date(Rng& rng) {
    // 2020-01-01 plus up to six years.
    std::int64_t day = 18262 + static_cast<std::int64_t>(pick(rng, 6 * 365));
    // pick returns 0 to 2189 days, which falls a little short of six calendar years once leap days
    // are counted.
    return format_date(day * 86400);
}

std::vector<std::string> make_tags(Rng& rng) {
    std::vector<std::string> tags;
    // Zero to four tags, which may repeat; generate_vault keeps each tag only once per country in
    // the manifest.
    std::size_t n = pick(rng, 5);
    for (std::size_t i = 0; i < n; ++i) tags.emplace_back(pick(rng, kTags));
    return tags;
}

// Appends blocks until the size reaches target_bytes, so the result overshoots by up to one block.
// Of the six cases, one is a heading, one is a list and four are a paragraph. Images may follow
// paragraphs, and any left over go at the end.
std::string make_body(Rng& rng, std::size_t target_bytes, bool rare, const std::vector<std::string>& image_names) {
    std::string body;
    // The rare word goes into paragraph 1, 2 or 3, counted over paragraphs only, not headings or
    // lists; SIZE_MAX means no paragraph.
    std::size_t rare_paragraph = rare ? 1 + pick(rng, 3) : SIZE_MAX;
    std::size_t paragraph = 0;
    std::size_t next_image = 0;
    while (body.size() < target_bytes) {
        switch (pick(rng, 6)) {
            case 0:
                body += "## " + make_title(rng) + "\n\n";
                break;
            case 1:
                for (std::size_t i = 0, n = 2 + pick(rng, 3); i < n; ++i) body += "- " + sentence(rng, false) + "\n";
                body += "\n";
                break;
            default: {
                for (std::size_t i = 0, n = 2 + pick(rng, 4); i < n; ++i) {
                    if (i) body += ' ';
                    // Only the first sentence of that paragraph carries the word, so a rare note
                    // holds kRareWord once.
                    body += sentence(rng, paragraph == rare_paragraph && i == 0);
                }
                body += "\n\n";
                // The reset records that the word was placed, and the check after the loop relies
                // on it.
                if (paragraph == rare_paragraph) rare_paragraph = SIZE_MAX;
                ++paragraph;
                if (next_image < image_names.size() && pick(rng, 3) == 0)
                    body += "![photo](assets/" + image_names[next_image++] + ")\n\n";
            }
        }
    }
    // A short note can end before the rare paragraph comes round.
    if (rare_paragraph != SIZE_MAX) body += sentence(rng, true) + "\n";
    // Appending the remaining names makes every image passed in referenced from the body, matching
    // the asset files generate_vault writes.
    for (; next_image < image_names.size(); ++next_image) body += "![photo](assets/" + image_names[next_image] + ")\n";
    return body;
}

Result<Summary> generate_vault(const Options& options) {
    Rng rng(options.seed);
    Summary summary;
    const fs::Path& root = options.out;
    // Only vault.json is checked; other existing files under root are left in place or
    // overwritten.
    if (fs::exists(root / "vault.json")) return fail(root.string() + " already holds a vault");
    TRY(fs::create_dirs(root / "notes"));
    TRY(fs::create_dirs(root / ".verdalis"));

    // Countries in a seeded order, weighted by a Zipf-like law, so a few
    // countries hold many notes and most hold a few.
    std::vector<std::string> slugs;
    for (const auto& c : load_embedded_countries()) slugs.push_back(c.slug);
    // The shuffle decides which countries get the heavy weights, so the most frequent country
    // changes with the seed.
    std::shuffle(slugs.begin(), slugs.end(), rng);
    std::vector<double> cumulative;
    double total = 0;
    // The weights are 1/(i+1)^0.9: the first three give cumulative sums of 1, 1.536 and 1.908.
    for (std::size_t i = 0; i < slugs.size(); ++i) cumulative.push_back(total += 1.0 / std::pow(i + 1.0, 0.9));

    VaultManifest manifest{.version = "1.0", .created = "2025-01-01T00:00:00+00:00", .countries = {}};
    std::map<std::string, std::string> first_note_of;
    const std::uint64_t base_millis = 1700000000000ull;
    for (std::size_t i = 0; i < options.country_notes; ++i) {
        // The top 53 bits divided by 2^53 give a double in [0,1), which is then scaled to
        // [0,total).
        double r = static_cast<double>(rng() >> 11) / 9007199254740992.0 * total;
        // lower_bound finds the first sum not below r; for r = 1.2 that is index 1. std::min holds
        // the index inside slugs if rounding puts r past the last sum.
        std::size_t at = static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), r) - cumulative.begin());
        const std::string& slug = slugs[std::min(at, slugs.size() - 1)];

        std::string id = make_ulid(rng, base_millis + i * 1000);
        std::string date = make_date(rng);
        std::string title = make_title(rng);
        Tags tags = make_tags(rng);
        // Notes 7, 2007, 4007 and so on are rare, so the default 1000 notes hold exactly one.
        bool rare = i % 2000 == 7;
        std::vector<std::string> images;
        // Notes 3, 13, 23 and so on get one image, whose id uses the note's millis plus one.
        if (i % 10 == 3) images.push_back("image_" + make_ulid(rng, base_millis + i * 1000 + 1) + ".png");
        std::string body = make_body(rng, 1500 + pick(rng, 3000), rare, images);

        fs::Path folder = root / "notes" / slug;
        TRY(fs::create_dirs(folder));
        NoteFields fields{.title = std::move(title), .content = std::move(body), .tags = tags};
        std::string note_text =
            new_country_note_text({.id = id, .fields = fields, .date = date, .country_targets = std::span(&slug, 1)});
        TRY(write_plain(folder / (id + ".md"), note_text));
        for (const auto& name : images) {
            TRY(fs::create_dirs(folder / "assets"));
            // Each asset starts with the eight-byte PNG signature and is followed by 56 random
            // bytes, 64 bytes in all.
            std::string bytes = "\x89PNG\r\n\x1a\n";
            for (int k = 0; k < 56; ++k) bytes.push_back(static_cast<char>(rng()));
            TRY(write_plain(folder / "assets" / name, bytes));
            ++summary.images;
        }

        // The entry that add_note would have left.
        CountryStats& entry = manifest.countries[slug];
        entry.note_count += 1;
        // Dates are compared as strings, keeping the greatest seen per country.
        if (!entry.last_updated || *entry.last_updated < date) entry.last_updated = date;
        for (auto& t : tags)
            if (std::find(entry.tags.begin(), entry.tags.end(), t) == entry.tags.end()) entry.tags.push_back(t);
        std::sort(entry.tags.begin(), entry.tags.end());
        // emplace keeps the first id for each slug and ignores later ones.
        first_note_of.emplace(slug, id);
        summary.country_notes += 1;
        summary.rare_word_notes += rare;
    }
    // The map runs in slug order; a larger count wins, and a tie goes to the smaller slug, so the
    // result does not depend on iteration luck.
    for (const auto& [slug, stats] : manifest.countries) {
        if (stats.note_count > summary.largest_country_notes ||
            (stats.note_count == summary.largest_country_notes && slug < summary.largest_country)) {
            summary.largest_country = slug;
            summary.largest_country_notes = stats.note_count;
        }
    }
    // The slug is known to be in the map here, so operator[] reads an existing entry.
    if (!summary.largest_country.empty()) summary.sample_note_id = first_note_of[summary.largest_country];
    TRY(write_plain(root / "vault.json", file_form(manifest)));
    TRY(write_plain(root / ".verdalis" / "config.json",
                    "{\n  \"created\": \"2025-01-01T00:00:00+00:00\",\n  \"name\": \"Generated\",\n  \"version\": \"1.0\"\n}"));

    std::vector<std::string> with_notes;
    // Only slugs that received a note appear, so topics link to countries that have folders.
    for (const auto& [slug, stats] : manifest.countries) with_notes.push_back(slug);
    std::sort(with_notes.begin(), with_notes.end());
    // Topics draw from the same Rng after all country notes, so their content depends on --notes
    // as well as --seed.
    TRY(write_topics(options, with_notes, rng, summary));
    return summary;
}

}  // namespace vd::vaultgen
