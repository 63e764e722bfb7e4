/*
 * Country note commands: note files under a country's folder, with vault.json's per-country stats
 * kept in step. Each writer takes the write vault, checks its arguments, writes or removes the
 * note file, and only then calls vault.lock_manifests() and loads, changes and saves the manifest.
 * A failed file step therefore leaves vault.json as it was. Readers walk folders with
 * scan::collect_notes and sort the rows newest first by date. The country page's list also reads
 * the folders of topics linked to the slug in topics.json.
 */
#include "commands/vault/country_notes.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "base/clock.h"
#include "base/fs.h"
#include "base/ulid.h"
#include "commands/topics/topic_notes.h"
#include "scan/walker.h"
#include "vault/layout.h"
#include "vault/manifest.h"
#include "vault/note_file.h"
#include "vault/topics_manifest.h"

namespace vd {

namespace {

std::string note_path(std::string_view slug, std::string_view note_id) {
    return layout::note_file(layout::country_folder(slug), note_id);
}

// Sorts, then drops adjacent repeats, so {b,a,b} becomes {a,b}; update_note uses it because there
// the given tags replace the stored ones.
void sort_unique(Tags& tags) {
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
}

// Appends each new tag that the list does not hold yet (counting those just
// appended), then sorts; repeats the list held before stay. A hash set keeps
// this linear in the tags rather than quadratic.
void merge_tags(Tags& tags, const Tags& added) {
    // The views in seen point into the strings of tags, and all lookups end before tags is grown;
    // fresh points into added, which the appends leave alone. Example: tags {b,b} and added
    // {a,b,a} give fresh {a} and then {a,b,b}.
    std::unordered_set<std::string_view> seen(tags.begin(), tags.end());
    std::vector<const std::string*> fresh;
    for (const std::string& tag : added)
        if (seen.insert(tag).second) fresh.push_back(&tag);
    tags.reserve(tags.size() + fresh.size());
    for (const std::string* tag : fresh) tags.push_back(*tag);
    std::sort(tags.begin(), tags.end());
}

bool names_country(const NoteView& note, std::string_view slug) {
    // Every item is visited even after a match, since for_each_list_item offers no early stop
    // here.
    bool named = false;
    for_each_list_item(note.country_targets, [&](std::string_view item) { named = named || item == slug; });
    return named;
}

}  // namespace

scan::Folder country_notes_folder(std::string_view slug) {
    return {.path = layout::country_folder(slug), .list_failure = "Failed to read country directory: "};
}

Result<VaultManifest> get_vault_manifest(AppState& state) {
    OpenVault vault = TRY(read_vault(state));
    return load_vault_manifest(vault.root());
}

Result<std::vector<std::string>> list_countries(AppState& state) {
    VaultManifest manifest = TRY(get_vault_manifest(state));
    std::vector<std::string> slugs;
    slugs.reserve(manifest.countries.size());
    for (auto& [slug, stats] : manifest.countries) slugs.push_back(slug);
    // The manifest's own order is not relied on; callers get slugs in ascending order.
    std::sort(slugs.begin(), slugs.end());
    return slugs;
}

Result<std::vector<CountryStatsWithSlug>> get_all_country_stats(AppState& state) {
    // The lock is get_vault_manifest's, held only while the manifest is read.
    VaultManifest manifest = TRY(get_vault_manifest(state));
    std::vector<CountryStatsWithSlug> out;
    out.reserve(manifest.countries.size());
    for (auto& [slug, stats] : manifest.countries) out.push_back({slug, std::move(stats)});
    return out;
}

Result<std::vector<Note>> get_country_notes(std::string slug, AppState& state) {
    OpenVault vault = TRY(read_vault(state));
    TRY(fs::require_plain_component("country slug", slug));
    std::vector<scan::Folder> folder{country_notes_folder(slug)};
    std::vector<Note> notes;
    // A country with no folder yet gives an empty list, not an error.
    if (!vault.root().exists(folder[0].path)) return notes;
    notes = TRY(scan::collect_notes<Note>(vault.root(), folder,
                                          [](std::size_t, const NoteView& note, auto& out) { out.push_back(to_note(note)); }));
    scan::sort_newest_first(notes, [](const Note& n) -> const std::string& { return n.date; });
    return notes;
}

Result<Note> add_note(AddNoteArgs args, AppState& state) {
    OpenVault vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("country slug", args.country_slug));
    // The slug also stands on the country_targets line, unescaped.
    TRY(require_single_line("country slug", args.country_slug));
    TRY(require_single_line("title", args.fields.title));

