#include "base/fs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "base/utf8.h"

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

Result<std::string> read_whole(int fd, bool must_be_utf8) {
    std::string data;
    std::size_t n = TRY(read_all(fd, data));
    data.resize(n);
    if (must_be_utf8 && !utf8::valid(data)) return fail(std::string(kNotUtf8));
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

// A fresh temporary name. It has a fixed length, so a target whose name is as
// long as the file system allows still gets one, and ends in ".tmp", so it
// never looks like a note file.
std::string temp_name() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char name[24];
    std::snprintf(name, sizeof name, ".%016llx.tmp", static_cast<unsigned long long>(rng()));
    return name;
}

// Writes `data` to a fresh temporary file in the folder `dir` and returns its
// name. When the target exists (`old`), the new file takes its mode and,
// where the system lets us, its owner and group: a rename must not make a
// private note readable by everyone.
Result<std::string> write_temp_in(int dir, std::string_view data, const struct stat* old) {
    for (int attempt = 0;; ++attempt) {
        std::string name = temp_name();
        // Never wider than the old mode, even for the moment before fchmod.
        mode_t mode = old ? (old->st_mode & 0777) : 0644;
        int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
            ::unlinkat(dir, name.c_str(), 0);
            return std::move(kept).release_error();
        }
        return name;
    }
}

FileVersion version_from(const struct stat& st) {
    return {.device = st.st_dev,
            .inode = st.st_ino,
            .size = static_cast<std::uint64_t>(st.st_size),
            .mtime_s = st.st_mtim.tv_sec,
            .mtime_ns = st.st_mtim.tv_nsec};
}

// What stands at `name` in `dir` now: that very file of version `v`
// unchanged (kDone), another (kChanged), or nothing (kGone).
Result<Bound> compare_at(int dir, const std::string& name, const FileVersion& v) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Bound::kGone;
        return errno_error();
    }
    return S_ISREG(st.st_mode) && version_from(st) == v ? Bound::kDone : Bound::kChanged;
}

// The file system cannot do what a flag of renameat2 asks for.
bool flag_refused(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder that holds `p`, opened as a descriptor for the *at calls.
Result<Fd> parent_folder(const Path& p) {
    Path folder = p.parent_path();
    if (folder.empty()) folder = ".";
    Fd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return errno_error();
    return dir;
}

}  // namespace

Result<void> sync_folder(int dir) {
    // An O_PATH descriptor cannot be synced, so the folder is opened again.
    Fd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        // A folder we may write in but not read: nothing can sync it.
        if (errno == EACCES) return {};
        return errno_error();
    }
    if (::fsync(folder.get()) != 0) {
        // Some network and FUSE file systems do not sync folders at all.
        if (errno == EINVAL || errno == ENOTSUP) return {};
        return errno_error();
    }
    return {};
}

