// Country notes under notes/<slug>/ and their upkeep in vault.json, and the
// country page's list: a country's notes with those of its linked topics.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "scan/walker.h"
#include "vault/app_state.h"
#include "models/records.h"

namespace vd {

// A country's folder of notes, notes/<slug>, as the scans walk it, with the
// country commands' text for a failed listing.
scan::Folder country_notes_folder(std::string_view slug);

Result<VaultManifest> get_vault_manifest(AppState& state);
Result<std::vector<std::string>> list_countries(AppState& state);
Result<std::vector<CountryStatsWithSlug>> get_all_country_stats(AppState& state);
Result<std::vector<Note>> get_country_notes(std::string slug, AppState& state);

// The arguments of the commands that take several, in the order they are
// read; the dispatcher's row fills each field by name, and the compiler
// refuses a row that leaves one out. `expected`, when given, holds the
// fields that the page was shown (the tags as listed, still quoted): the
// note is then changed only while its file still holds them.
struct AddNoteArgs {
    std::string country_slug;
    NoteFields fields;
};
struct UpdateNoteArgs {
    std::string country_slug, note_id;
    NoteFields fields;
    std::optional<NoteFields> expected;
};
struct DeleteNoteArgs {
    std::string country_slug, note_id;
    std::optional<NoteFields> expected;
};

Result<Note> add_note(AddNoteArgs args, AppState& state);
Result<void> update_note(UpdateNoteArgs args, AppState& state);
Result<void> delete_note(DeleteNoteArgs args, AppState& state);
Result<std::vector<NoteWithSource>> get_country_notes_with_topics(std::string slug, AppState& state);

}  // namespace vd