    // The new note targets just the one country it is filed under.
    Note note{.id = new_ulid(),
              .fields = {std::move(args.fields), {args.country_slug}},
              .date = today_date(),
              .topic_id = std::nullopt};

    std::string folder = layout::country_folder(args.country_slug);
    // The folder and the note file come first; the manifest is touched only once both have
    // succeeded.
    TRY(with_prefix("Failed to create country directory: ", vault.root().create_dirs(folder)));
    std::string text = new_country_note_text(
        {.id = note.id, .fields = note.fields, .date = note.date, .country_targets = note.fields.country_targets});
    TRY(with_prefix("Failed to write note: ", vault.root().replace_file(layout::note_file(folder, note.id), text)));

    vault.lock_manifests();
    VaultManifest manifest = TRY(load_vault_manifest(vault.root()));
    // operator[] makes a zeroed entry for a country seen for the first time, so its count becomes
    // 1.
    CountryStats& entry = manifest.countries[args.country_slug];
    entry.note_count += 1;
    entry.last_updated = note.date;
    // Tags add to the country's list; they never replace it, because other notes may hold the
    // rest.
    merge_tags(entry.tags, note.fields.tags);
    TRY(save_vault_manifest(vault.root(), manifest));
    return note;
}

Result<void> update_note(UpdateNoteArgs args, AppState& state) {
    OpenVault vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("country slug", args.country_slug));
    TRY(require_note_id(args.note_id));
    TRY(require_single_line("title", args.fields.title));

    std::string file = note_path(args.country_slug, args.note_id);
    Error not_found = fail("Note " + args.note_id + " not found");
    // A missing file is reported before the single-file check, and with the same text that
    // bound_answer is given for a file gone by the time of writing.
    if (!vault.root().exists(file)) return not_found;
    TRY(scan::require_single_file(vault.root(), layout::country_folder(args.country_slug), args.note_id));
    NoteOnDisk old = TRY(read_note_as_shown(vault, file, args.expected, args.note_id));
    // The note keeps its first date; today's date is used only when old.note holds no note.
    std::string date = old.note ? std::move(old.note->date) : today_date();
    std::string text = rewritten_country_note_text({.id = args.note_id, .fields = args.fields, .date = date});
    // A version bound is passed only when the caller sent `expected`; without it the file is
    // replaced whatever it holds now.
    const fs::FileVersion* bound = args.expected ? &old.version : nullptr;
    fs::Bound written = TRY(with_prefix("Failed to write note: ", vault.root().replace_file(file, text, bound)));
    TRY(bound_answer(written, args.note_id, not_found));

    vault.lock_manifests();
    VaultManifest manifest = TRY(load_vault_manifest(vault.root()));
    // Only the tags change, sorted and without repeats; a country absent from vault.json is not
    // added back, and its count stays the same.
    if (auto it = manifest.countries.find(args.country_slug); it != manifest.countries.end()) {
        sort_unique(args.fields.tags);
        it->second.tags = std::move(args.fields.tags);
    }
    TRY(save_vault_manifest(vault.root(), manifest));
    return {};
}

