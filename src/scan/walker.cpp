#include "scan/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "scan/pool.h"
#include "vault/layout.h"

namespace vd::scan {

namespace {

// Notes per chunk: enough to make a chunk's set-up cheap, few enough that
// one large folder is shared among the threads.
constexpr std::size_t kChunk = 32;

// The entries of an open folder, or the errno of a failed listing.
Result<std::vector<Entry>> list_open_folder(fs::Fd fd, bool notes_only) {
    DIR* d = ::fdopendir(fd.get());
    if (!d) return fail(vault::cause(errno));
    fd.release();
    std::vector<Entry> out;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (notes_only && !layout::is_note_candidate(name)) continue;
        out.push_back(Entry{std::string(name), e->d_type});
    }
    int err = errno;
    ::closedir(d);
    if (err) return fail(vault::cause(err));
    return out;
}

struct Listing {
    std::vector<Entry> entries;  // the note-file candidates
    std::optional<std::string> failure;
};

struct Chunk {
    std::size_t folder, begin, end;
};

struct ChunkResult {
    std::optional<std::string> failure;  // the first, in listing order
};

}  // namespace

Result<std::vector<Entry>> list_note_folders(const vault::Root& root, const std::string& path) {
    fs::Fd fd = TRY(root.open_folder(path));
    std::vector<Entry> entries = TRY(list_open_folder(std::move(fd), false));
    std::vector<Entry> folders;
    for (Entry& e : entries) {
        if (e.type != DT_DIR) {
            if (e.type != DT_LNK && e.type != DT_UNKNOWN) continue;
            fs::Opened o = fs::open_beneath(root.fd(), path + "/" + e.name, O_PATH | O_DIRECTORY);
            if (!o.fd && o.err != EXDEV && o.err != ELOOP) continue;
        }
        folders.push_back(std::move(e));
    }
    return folders;
}

namespace detail {

Result<void> run(const vault::Root& root, std::span<const Folder> folders, OnUnreadable mode, Sink sink) {
    // First every folder is listed, then the notes are read in chunks; both
    // spread over the threads.
    std::vector<Listing> listings(folders.size());
    parallel_for(folders.size(), [&](std::size_t i) {
        auto fd = root.open_folder(folders[i].path);
        auto listed = fd ? list_open_folder(std::move(fd).value(), true) : Result<std::vector<Entry>>(std::move(fd).release_error());
        if (listed) listings[i].entries = std::move(listed).value();
        else listings[i].failure = std::string(folders[i].list_failure) + std::move(listed).error();
    });

    std::vector<Chunk> chunks;
    for (std::size_t f = 0; f < listings.size(); ++f)
        for (std::size_t b = 0; b < listings[f].entries.size(); b += kChunk)
            chunks.push_back({f, b, std::min(b + kChunk, listings[f].entries.size())});
    sink.prepare(chunks.size());

    std::vector<ChunkResult> results(chunks.size());
    parallel_for(chunks.size(), [&](std::size_t c) {
        const Chunk& chunk = chunks[c];
        const Folder& folder = folders[chunk.folder];
        auto dir = root.open_folder(folder.path);
        if (!dir) {
            results[c].failure = std::string(folder.list_failure) + std::move(dir).error();
            return;
        }
        const auto& entries = listings[chunk.folder].entries;
        for (std::size_t k = chunk.begin; k < chunk.end; ++k) {
            auto text = read_note_text(root, dir->get(), folder.path, entries[k]);
            if (!text) {
                if (mode == OnUnreadable::PassOver) continue;
                results[c].failure = "Failed to read note: " + std::move(text).error();
                return;
            }
            std::optional<NoteView> note = parse_note_view(*text);
            if (note) sink.note(c, chunk.folder, entries[k].name, *note);
        }
    });

    if (mode == OnUnreadable::PassOver) return {};
    // The failure a single thread would meet first: folders in order, and in
    // a folder its listing before its notes, chunk by chunk.
    std::size_t c = 0;
    for (std::size_t f = 0; f < listings.size(); ++f) {
        if (listings[f].failure) return fail(std::move(*listings[f].failure));
        for (; c < chunks.size() && chunks[c].folder == f; ++c)
            if (results[c].failure) return fail(std::move(*results[c].failure));
    }
    return {};
}

}  // namespace detail

namespace {

// A file as the file system knows it, whatever the name or link it was
// reached by; nothing when it cannot be reached beneath the vault.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const vault::Root& root, const std::string& rel) {
    auto fd = root.open(rel, O_PATH);
    struct stat st;
    if (!fd || ::fstat(fd->get(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Where a file system numbers a file by the spelling it was looked up under
// (exFAT through FUSE does), the note's own entry listed as berlin.md shows
// another inode than Berlin.md. The folder then lists no <id>.md, so the
// lookup found one of the other entries; `other`, the only one left that
// carries the id, is it when it holds the very bytes of the note. A real
// copy beside a listed <id>.md, or beside the note's entry, still counts.
bool is_own_entry_elsewhere(const vault::Root& root, const std::string& folder, const std::string& own,
                            const std::string& self_path, const std::string& other) {
    auto dir = root.open_folder(folder);
    if (!dir) return false;
    auto listed = list_open_folder(std::move(dir).value(), true);
    if (!listed || std::any_of(listed->begin(), listed->end(), [&](const Entry& e) { return e.name == own; })) return false;
    auto mine = root.read_bytes(self_path, vault::kMaxNoteBytes);
    auto theirs = root.read_bytes(folder + "/" + other, vault::kMaxNoteBytes);
    return mine && theirs && *mine == *theirs;
}

}  // namespace

Result<void> require_single_file(const vault::Root& root, const std::string& folder, std::string_view id) {
    const std::string own = std::string(id) + std::string(layout::kNoteExtension);
    // The entries other than <id>.md that carry the id, a list per chunk, so
    // that no two threads share one.
    std::vector<std::vector<std::string>> found;
    auto prepare = [&](std::size_t chunks) { found.assign(chunks, {}); };
    auto note = [&](std::size_t chunk, std::size_t, std::string_view name, const NoteView& n) {
        if (n.id == id && name != own) found[chunk].emplace_back(name);
    };
    const Folder only[] = {{folder, {}}};
    TRY(detail::run(root, only, OnUnreadable::PassOver, detail::Sink{prepare, note}));
    std::vector<std::string> others;
    for (auto& names : found)
        for (auto& name : names) others.push_back(std::move(name));
    if (others.empty()) return {};

    // The same device and inode is the note itself: a link to it, or (where
    // names are looked up without regard to case) its own entry listed under
    // another spelling of <id>.md.
    const std::string self_path = layout::note_file(folder, id);
    std::optional<FileId> self = file_id(root, self_path);
    std::erase_if(others, [&](const std::string& name) { return self && file_id(root, folder + "/" + name) == self; });
    if (others.size() == 1 && self && is_own_entry_elsewhere(root, folder, own, self_path, others[0])) others.clear();
    if (others.empty()) return {};
    return fail("Note " + std::string(id) + " is stored in more than one file");
}

}  // namespace vd::scan
