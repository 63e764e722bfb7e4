/*
 * Builds paths relative to the vault by joining parts with '/', and recognises note files by their
 * extension.
 */
#include "vault/layout.h"

namespace vd::layout {

namespace {
// For example, join("notes", "fr") gives "notes/fr"; the reserve covers both parts and the slash.
std::string join(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + 1 + b.size());
    out.append(a).append("/").append(b);
    return out;
}
}  // namespace

std::string country_folder(std::string_view slug) { return join(kNotes, slug); }
std::string topic_folder(std::string_view topic_id) { return join(kTopics, topic_id); }

std::string note_file(std::string_view folder, std::string_view note_id) {
    std::string out = join(folder, note_id);
    out.append(kNoteExtension);
    return out;
}

std::string assets_folder(std::string_view folder) { return join(folder, kAssets); }
std::string asset_file(std::string_view folder, std::string_view name) { return join(assets_folder(folder), name); }

// For example, "a.md" and "a.b.md" count; ".md" does not, because its only dot is first; "md" has
// no dot; "a.MD" fails the exact compare.
bool is_note_candidate(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "md";
}

}  // namespace vd::layout