Result<void> delete_note(DeleteNoteArgs args, AppState& state) {
    OpenVault vault = TRY(write_vault(state));
    TRY(fs::require_plain_component("country slug", args.country_slug));
    TRY(fs::require_plain_component("note id", args.note_id));

    std::string file = note_path(args.country_slug, args.note_id);
    Error not_found = fail("Note " + args.note_id + " not found");
    if (!vault.root().exists(file)) return not_found;
    TRY(scan::require_single_file(vault.root(), layout::country_folder(args.country_slug), args.note_id));
    TRY(remove_note_file(vault, file, args.expected, args.note_id, not_found));

    vault.lock_manifests();
    VaultManifest manifest = TRY(load_vault_manifest(vault.root()));
    if (auto it = manifest.countries.find(args.country_slug); it != manifest.countries.end()) {
        CountryStats& entry = it->second;
        // The guard keeps a count already at zero from wrapping; an entry that reaches zero is
        // erased, so a count of 1 drops the country from list_countries.
        if (entry.note_count > 0) entry.note_count -= 1;
        if (entry.note_count == 0) manifest.countries.erase(it);
    }
    TRY(save_vault_manifest(vault.root(), manifest));
    return {};
}

Result<std::vector<NoteWithSource>> get_country_notes_with_topics(std::string slug, AppState& state) {
    auto vault = TRY(read_vault(state));
    TRY(fs::require_plain_component("country slug", slug));
    const vault::Root& root = vault.root();

    std::vector<scan::Folder> country{country_notes_folder(slug)};
    // Same folder as country_notes_folder, but this command reports a failed listing in its own
    // words.
    country[0].list_failure = "Failed to read notes directory: ";  // this command's own text for the folder
    std::vector<NoteWithSource> out;
    if (root.exists(country[0].path)) {
        out = TRY(scan::collect_notes<NoteWithSource>(root, country, [&](std::size_t, const NoteView& note, auto& rows) {
            rows.push_back(NoteWithSource{
                .note = to_note(note), .source_type = "country", .source_name = slug, .topic_color = std::nullopt});
        }));
    }

    // Here a topics.json that cannot be loaded fails the command; the dashboard views go on
    // without topics instead.
    TopicsManifest manifest = TRY(load_topics_manifest(root));
    // Relation order, duplicates included: a topic linked twice is read twice.
    std::vector<scan::Folder> folders;
    struct Source {
        const std::string* name;
        const std::optional<std::string>* color;
    };
    std::vector<Source> sources;
    // The Source pointers aim into manifest and no_color, both of which outlive the scan below and
    // are not changed while it runs.
    const std::optional<std::string> no_color;
    for (const auto& rel : manifest.relations) {
        if (rel.country_slug != slug) continue;
        std::optional<scan::Folder> folder = topic_notes_folder(root, rel.topic_id);
        // A linked topic with no folder to walk is skipped.
        if (!folder) continue;
        auto topic = std::find_if(manifest.topics.begin(), manifest.topics.end(),
                                  [&](const Topic& t) { return t.id == rel.topic_id; });
        bool known = topic != manifest.topics.end();
        // A relation whose topic is not in the list is shown under its id, with no color.
        sources.push_back({known ? &topic->title : &rel.topic_id, known ? &topic->color : &no_color});
        folders.push_back(std::move(*folder));
    }
    std::vector<NoteWithSource> topic_rows =
        TRY(scan::collect_notes<NoteWithSource>(root, folders, [&](std::size_t f, const NoteView& note, auto& rows) {
            // A linked topic's note is listed only if its own country_targets name this slug.
            if (names_country(note, slug))
                rows.push_back(NoteWithSource{.note = to_note(note),
                                              .source_type = "topic",
                                              .source_name = *sources[f].name,
                                              .topic_color = *sources[f].color});
        }));
    for (NoteWithSource& row : topic_rows) out.push_back(std::move(row));

    // Country rows were appended first, so the sort alone settles the final order of both kinds.
    scan::sort_newest_first(out, [](const NoteWithSource& n) -> const std::string& { return n.note.date; });
    return out;
}

}  // namespace vd