namespace {

// The one replace; `only_over`, when given, binds it to that version of the file.
Result<Bound> replace_at(int dir, const std::string& name, std::string_view data, const FileVersion* only_over) {
    // The old file's own metadata, never that of a link's target: a link at
    // the name is replaced by a new file like any missing one.
    struct stat old;
    bool found = ::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    int found_err = errno;
    bool had_old = found && S_ISREG(old.st_mode);
    if (only_over) {
        // Nothing is written for a file that is known to be another already.
        if (!found) return found_err == ENOENT ? Result<Bound>(Bound::kGone) : Error{system_message(found_err)};
        if (!had_old || version_from(old) != *only_over) return Bound::kChanged;
    }
    if (had_old) {
        // A plain write would be refused here, so the rename must be too: a
        // file its owner may not write, or one we may not write.
        if (!(old.st_mode & S_IWUSR)) return Error{system_message(EACCES)};
        if (::faccessat(dir, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES)
            return Error{system_message(EACCES)};
    }
    std::string tmp = TRY(write_temp_in(dir, data, had_old ? &old : nullptr));
    auto drop_temp = [&] { ::unlinkat(dir, tmp.c_str(), 0); };
    if (only_over) {
        struct stat mine;
        bool know_mine = ::fstatat(dir, tmp.c_str(), &mine, AT_SYMLINK_NOFOLLOW) == 0;
        if (::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
            // The name holds the new file now, the temporary name what it swapped out.
            Result<Bound> out = compare_at(dir, tmp, *only_over);
            if (out && *out == Bound::kDone) {
                drop_temp();
                TRY(sync_folder(dir));
                return Bound::kDone;
            }
            // Another file than the one read: it takes its name back. The
            // new file goes, unless a file put at the name in between came
            // back in its place (that one is left where it is).
            if (::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0) return errno_error();
            struct stat back;
            if (know_mine && ::fstatat(dir, tmp.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0 && same_file(back, mine))
                drop_temp();
            TRY(sync_folder(dir));
            return Bound::kChanged;
        }
        int err = errno;
        if (err == ENOENT || !flag_refused(err)) {
            drop_temp();
            return err == ENOENT ? Result<Bound>(Bound::kGone) : Error{system_message(err)};
        }
        // No swap on this file system: the check comes right before the rename.
        Result<Bound> now = compare_at(dir, name, *only_over);
        if (!now || *now != Bound::kDone) {
            drop_temp();
            return now;
        }
    }
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
        int err = errno;
        drop_temp();
        return Error{system_message(err)};
    }
    // Without this the rename itself may be lost, and the old file come back.
    TRY(sync_folder(dir));
    return Bound::kDone;
}

// The one removal; `only`, when given, binds it to that version of the file.
Result<Bound> remove_at(int dir, const std::string& name, const FileVersion* only) {
    std::string victim = name;
    if (only) {
        Bound now = TRY(compare_at(dir, name, *only));
        if (now != Bound::kDone) return now;
        for (int attempt = 0;; ++attempt) {
            std::string tmp = temp_name();
            if (::renameat2(dir, name.c_str(), dir, tmp.c_str(), RENAME_NOREPLACE) == 0) {
                Result<Bound> moved = compare_at(dir, tmp, *only);
                if (moved && *moved == Bound::kDone) {
                    victim = tmp;
                    break;
                }
                // Another file than the one read: back to its name, unless a
                // file took the name meanwhile (then it keeps the temporary one).
                (void)::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
                TRY(sync_folder(dir));
                return Bound::kChanged;
            }
            int err = errno;
            if (err == EEXIST && attempt < 8) continue;
            if (err == ENOENT) return Bound::kGone;
            if (!flag_refused(err)) return Error{system_message(err)};
            // No such rename on this file system: the check comes right before the removal.
            now = TRY(compare_at(dir, name, *only));
            if (now != Bound::kDone) return now;
            break;
        }
    }
    if (::unlinkat(dir, victim.c_str(), 0) != 0) return errno_error();
    // Until its folder is synced, a power cut can bring the file back.
    TRY(sync_folder(dir));
    return Bound::kDone;
}

}  // namespace

Result<void> replace_file_at(int dir, const std::string& name, std::string_view data) {
    TRY(replace_at(dir, name, data, nullptr));
    return {};
}

Result<Bound> replace_file_at(int dir, const std::string& name, std::string_view data, const FileVersion* only_over) {
    return replace_at(dir, name, data, only_over);
}

Result<void> remove_file_at(int dir, const std::string& name) {
    TRY(remove_at(dir, name, nullptr));
    return {};
}

Result<Bound> remove_file_at(int dir, const std::string& name, const FileVersion* only) {
    return remove_at(dir, name, only);
}

Result<FileVersion> version_of(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno_error();
    return version_from(st);
}

Result<void> replace_file(const Path& p, std::string_view data) {
    Fd dir = TRY(parent_folder(p));
    return replace_file_at(dir.get(), p.filename().string(), data);
}

namespace {

// The last resort where the file system has neither hard links nor a rename
// that refuses to replace: an exclusive create of the target itself. A write
// that fails part-way (a full disk) takes the partial file away again, so
// that a failed create leaves nothing behind to be read as torn.
Result<void> create_in_place(int dir, const std::string& name, std::string_view data) {
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno_error();
    if (Result<void> written = write_and_sync(fd, data); !written) {
        ::unlinkat(dir, name.c_str(), 0);
        return std::move(written).release_error();
    }
    return sync_folder(dir);
}

}  // namespace

Result<void> create_file_exclusive_at(int dir, const std::string& name, std::string_view data) {
    // Fail early, before writing anything, when the target is already there.
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Error{system_message(EEXIST)};
    std::string tmp = TRY(write_temp_in(dir, data, nullptr));
    // linkat() fails with EEXIST rather than replacing, which keeps this exclusive.
    int rc = ::linkat(dir, tmp.c_str(), dir, name.c_str(), 0);
    int err = errno;
    if (rc != 0 && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS)) {
        // No hard links (exFAT or FAT on a memory stick): a rename that refuses
        // to replace is just as exclusive, and the name never holds part of a file.
        rc = ::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
        if (rc == 0) return sync_folder(dir);
        err = errno;
        ::unlinkat(dir, tmp.c_str(), 0);
        if (err != EINVAL && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) return Error{system_message(err)};
        return create_in_place(dir, name, data);
    }
    ::unlinkat(dir, tmp.c_str(), 0);
    if (rc != 0) return Error{system_message(err)};
    return sync_folder(dir);
}

