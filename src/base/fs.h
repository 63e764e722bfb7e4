// The file-system facilities the commands use. Failures carry the system's
// own message as their text, so callers can put "Failed to <action>: " before it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
bool is_dir(const Path& p);

// The extension: what follows the last dot of the file name, where a name
// whose only dot is its first character has none.
std::string extension(const Path& p);
// A folder entry that a note reader considers: extension exactly "md".
bool is_note_candidate(const Path& p);

Result<std::string> read_text(const Path& p);   // whole file, must be UTF-8
Result<std::string> read_bytes(const Path& p);  // whole file, any bytes
bool is_utf8(std::string_view s);

// Writes all of `data` to the open file `fd`, flushes it to disk and closes
// `fd` (also on failure): the one write-and-sync step of every file we write.
Result<void> write_and_sync(int fd, std::string_view data);

// Crash-safe replace: the data goes to a temporary file in the same folder,
// is flushed to disk, and is renamed over the target, so the target is either
// the old or the new content, never a torn mix. The temporary name is short,
// of fixed length, and ends in ".tmp", so it never looks like a note file.
// The new file keeps the old one's mode (and owner where allowed); a file
// that its owner, or we, may not write is refused with EACCES, as a plain
// write would be.
Result<void> replace_file(const Path& p, std::string_view data);
// The same, but fails (EEXIST) when the target already exists; nothing is
// replaced then.
Result<void> create_file_exclusive(const Path& p, std::string_view data);

// An advisory lock (flock) on a lock file, held until this value goes; other
// programs taking the same lock wait for it meanwhile.
class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock();
    bool held() const { return fd_ >= 0; }

private:
    friend Result<FileLock> lock_file(const Path& p);
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};
// Waits for the lock on `p`, making the file, and its folder but no folder
// above that, when missing.
Result<FileLock> lock_file(const Path& p);

Result<void> create_dirs(const Path& p);
Result<void> remove_file(const Path& p);
// Entries of a folder in the order the file system yields them.
Result<std::vector<Path>> list_dir(const Path& p);

std::string system_message(int err);

}  // namespace vd::fs
