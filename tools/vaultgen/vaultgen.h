// A deterministic generator of test vaults: country notes spread unevenly
// over the 189 countries, written with the application's own note templates,
// and the vault.json that matches them. Used by verdalis-vaultgen and the
// benchmarks.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/result.h"

namespace vd::vaultgen {

struct Options {
    fs::Path out;                   // the vault folder; must not hold a vault yet
    std::uint64_t seed = 1;
    std::size_t country_notes = 1000;
    // Topics and topic notes (--topics N --topic-notes M): parsed here and
    // handed to write_topics, the one place that writes them.
    std::size_t topics = 0;
    std::size_t topic_notes = 0;
};

// A word that stands in few notes, so a search for it answers few rows.
inline constexpr std::string_view kRareWord = "quokkafest";

struct Summary {
    std::size_t country_notes = 0;
    std::size_t images = 0;
    std::size_t rare_word_notes = 0;   // notes holding kRareWord
    std::string largest_country;       // the slug with the most notes
    std::size_t largest_country_notes = 0;
    std::string sample_note_id;        // a note of the largest country
    std::size_t topics = 0;
    std::size_t topic_notes = 0;
};

using Rng = std::mt19937_64;

// Reads "--out DIR --seed S --notes N --topics N --topic-notes M".
Result<Options> parse_args(const std::vector<std::string>& args);

Result<Summary> generate_vault(const Options& options);

// Writes topics.json and topics/<id>/ notes for `options.topics` and
// `options.topic_notes` (tools/vaultgen/topics_part.cpp). The country notes
// are already on disk; `country_slugs` are the slugs that have notes.
Result<void> write_topics(const Options& options, const std::vector<std::string>& country_slugs, Rng& rng,
                          Summary& summary);

// Shared by both parts: whole-file write without the crash-safe replace's
// flush to disk (a generated vault is thrown away, and ten thousand flushes
// would dominate the run), and the text pieces of a note.
Result<void> write_plain(const fs::Path& path, std::string_view data);
std::string make_title(Rng& rng);
std::string make_body(Rng& rng, std::size_t target_bytes, bool rare, const std::vector<std::string>& image_names);
std::string make_date(Rng& rng);
std::vector<std::string> make_tags(Rng& rng);
std::string make_ulid(Rng& rng, std::uint64_t millis);

}  // namespace vd::vaultgen
