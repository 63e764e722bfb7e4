#include "commands/vault/search.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "commands/vault/country_notes.h"
#include "scan/matcher.h"
#include "scan/walker.h"
#include "vault/layout.h"

namespace vd {

namespace {

constexpr std::size_t kSnippetBytes = 150;

// note_snippet, into a buffer the caller keeps: a content longer than the
// limit is cut on a character boundary.
void note_snippet_into(std::string_view content, std::string& out) {
    std::size_t cut = content.size();
    if (cut > kSnippetBytes) {
        cut = kSnippetBytes;
        while (cut > 0 && utf8::is_continuation(content[cut])) --cut;
    }
    out.assign(content.substr(0, cut));
    if (cut < content.size()) out += "...";
}

// One chunk's rows: their JSON text, back to back, and where each begins.
struct Hits {
    json::Writer json;
    struct Row {
        std::string date;
        std::size_t begin, end;
    };
    std::vector<Row> rows;
};

}  // namespace

std::string note_snippet(std::string_view content) {
    std::string out;
    note_snippet_into(content, out);
    return out;
}

Result<JsonRows> search_notes(std::string query, AppState& state) {
    OpenVault vault = TRY(read_vault(state));
    const vault::Root& root = vault.root();
    const std::string notes(layout::kNotes);
    if (!root.exists(notes)) return JsonRows{"[]", 0};

    const scan::Matcher matcher = scan::Matcher::containing(text::to_lower(query));
    std::vector<scan::Entry> entries =
        TRY(with_prefix("Failed to read notes directory: ", scan::list_note_folders(root, notes)));
    std::vector<scan::Folder> folders;
    std::vector<std::string> slugs;
    folders.reserve(entries.size());
    slugs.reserve(entries.size());
    for (const scan::Entry& e : entries) {
        folders.push_back(country_notes_folder(e.name));
        // A folder name that is not UTF-8 gives the empty slug; the folder is searched all the same.
        slugs.push_back(utf8::valid(e.name) ? e.name : std::string());
    }

    auto chunks = TRY(scan::scan_notes<Hits>(
        root, folders, scan::OnUnreadable::Fail, [&](std::size_t folder, const NoteView& note, Hits& out) {
            static thread_local std::string scratch;
            std::string_view content = content_of(note, scratch);
            if (!matcher.matches(note.title) && !matcher.matches(content)) return;
            static thread_local std::vector<std::string_view> tags;
            tags.clear();
            for_each_list_item(note.tags, [&](std::string_view t) { tags.push_back(t); });
            static thread_local std::string snippet;
            note_snippet_into(content, snippet);
            const std::string& slug = slugs[folder];
            std::size_t begin = out.json.text().size();
            write_json(out.json, SearchResult{.country_slug = slug,
                                              .country_name = slug,
                                              .note_id = note.id,
                                              .note_title = note.title,
                                              .note_date = note.date,
                                              .snippet = snippet,
                                              .tags = tags});
            out.rows.push_back({.date = std::string(note.date), .begin = begin, .end = out.json.text().size()});
        }));

    struct Ref {
        const Hits* hits;
        const Hits::Row* row;
    };
    std::vector<Ref> refs;
    std::size_t bytes = 2;
    for (const Hits& hits : chunks)
        for (const auto& row : hits.rows) {
            refs.push_back({&hits, &row});
            bytes += row.end - row.begin + 1;
        }
    scan::sort_newest_first(refs, [](const Ref& r) -> const std::string& { return r.row->date; });
    JsonRows reply;
    reply.count = refs.size();
    reply.text.reserve(bytes);
    reply.text += '[';
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (i) reply.text += ',';
        reply.text.append(std::string_view(refs[i].hits->json.text()).substr(refs[i].row->begin,
                                                                             refs[i].row->end - refs[i].row->begin));
    }
    reply.text += ']';
    return reply;
}

}  // namespace vd
