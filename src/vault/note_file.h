// Note files: a front-matter header between two "---" lines, an empty line,
// then the Markdown text. The one reader and the writers' templates for
// country and topic notes alike, and the one walk over a folder of notes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/result.h"
#include "models/records.h"

namespace vd {

// The note in `text`, or nullopt when the text is not a note (its first line
// is not exactly "---"). Never fails otherwise.
std::optional<Note> parse_note(std::string_view text);

// The list rule of the reader: brackets off both ends, then the pieces
// between commas, White_Space-trimmed, empty ones dropped.
std::string_view trim_list_brackets(std::string_view value);
std::vector<std::string> parse_list_value(std::string_view value);

// The two list forms of the writers. The quoted form escapes each item; the
// plain form writes items unchanged.
std::string quoted_list(const std::vector<std::string>& items);
std::string plain_list(const std::vector<std::string>& items);

// The three file templates; every value goes in unchanged except the lists.
std::string new_country_note_text(std::string_view id, std::string_view date, std::string_view title,
                                  const Tags& tags, std::string_view country_slug, std::string_view content);
std::string rewritten_country_note_text(std::string_view id, std::string_view date, std::string_view title,
                                        const Tags& tags, std::string_view content);
std::string topic_note_text(std::string_view id, std::string_view title, std::string_view date, const Tags& tags,
                            std::string_view topic_id, const std::vector<std::string>& country_targets,
                            std::string_view content);

// A value that goes on a header line unescaped (a title, an id, an item of a
// plain list) must not hold a line feed or carriage return: it would end its
// line and the rest would be read as further header lines.
Result<void> require_single_line(std::string_view what, std::string_view value);
Result<void> require_single_line_items(std::string_view what, const std::vector<std::string>& items);

// What a walk over a note folder does when the folder cannot be listed or a
// note-file candidate cannot be read as UTF-8 text.
enum class OnUnreadable {
    Fail,      // the folder's failure text, or "Failed to read note: " + cause
    PassOver,  // skip the folder or the file without a word
};

namespace detail {
// A borrowed callable, so the walk itself lives in one .cpp file.
struct NoteVisitor {
    void* obj;
    Result<void> (*call)(void*, const fs::Path&, Note&&);
};
Result<void> walk_note_folder(const fs::Path& folder, std::string_view list_failure, OnUnreadable mode,
                              NoteVisitor visit);
}  // namespace detail

// Visits every note of `folder` in listing order, reading the note-file
// candidates (extension exactly "md") one at a time through `parse_note`;
// texts that are not notes and other entries are passed over. `visit` gets
// (const fs::Path& file, Note&& note) and returns void or Result<void>; a
// failure it returns ends the walk with that failure. A folder that cannot
// be listed fails with `list_failure` followed by the cause (or is passed
// over, with OnUnreadable::PassOver).
template <class F>
Result<void> for_each_note(const fs::Path& folder, std::string_view list_failure, F&& visit,
                           OnUnreadable mode = OnUnreadable::Fail) {
    using Fn = std::remove_reference_t<F>;
    detail::NoteVisitor v{const_cast<void*>(static_cast<const void*>(&visit)),
                          [](void* o, const fs::Path& file, Note&& note) -> Result<void> {
                              Fn& f = *static_cast<Fn*>(o);
                              if constexpr (std::is_void_v<std::invoke_result_t<Fn&, const fs::Path&, Note&&>>) {
                                  f(file, std::move(note));
                                  return {};
                              } else {
                                  return f(file, std::move(note));
                              }
                          }};
    return detail::walk_note_folder(folder, list_failure, mode, v);
}

}  // namespace vd
