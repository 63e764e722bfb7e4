#include "base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace vd::fs {

std::string system_message(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {
Error errno_error() { return Error{system_message(errno)}; }
}  // namespace

bool is_plain_component(std::string_view s) {
    if (s.empty() || s == "." || s == "..") return false;
    return s.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Result<void> require_plain_component(std::string_view what, std::string_view value) {
    if (is_plain_component(value)) return {};
    return fail("Invalid " + std::string(what) + ": must be a single path component");
}

bool exists(const Path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

bool is_dir(const Path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string extension(const Path& p) {
    std::string name = p.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

bool is_note_candidate(const Path& p) { return extension(p) == "md"; }

bool is_utf8(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        // Most note text is ASCII: step over it eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) { ++i; continue; }
        std::size_t len;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

Result<std::string> read_bytes(const Path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_error();
    // No fstat: reading a folder fails with EISDIR by itself. Most files
    // (notes) fit the scratch buffer and are copied out at their exact size;
    // a larger one continues in the string itself.
    static thread_local char scratch[65536];
    std::string data;
    std::size_t used = 0;
    bool in_scratch = true;
    for (;;) {
        char* dst;
        std::size_t room;
        if (in_scratch) {
            dst = scratch + used;
            room = sizeof scratch - used;
        } else {
            if (used == data.size()) data.resize(data.size() * 2);
            dst = data.data() + used;
            room = data.size() - used;
        }
        ssize_t got = ::read(fd, dst, room);
        if (got < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Error{system_message(err)};
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        if (in_scratch && used == sizeof scratch) {
            data.assign(scratch, used);
            data.resize(used * 2);
            in_scratch = false;
        }
    }
    ::close(fd);
    if (in_scratch) data.assign(scratch, used);
    else data.resize(used);
    return data;
}

Result<std::string> read_text(const Path& p) {
    std::string data = TRY(read_bytes(p));
    if (!is_utf8(data)) return fail("stream did not contain valid UTF-8");
    return data;
}

Result<void> write_and_sync(int fd, std::string_view data) {
    Result<void> done;
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            done = errno_error();
            break;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    if (done && ::fdatasync(fd) != 0) done = errno_error();
    if (::close(fd) != 0 && done) done = errno_error();
    return done;
}

namespace {

// Writes `data` to a fresh temporary file beside `target` and returns its
// path. The name has a fixed length, so a target whose name is as long as the
// file system allows still gets one. When the target exists (`old`), the new
// file takes its mode and, where the system lets us, its owner and group: a
// rename must not make a private note readable by everyone.
Result<Path> write_temp_beside(const Path& target, std::string_view data, const struct stat* old) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    Path dir = target.parent_path();
    for (int attempt = 0;; ++attempt) {
        char name[24];
        std::snprintf(name, sizeof name, ".%016llx.tmp", static_cast<unsigned long long>(rng()));
        Path tmp = dir / name;
        // Never wider than the old mode, even for the moment before fchmod.
        mode_t mode = old ? (old->st_mode & 0777) : 0644;
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 8) continue;
            return errno_error();
        }
        Result<void> kept;
        if (old) {
            // Owner and group where allowed (root, or a group we belong to);
            // the mode after that, since a change of owner clears set-id bits.
            if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
            if (::fchmod(fd, old->st_mode & 07777) != 0) kept = errno_error();
        }
        if (kept) kept = write_and_sync(fd, data);
        else ::close(fd);
        if (!kept) {
            ::unlink(tmp.c_str());
            return Error{std::move(kept).error()};
        }
        return tmp;
    }
}

}  // namespace

Result<void> replace_file(const Path& p, std::string_view data) {
    struct stat old;
    bool had_old = ::stat(p.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (had_old) {
        // A plain write would be refused here, so the rename must be too: a
        // file its owner may not write, or one we may not write.
        if (!(old.st_mode & S_IWUSR)) return Error{system_message(EACCES)};
        if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
            return Error{system_message(EACCES)};
    }
    Path tmp = TRY(write_temp_beside(p, data, had_old ? &old : nullptr));
    if (::rename(tmp.c_str(), p.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Error{system_message(err)};
    }
    return {};
}

Result<void> create_file_exclusive(const Path& p, std::string_view data) {
    // Fail early, before writing anything, when the target is already there.
    if (vd::fs::exists(p)) return Error{system_message(EEXIST)};
    Path tmp = TRY(write_temp_beside(p, data, nullptr));
    // link() fails with EEXIST rather than replacing, which keeps this exclusive.
    int rc = ::link(tmp.c_str(), p.c_str());
    int err = errno;
    ::unlink(tmp.c_str());
    if (rc == 0) return {};
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS) return Error{system_message(err)};
    // File systems without hard links (FAT on a memory stick): an exclusive
    // create of the target itself is the best we can do there.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno_error();
    return write_and_sync(fd, data);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

Result<FileLock> lock_file(const Path& p) {
    // Neither the file nor its folder through a link (that could make a file
    // elsewhere), and never waiting in open() on a FIFO or device put there.
    const Path folder = p.parent_path();
    const int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int dir = ::open(folder.c_str(), folder_flags);
    if (dir < 0 && errno == ENOENT && ::mkdir(folder.c_str(), 0777) == 0) dir = ::open(folder.c_str(), folder_flags);
    if (dir < 0) return errno_error();
    int fd = ::openat(dir, p.filename().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    int open_err = errno;
    ::close(dir);
    if (fd < 0) return Error{system_message(open_err)};
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return Error{system_message(err)};
    }
    return FileLock(fd);
}

Result<void> create_dirs(const Path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) return Error{system_message(ec.value())};
    return {};
}

Result<void> remove_file(const Path& p) {
    if (::unlink(p.c_str()) != 0) return errno_error();
    return {};
}

Result<std::vector<Path>> list_dir(const Path& p) {
    DIR* d = ::opendir(p.c_str());
    if (!d) return errno_error();
    std::vector<Path> out;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        out.push_back(p / std::string(name));
    }
    ::closedir(d);
    return out;
}

}  // namespace vd::fs
