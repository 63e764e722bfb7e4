#include "models/records.h"

#include <array>

#include "base/clock.h"

namespace vd {

using json::Reader;
using json::Writer;
using Field = Reader::FieldSpec;

VaultManifest new_vault_manifest() { return VaultManifest{.version = "1.0", .created = timestamp_text(), .countries = {}}; }

TopicsManifest default_topics_manifest() { return TopicsManifest{.version = "1.0", .topics = {}, .relations = {}}; }

// ---------------------------------------------------------------- reading

namespace {

// Records are filled in place, so no text moves through a Result on the way.
Result<void> read_into(Reader& r, CountryStats& v) {
    static constexpr std::array<Field, 3> fields{{{"noteCount", true}, {"lastUpdated", false}, {"tags", true}}};
    return r.read_record("CountryStats", fields, [&](std::size_t i) -> Result<void> {
        switch (i) {
            case 0: v.note_count = TRY(r.read_u64()); break;
            case 1: return r.read_optional_string_into(v.last_updated);
            case 2: return r.read_string_list_into(v.tags);
        }
        return {};
    });
}

Result<std::unordered_map<std::string, CountryStats>> read_country_map(Reader& r) {
    std::unordered_map<std::string, CountryStats> map;
    TRY(r.read_object("a map", [&](std::string&& slug) -> Result<void> {
        // A slug given twice is no error: the later entry wins.
        CountryStats& entry = map.try_emplace(std::move(slug)).first->second;
        entry = CountryStats{};
        return read_into(r, entry);
    }));
    return map;
}

Result<VaultManifest> read(Reader& r, VaultManifest*) {
    static constexpr std::array<Field, 3> fields{{{"version", true}, {"created", true}, {"countries", true}}};
    VaultManifest v;
    TRY(r.read_record("VaultManifest", fields, [&](std::size_t i) -> Result<void> {
        switch (i) {
            case 0: return r.read_string_into(v.version);
            case 1: return r.read_string_into(v.created);
            case 2: v.countries = TRY(read_country_map(r)); break;
        }
        return {};
    }));
    return v;
}

Result<CountryMetadata> read(Reader& r, CountryMetadata*) {
    static constexpr std::array<Field, 7> fields{{{"slug", true},
                                                  {"name", true},
                                                  {"iso2", true},
                                                  {"iso3", true},
                                                  {"summary", true},
                                                  {"region", true},
                                                  {"subregion", true}}};
    CountryMetadata v;
    std::array<std::string*, 7> slots{&v.slug, &v.name, &v.iso2, &v.iso3, &v.summary, &v.region, &v.subregion};
    TRY(r.read_record("CountryMetadata", fields, [&](std::size_t i) -> Result<void> {
        return r.read_string_into(*slots[i]);
    }));
    return v;
}

Result<Topic> read(Reader& r, Topic*) {
    static constexpr std::array<Field, 7> fields{{{"id", true},
                                                  {"title", true},
                                                  {"summary", false},
                                                  {"color", false},
                                                  {"pinned", true},
                                                  {"created_at", true},
                                                  {"updated_at", true}}};
    Topic v;
    TRY(r.read_record("Topic", fields, [&](std::size_t i) -> Result<void> {
        switch (i) {
            case 0: return r.read_string_into(v.id);
            case 1: return r.read_string_into(v.title);
            case 2: return r.read_optional_string_into(v.summary);
            case 3: return r.read_optional_string_into(v.color);
            case 4: v.pinned = TRY(r.read_bool()); break;
            case 5: return r.read_string_into(v.created_at);
            case 6: return r.read_string_into(v.updated_at);
        }
        return {};
    }));
    return v;
}

Result<TopicCountryRelation> read(Reader& r, TopicCountryRelation*) {
    static constexpr std::array<Field, 4> fields{
        {{"topic_id", true}, {"country_slug", true}, {"note_count", true}, {"last_updated", false}}};
    TopicCountryRelation v;
    TRY(r.read_record("TopicCountryRelation", fields, [&](std::size_t i) -> Result<void> {
        switch (i) {
            case 0: return r.read_string_into(v.topic_id);
            case 1: return r.read_string_into(v.country_slug);
            case 2: v.note_count = TRY(r.read_u64()); break;
            case 3: return r.read_optional_string_into(v.last_updated);
        }
        return {};
    }));
    return v;
}

template <class T>
Result<std::vector<T>> read_list(Reader& r) {
    std::vector<T> list;
    TRY(r.read_array("a sequence", [&]() -> Result<void> {
        list.push_back(TRY(read(r, static_cast<T*>(nullptr))));
        return {};
    }));
    return list;
}

Result<TopicsManifest> read(Reader& r, TopicsManifest*) {
    static constexpr std::array<Field, 3> fields{{{"version", true}, {"topics", true}, {"relations", true}}};
    TopicsManifest v;
    TRY(r.read_record("TopicsManifest", fields, [&](std::size_t i) -> Result<void> {
        switch (i) {
            case 0: return r.read_string_into(v.version);
            case 1: v.topics = TRY(read_list<Topic>(r)); break;
            case 2: v.relations = TRY(read_list<TopicCountryRelation>(r)); break;
        }
        return {};
    }));
    return v;
}

}  // namespace

Result<VaultManifest> read_vault_manifest(std::string_view text) {
    return json::read_whole<VaultManifest>(text, [](Reader& r) { return read(r, static_cast<VaultManifest*>(nullptr)); });
}

Result<TopicsManifest> read_topics_manifest(std::string_view text) {
    return json::read_whole<TopicsManifest>(text, [](Reader& r) { return read(r, static_cast<TopicsManifest*>(nullptr)); });
}

Result<std::vector<CountryMetadata>> read_country_table(std::string_view text) {
    return json::read_whole<std::vector<CountryMetadata>>(text, [](Reader& r) { return read_list<CountryMetadata>(r); });
}

// ---------------------------------------------------------------- writing

void write_json(Writer& w, const std::string& text) { w.string(text); }

void write_json(Writer& w, const CountryStats& v) {
    w.begin_object();
    w.key("noteCount").uint(v.note_count);
    w.key("lastUpdated").optional_string(v.last_updated);
    w.key("tags").string_list(v.tags);
    w.end_object();
}

void write_json(Writer& w, const VaultManifest& v) {
    w.begin_object();
    w.key("version").string(v.version);
    w.key("created").string(v.created);
    w.key("countries").begin_object();
    for (const auto& [slug, stats] : v.countries) {
        w.key(slug);
        write_json(w, stats);
    }
    w.end_object();
    w.end_object();
}

static void write_members(Writer& w, const CountryMetadata& v) {
    w.key("slug").string(v.slug);
    w.key("name").string(v.name);
    w.key("iso2").string(v.iso2);
    w.key("iso3").string(v.iso3);
    w.key("summary").string(v.summary);
    w.key("region").string(v.region);
    w.key("subregion").string(v.subregion);
}

void write_json(Writer& w, const CountryMetadata& v) {
    w.begin_object();
    write_members(w, v);
    w.end_object();
}

static void write_members(Writer& w, const Topic& v) {
    w.key("id").string(v.id);
    w.key("title").string(v.title);
    if (v.summary) w.key("summary").string(*v.summary);
    if (v.color) w.key("color").string(*v.color);
    w.key("pinned").boolean(v.pinned);
    w.key("created_at").string(v.created_at);
    w.key("updated_at").string(v.updated_at);
}

void write_json(Writer& w, const Topic& v) {
    w.begin_object();
    write_members(w, v);
    w.end_object();
}

void write_json(Writer& w, const TopicCountryRelation& v) {
    w.begin_object();
    w.key("topic_id").string(v.topic_id);
    w.key("country_slug").string(v.country_slug);
    w.key("note_count").uint(v.note_count);
    w.key("last_updated").optional_string(v.last_updated);
    w.end_object();
}

void write_json(Writer& w, const TopicsManifest& v) {
    w.begin_object();
    w.key("version").string(v.version);
    w.key("topics");
    write_json(w, v.topics);
    w.key("relations");
    write_json(w, v.relations);
    w.end_object();
}

static void write_members(Writer& w, const Note& v) {
    w.key("id").string(v.id);
    w.key("title").string(v.fields.title);
    w.key("content").string(v.fields.content);
    w.key("date").string(v.date);
    w.key("tags").string_list(v.fields.tags);
    if (v.topic_id) w.key("topic_id").string(*v.topic_id);
    w.key("country_targets").string_list(v.fields.country_targets);
}

void write_json(Writer& w, const Note& v) {
    w.begin_object();
    write_members(w, v);
    w.end_object();
}

void write_json(Writer& w, const NoteWithSource& v) {
    w.begin_object();
    write_members(w, v.note);
    w.key("source_type").string(v.source_type);
    w.key("source_name").string(v.source_name);
    if (v.topic_color) w.key("topic_color").string(*v.topic_color);
    w.end_object();
}

void write_json(Writer& w, const TopicWithCountries& v) {
    w.begin_object();
    write_members(w, v.topic);
    w.key("countries").string_list(v.countries);
    w.key("note_count").uint(v.note_count);
    w.end_object();
}

void write_json(Writer& w, const CountryWithCounts& v) {
    w.begin_object();
    write_members(w, v.country);
    w.key("note_count").uint(v.note_count);
    w.key("last_updated").optional_string(v.last_updated);
    w.key("tags").string_list(v.tags);
    w.end_object();
}

void write_json(Writer& w, const CountryStatsWithSlug& v) {
    w.begin_object();
    w.key("slug").string(v.slug);
    w.key("noteCount").uint(v.stats.note_count);
    w.key("lastUpdated").optional_string(v.stats.last_updated);
    w.key("tags").string_list(v.stats.tags);
    w.end_object();
}

void write_json(Writer& w, const SearchResult& v) {
    w.begin_object();
    w.key("country_slug").string(v.country_slug);
    w.key("country_name").string(v.country_name);
    w.key("note_id").string(v.note_id);
    w.key("note_title").string(v.note_title);
    w.key("note_date").string(v.note_date);
    w.key("snippet").string(v.snippet);
    w.key("tags").string_list(v.tags);
    w.end_object();
}

void write_json(Writer& w, const ActivityItem& v) {
    w.begin_object();
    w.key("note_id").string(v.note_id);
    w.key("note_title").string(v.note_title);
    w.key("note_date").string(v.note_date);
    w.key("country_slug").string(v.country_slug);
    w.key("country_name").string(v.country_name);
    w.key("source_type").string(v.source_type);
    w.key("topic_name").optional_string(v.topic_name);
    w.key("topic_color").optional_string(v.topic_color);
    w.end_object();
}

std::string file_form(const VaultManifest& v) {
    Writer w(Writer::Style::Pretty);
    write_json(w, v);
    return std::move(w).text();
}

std::string file_form(const TopicsManifest& v) {
    Writer w(Writer::Style::Pretty);
    write_json(w, v);
    return std::move(w).text();
}

}  // namespace vd
