#include "commands/vault/search.h"

#include <algorithm>

#include "base/fs.h"
#include "vault/note_file.h"
#include "base/text.h"

namespace vd {

namespace {

constexpr std::size_t kSnippetBytes = 150;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string note_snippet(std::string_view content) {
    if (content.size() <= kSnippetBytes) return std::string(content);
    std::size_t cut = kSnippetBytes;
    while (cut > 0 && is_continuation_byte(content[cut])) --cut;
    std::string out(content.substr(0, cut));
    out += "...";
    return out;
}

Result<std::vector<SearchResult>> search_notes(std::string query, AppState& state) {
    OpenVault vault = TRY(read_vault(state));
    std::vector<SearchResult> rows;
    fs::Path notes = vault.folder() / "notes";
    if (!fs::exists(notes)) return rows;

    const std::string needle = text::to_lower(query);
    // One buffer for the lowered texts of all notes; the notes themselves are
    // read one at a time and dropped unless they match.
    std::string lowered;
    auto contains = [&](std::string_view haystack) {
        text::to_lower_into(haystack, lowered);
        return lowered.find(needle) != std::string::npos;
    };

    std::vector<fs::Path> folders = TRY(with_prefix("Failed to read notes directory: ", fs::list_dir(notes)));
    for (const fs::Path& folder : folders) {
        if (!fs::is_dir(folder)) continue;
        std::string name = folder.filename().string();
        std::string slug = fs::is_utf8(name) ? std::move(name) : std::string();
        TRY(for_each_note(folder, "Failed to read country directory: ", [&](const fs::Path&, Note&& note) {
            // The empty needle is in every text: no need to lower anything.
            bool match = needle.empty() || contains(note.title) || contains(note.content);
            if (!match) return;
            rows.push_back(SearchResult{slug, slug, std::move(note.id), std::move(note.title), std::move(note.date),
                                        note_snippet(note.content), std::move(note.tags)});
        }));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SearchResult& a, const SearchResult& b) { return a.note_date > b.note_date; });
    return rows;
}

}  // namespace vd
