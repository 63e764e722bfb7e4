// Note files: a front-matter header between two "---" lines, an empty line,
// then the Markdown text. The one reader and the writers' templates for
// country and topic notes alike.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs.h"
#include "base/result.h"
#include "base/text.h"
#include "models/records.h"
#include "vault/app_state.h"
#include "vault/root.h"

namespace vd {

// A note as views into the text it was read from, nothing copied. The lists
// are their raw values (after the last line of their key); `body` is the
// White_Space-trimmed text after the closing line, in which a CR before an
// LF still stands (content_of drops it).
struct NoteView {
    std::string_view id, title, date;
    std::optional<std::string_view> topic_id;
    std::string_view tags, country_targets;  // raw list values, empty when missing
    std::string_view body;
};

// The note in `text`, or nullopt when the text is not a note (its first line
// is not exactly "---"). Never fails otherwise.
std::optional<NoteView> parse_note_view(std::string_view text);
std::optional<Note> parse_note(std::string_view text);
// The note of a view, copied out.
Note to_note(const NoteView& view);

// The note's content: `body` with each CR LF made LF. A view of `body` itself
// when it holds no CR, else of `scratch`.
std::string_view content_of(const NoteView& note, std::string& scratch);

// The list rule of the reader: brackets off both ends, then the pieces
// between commas, White_Space-trimmed, empty ones dropped.
std::string_view trim_list_brackets(std::string_view value);
std::vector<std::string> parse_list_value(std::string_view value);
// The items of a raw list value (as NoteView holds them), in order, as views.
template <class F>
void for_each_list_item(std::string_view raw, F&& each);

// The two list forms of the writers. The quoted form escapes each item; the
// plain form writes items unchanged.
std::string quoted_list(const std::vector<std::string>& items);
std::string plain_list(const std::vector<std::string>& items);

// The values of a note as the writers put them in, named as the `Note`
// fields they fill when read back; each template writes the lines of its form
// and the content from it. The country forms write no topic id (the new
// form's topic_id line stays empty) and the rewritten form no country targets.
struct NoteHeader {
    std::string_view id{};
    const NoteFields& fields;
    std::string_view date{};
    std::string_view topic_id{};
    std::span<const std::string> country_targets{};
};

// The three file templates; every value goes in unchanged except the lists.
std::string new_country_note_text(const NoteHeader& header);
std::string rewritten_country_note_text(const NoteHeader& header);
std::string topic_note_text(const NoteHeader& header);

// A value that goes on a header line unescaped (a title, an id, an item of a
// plain list) must not hold a line feed or carriage return: it would end its
// line and the rest would be read as further header lines.
Result<void> require_single_line(std::string_view what, std::string_view value);
Result<void> require_single_line_items(std::string_view what, const std::vector<std::string>& items);
// The id of a note that is rewritten: it names the file (one plain path
// component) and goes back on the id line unescaped.
Result<void> require_note_id(std::string_view note_id);

// A note's file as a command reads it before it changes or removes it: the
// note (nullopt when the text is not one) and the version of the file read,
// to bind the change to. A failed read is "Failed to read note: " + cause.
struct NoteOnDisk {
    std::optional<Note> note;
    fs::FileVersion version;
};
Result<NoteOnDisk> read_note_file(const vault::Root& root, const std::string& rel);

// The refusal of a change to a note whose file no longer holds what the page
// was shown: "Note {noteId} was changed on disk since it was read".
Error changed_on_disk(std::string_view note_id);
// Passes when nothing was shown (`shown` absent), or the note on disk still
// holds what was.
template <class Fields>
Result<void> require_as_shown(const NoteOnDisk& on_disk, const std::optional<Fields>& shown, std::string_view note_id) {
    if (!shown || (on_disk.note && holds(*on_disk.note, *shown))) return {};
    return changed_on_disk(note_id);
}
// The note's file `rel` read before a change of it, refused as changed when
// it no longer holds `shown`. A change bound to what the page was shown
// holds the vault's lock from this read on, so that another copy of the
// program cannot come between.
template <class Fields>
Result<NoteOnDisk> read_note_as_shown(OpenVault& vault, const std::string& rel, const std::optional<Fields>& shown,
                                      std::string_view note_id) {
    if (shown) vault.lock_manifests();
    NoteOnDisk on_disk = TRY(read_note_file(vault.root(), rel));
    TRY(require_as_shown(on_disk, shown, note_id));
    return on_disk;
}
// The answer of a change bound to the version read (Root::replace_file and
// remove_file with a version): another file at the name is refused as
// changed, and no file at all answers `gone`.
Result<void> bound_answer(fs::Bound bound, std::string_view note_id, Result<void> gone);
// Removes the note's file `rel` ("Failed to delete note: " + cause); with
// `shown`, only that very file while it holds what was shown, else as
// bound_answer says. Without it nothing is read first.
template <class Fields>
Result<void> remove_note_file(OpenVault& vault, const std::string& rel, const std::optional<Fields>& shown,
                              std::string_view note_id, Result<void> gone) {
    if (!shown) return with_prefix("Failed to delete note: ", vault.root().remove_file(rel));
    NoteOnDisk on_disk = TRY(read_note_as_shown(vault, rel, shown, note_id));
    fs::Bound removed = TRY(with_prefix("Failed to delete note: ", vault.root().remove_file(rel, &on_disk.version)));
    return bound_answer(removed, note_id, std::move(gone));
}

// The pieces of `value` (brackets already off) by parse_list_value's rule.
template <class F>
void split_list_value(std::string_view value, F&& each) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = value.find(',', start);
        std::string_view piece =
            text::trim_white_space(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty()) each(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

template <class F>
void for_each_list_item(std::string_view raw, F&& each) {
    split_list_value(trim_list_brackets(raw), each);
}

}  // namespace vd
