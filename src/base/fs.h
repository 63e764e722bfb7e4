// The file-system facilities the commands use. Failures carry the system's
// own message as their text, so callers can put "Failed to <action>: " before it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace vd::fs {

using Path = std::filesystem::path;

// A country slug, topic id, note id or image name used as one path component:
// not empty, no "/", "\", ":" or NUL, and neither "." nor "..".
bool is_plain_component(std::string_view s);
// The same check as a command step; `what` names the argument in the error.
Result<void> require_plain_component(std::string_view what, std::string_view value);

// A file or folder exists when its metadata can be read.
bool exists(const Path& p);

// Whole files are read through descriptors (read_all, read_whole). Only
// regular files are read: a folder fails with the system's EISDIR message,
// anything else (a FIFO, a device) with kNotRegular; text must be UTF-8, else
// kNotUtf8.
inline constexpr std::string_view kNotRegular = "not a regular file";
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Reads the open file `fd` whole into `buffer` (grown as needed, never
// shrunk) and gives the number of bytes read; regular files only, as above.
Result<std::size_t> read_all(int fd, std::string& buffer);
// The open file `fd` whole; `must_be_utf8` for text.
Result<std::string> read_whole(int fd, bool must_be_utf8);

// What tells one state of a file from another without reading it: the file
// itself (device and inode), its size and the time its content last changed.
struct FileVersion {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_s = 0, mtime_ns = 0;
    bool operator==(const FileVersion&) const = default;
};
// The version of the open file `fd`. Taken before the file is read, a change
// made while it is read makes the file's next version differ from it.
Result<FileVersion> version_of(int fd);

// Opens `rel` (a relative path of plain components) beneath the folder
// `root`: links are followed only while they stay beneath it (Linux openat2
// with RESOLVE_BENEATH; where that call is missing, no link is followed).
// `err` is the errno of a failure; EXDEV means the path leads out of `root`.
struct Opened {
    Fd fd;
    int err = 0;
};
Opened open_beneath(int root, const std::string& rel, int flags);

// Writes all of `data` to the open file `fd`, flushes it to disk and closes
// `fd` (also on failure): the one write-and-sync step of every file we write.
Result<void> write_and_sync(int fd, std::string_view data);

// Flushes the entries of the open folder `dir` (which may be an O_PATH
// descriptor) to disk: a name renamed, linked or made in a folder survives a
// power cut only once the folder itself is synced. A file system that cannot
// sync a folder, or a folder we may not read, is left as it is.
Result<void> sync_folder(int dir);

// Crash-safe replace: the data goes to a temporary file in the same folder,
// is flushed to disk, and is renamed over the target, so the target is either
// the old or the new content, never a torn mix; the folder is synced after the
// rename, so that a replace that returned survives a power cut. The temporary
// name is short, of fixed length, and ends in ".tmp", so it never looks like a
// note file.
// The new file keeps the old one's mode (and owner where allowed); a file
// that its owner, or we, may not write is refused with EACCES, as a plain
// write would be. A link at the target's name is replaced like a missing
// file, its target neither read nor written.
Result<void> replace_file(const Path& p, std::string_view data);
// The same, but fails (EEXIST) when the target already exists; nothing is
// replaced then.
Result<void> create_file_exclusive(const Path& p, std::string_view data);
// Both for the entry `name` of the open folder `dir` (which may be an O_PATH
// descriptor): every step works in that folder, whatever its path.
Result<void> replace_file_at(int dir, const std::string& name, std::string_view data);
Result<void> create_file_exclusive_at(int dir, const std::string& name, std::string_view data);

// What a replace or removal bound to one version of its file did: it went
// through, or it found another file at the name (kChanged) or none (kGone)
// and left the folder as it was.
enum class Bound { kDone, kChanged, kGone };
// The replace, but only over the file `only_over`, the version a caller read
// and decided on. Where the file system can swap two names
// (renameat2 RENAME_EXCHANGE) the new file is swapped in and what it swapped
// out is checked to be that very file, unchanged; any other file is swapped
// back. Elsewhere (exFAT, FAT) the check comes right before a plain rename.
// A null `only_over` replaces whatever is there, as the form above does.
Result<Bound> replace_file_at(int dir, const std::string& name, std::string_view data, const FileVersion* only_over);
// Removes the entry `name` (a link itself, never its target), then syncs the
// folder; and the same bound to one version: the file is first renamed to a
// temporary name and checked there, and any other file is renamed back
// (never over a file that took the name meanwhile). Where the file system
// has no rename that refuses to replace, the check comes right before a
// plain removal.
Result<void> remove_file_at(int dir, const std::string& name);
Result<Bound> remove_file_at(int dir, const std::string& name, const FileVersion* only);

// An advisory lock (flock) on a lock file, held until this value goes; other
// programs taking the same lock wait for it meanwhile.
class FileLock {
public:
    FileLock() = default;
    bool held() const { return static_cast<bool>(fd_); }

private:
    friend Result<FileLock> lock_file_at(int dir, const std::string& name);
    explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;  // closing it drops the lock
};
// Waits for the lock on the entry `name` of the open folder `dir`, making the
// file when missing; never through a link.
Result<FileLock> lock_file_at(int dir, const std::string& name);

// Makes the folder and its missing parents, syncing the folder that holds
// each one made, so that a file written into it later survives a power cut.
Result<void> create_dirs(const Path& p);

std::string system_message(int err);

}  // namespace vd::fs