Result<void> create_file_exclusive(const Path& p, std::string_view data) {
    Fd dir = TRY(parent_folder(p));
    return create_file_exclusive_at(dir.get(), p.filename().string(), data);
}

Result<FileLock> lock_file_at(int dir, const std::string& name) {
    // Not through a link (that could make a file elsewhere), and never
    // waiting in open() on a FIFO or device put there.
    Fd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    if (!fd) return errno_error();
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return errno_error();
    return FileLock(std::move(fd));
}

Result<void> create_dirs(const Path& p) {
    // The folders that are missing, deepest first.
    std::vector<Path> missing;
    for (Path at = p; !at.empty() && !fs::exists(at); at = at.parent_path()) {
        if (at.has_filename()) missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) return Error{system_message(ec.value())};
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        Fd parent = TRY(parent_folder(*made));
        TRY(sync_folder(parent.get()));
    }
    return {};
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

Result<std::size_t> read_all(int fd, std::string& buffer) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno_error();
    // A folder fails as reading it would; FIFOs, devices and sockets are
    // refused before any read, since they may block or never end.
    if (S_ISDIR(st.st_mode)) return Error{system_message(EISDIR)};
    if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegular));
    std::size_t size = static_cast<std::size_t>(st.st_size);
    // One byte of room beyond the size, so that a file that has not grown is
    // read whole by one call; the buffer is only ever grown.
    if (buffer.size() < size + 1) buffer.resize(size + 1 + size / 8);
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.size()) buffer.resize(buffer.size() * 2);
        std::size_t room = buffer.size() - used;
        ssize_t got = ::read(fd, buffer.data() + used, room);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        // A short read at or beyond the size that fstat gave is the end.
        if (static_cast<std::size_t>(got) < room && used >= size) break;
    }
    return used;
}

Opened open_beneath(int root, const std::string& rel, int flags) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    // The kernel answers EAGAIN when a rename anywhere on the system races a
    // ".." step of the walk (a link inside the vault may hold one): try again.
    int tries = 0;
    do fd = ::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EAGAIN && ++tries < 64);
    if (fd >= 0) return {Fd(static_cast<int>(fd)), 0};
    if (errno != ENOSYS && errno != EPERM) return {Fd(), errno};
    // Kernels before 5.6 (or a filter that refuses the call): one component
    // at a time, following no link at all.
    Fd dir;
    int at = root;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = rel.find('/', start);
        std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        bool last = slash == std::string::npos;
        int f = ::openat(at, part.c_str(), (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        if (f < 0) return {Fd(), errno};
        if (last) return {Fd(f), 0};
        dir = Fd(f);
        at = dir.get();
        start = slash + 1;
    }
}

}  // namespace vd::fs
