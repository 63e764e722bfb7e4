// The walker: lists a vault's note folders and note files through directory
// descriptors (the listing's entry types, no stat per entry) and shares the
// reading out to the scan threads in chunks. Whatever the number of threads,
// the notes reach their outputs in walk order (folders in the order given,
// files in listing order) and a failure is the one a single thread would
// meet first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/function_ref.h"
#include "base/result.h"
#include "scan/reader.h"
#include "vault/note_file.h"
#include "vault/root.h"

namespace vd::scan {

// What a scan does with a folder that cannot be listed or a note-file
// candidate that cannot be read as UTF-8 text.
enum class OnUnreadable {
    Fail,      // the folder's listing text + cause, or "Failed to read note: " + cause
    PassOver,  // skip the folder or the file without a word
};

struct Folder {
    std::string path;               // beneath the vault, e.g. notes/de
    std::string_view list_failure;  // e.g. "Failed to read country directory: "
};

// The folders directly under `path` (notes), in listing order. Plain files
// are passed over, and so are links that lead nowhere; a link that leads
// out of the vault counts as a folder, which then fails to be listed.
Result<std::vector<Entry>> list_note_folders(const vault::Root& root, const std::string& path);

namespace detail {
struct Sink {
    FunctionRef<void(std::size_t chunks)> prepare;
    FunctionRef<void(std::size_t chunk, std::size_t folder, std::string_view file, const NoteView& note)> note;
};
Result<void> run(const vault::Root& root, std::span<const Folder> folders, OnUnreadable mode, Sink sink);
}  // namespace detail

// Visits every note of `folders`: visit(folder_index, note, out) with the
// output of the note's chunk. The chunks' outputs come back in walk order;
// one chunk's notes are visited by one thread, in order.
template <class Out, class F>
Result<std::vector<Out>> scan_notes(const vault::Root& root, std::span<const Folder> folders, OnUnreadable mode,
                                    F&& visit) {
    std::vector<Out> outs;
    auto prepare = [&](std::size_t chunks) { outs.resize(chunks); };
    auto note = [&](std::size_t chunk, std::size_t folder, std::string_view, const NoteView& n) {
        visit(folder, n, outs[chunk]);
    };
    TRY(detail::run(root, folders, mode, detail::Sink{prepare, note}));
    return outs;
}

// The rows that keep(folder_index, note, rows) makes of every note of
// `folders`, in walk order; an unreadable folder or note fails the whole.
template <class Row, class Keep>
Result<std::vector<Row>> collect_notes(const vault::Root& root, std::span<const Folder> folders, Keep&& keep) {
    auto chunks = TRY(scan_notes<std::vector<Row>>(
        root, folders, OnUnreadable::Fail,
        [&](std::size_t folder, const NoteView& note, std::vector<Row>& out) { keep(folder, note, out); }));
    std::vector<Row> rows;
    for (auto& chunk : chunks)
        for (Row& row : chunk) rows.push_back(std::move(row));
    return rows;
}

// Newest first: dates compared as bytes, the later first; rows of equal
// dates keep their order (walk order, as the scans hand them over).
template <class Row, class DateOf>
void sort_newest_first(std::vector<Row>& rows, DateOf date_of) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return date_of(a) > date_of(b); });
}

// Fails with "Note {id} is stored in more than one file" when a note file of
// `folder` other than <id>.md has `id` on its header's id line, by the
// listings' own rules: a sync tool's conflict copy keeps the id of the note
// it copies, and a change by id must not land on the file the user did not
// mean. Files are told apart by what they are, not by their names: a link to
// <id>.md, or <id>.md listed under another spelling where names are looked
// up without regard to case, is no second file. Candidates that cannot be
// read or are no notes are passed over, as the listings never show them either.
Result<void> require_single_file(const vault::Root& root, const std::string& folder, std::string_view id);

}  // namespace vd::scan
