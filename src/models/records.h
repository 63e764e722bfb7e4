// The records that travel as JSON: the two vault files, the country table and
// every command result. Keys and their order are part of the command interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vd {

using Tags = std::vector<std::string>;

struct CountryStats {
    std::uint64_t note_count = 0;
    std::optional<std::string> last_updated;
    Tags tags;
};

struct VaultManifest {
    std::string version;
    std::string created;
    // Unordered on purpose: nothing may depend on the order of the countries.
    std::unordered_map<std::string, CountryStats> countries;
};

struct CountryMetadata {
    std::string slug, name, iso2, iso3, summary, region, subregion;
};

struct Topic {
    std::string id;
    std::string title;
    std::optional<std::string> summary;
    std::optional<std::string> color;
    bool pinned = false;
    std::string created_at;
    std::string updated_at;
};

struct TopicCountryRelation {
    std::string topic_id;
    std::string country_slug;
    std::uint64_t note_count = 0;
    std::optional<std::string> last_updated;
};

struct TopicsManifest {
    std::string version;
    std::vector<Topic> topics;
    std::vector<TopicCountryRelation> relations;
};

// What a note's editor changes: the fields that a note file's header and
// body, the arguments that write a note and the page's `expected` all carry.
struct NoteFields {
    std::string title;
    std::string content;
    Tags tags;
    bool operator==(const NoteFields&) const = default;
};

// The same for a topic note, whose editor also names the countries it concerns.
struct TopicNoteFields : NoteFields {
    std::vector<std::string> country_targets;
    bool operator==(const TopicNoteFields&) const = default;
};

// A note as read from its file or just written to one: what its editor
// changes (a country note's targets are its one slug), and what it does not.
struct Note {
    std::string id;
    TopicNoteFields fields;
    std::string date;
    std::optional<std::string> topic_id;
};

// Whether a note still holds the fields that a page was shown: a country
// note's by title, content and tags, a topic note's also by its countries.
inline bool holds(const Note& note, const NoteFields& shown) {
    return static_cast<const NoteFields&>(note.fields) == shown;
}
inline bool holds(const Note& note, const TopicNoteFields& shown) { return note.fields == shown; }

struct NoteWithSource {
    Note note;
    std::string source_type;  // "country" or "topic"
    std::string source_name;
    std::optional<std::string> topic_color;
};

struct TopicWithCountries {
    Topic topic;
    std::vector<std::string> countries;
    std::uint64_t note_count = 0;
};

struct CountryWithCounts {
    CountryMetadata country;
    std::uint64_t note_count = 0;
    std::optional<std::string> last_updated;
    Tags tags;
};

struct CountryStatsWithSlug {
    std::string slug;
    CountryStats stats;
};

// One search hit, as views into the note it was read from and the scan's
// own texts: a hit is written out in the reply form while its note is read.
struct SearchResult {
    std::string_view country_slug, country_name, note_id, note_title, note_date, snippet;
    std::span<const std::string_view> tags;
};

// An answer in the reply form already: a list whose rows were written as
// they were found (`count` of them), or one long text quoted at once (an
// image's Base64, `count` unused), which then is not copied again.
struct JsonRows {
    std::string text;
    std::size_t count = 0;
};

struct ActivityItem {
    std::string note_id, note_title, note_date, country_slug, country_name, source_type;
    std::optional<std::string> topic_name;
    std::optional<std::string> topic_color;
};

// Constructors.
VaultManifest new_vault_manifest();
TopicsManifest default_topics_manifest();

// Readers of whole texts; a failure is the reader's cause with its position.
Result<VaultManifest> read_vault_manifest(std::string_view text);
Result<TopicsManifest> read_topics_manifest(std::string_view text);
Result<std::vector<CountryMetadata>> read_country_table(std::string_view text);

// Writers into a JSON writer (either form).
void write_json(json::Writer& w, const std::string& text);
void write_json(json::Writer& w, const CountryStats& v);
void write_json(json::Writer& w, const VaultManifest& v);
void write_json(json::Writer& w, const CountryMetadata& v);
void write_json(json::Writer& w, const Topic& v);
void write_json(json::Writer& w, const TopicCountryRelation& v);
void write_json(json::Writer& w, const TopicsManifest& v);
void write_json(json::Writer& w, const Note& v);
void write_json(json::Writer& w, const NoteWithSource& v);
void write_json(json::Writer& w, const TopicWithCountries& v);
void write_json(json::Writer& w, const CountryWithCounts& v);
void write_json(json::Writer& w, const CountryStatsWithSlug& v);
void write_json(json::Writer& w, const SearchResult& v);
void write_json(json::Writer& w, const ActivityItem& v);

template <class T>
void write_json(json::Writer& w, const std::vector<T>& list) {
    w.begin_array();
    for (const auto& item : list) write_json(w, item);
    w.end_array();
}

// The file form of vault.json and topics.json.
std::string file_form(const VaultManifest& v);
std::string file_form(const TopicsManifest& v);

// The reply form of a command result.
inline std::string reply_form(const JsonRows& rows) { return rows.text; }
template <class T>
std::string reply_form(const T& v) {
    json::Writer w(json::Writer::Style::Compact);
    write_json(w, v);
    return std::move(w).text();
}

}  // namespace vd
