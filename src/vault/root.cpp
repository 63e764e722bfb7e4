#include "vault/root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>


namespace vd::vault {

std::string cause(int err) {
    if (err == EXDEV) return std::string(kOutside);
    return fs::system_message(err);
}

Root::Root(const fs::Path& folder) : fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_) err_ = errno;
}

Result<fs::Fd> Root::open(const std::string& rel, int flags) const {
    if (err_) return fail(cause(err_));
    fs::Opened o = fs::open_beneath(fd_.get(), rel, flags);
    if (!o.fd) return fail(cause(o.err));
    return std::move(o.fd);
}

Result<fs::Fd> Root::open_folder(const std::string& rel) const { return open(rel, O_RDONLY | O_DIRECTORY); }

bool Root::exists(const std::string& rel) const {
    if (err_) return false;
    fs::Opened o = fs::open_beneath(fd_.get(), rel, O_PATH);
    // A link out of the vault is there all the same: reading it must fail
    // with its cause rather than pass for a missing file.
    return o.fd || o.err == EXDEV || o.err == ELOOP;
}

// Without blocking: opening a FIFO for reading would wait for a writer.
Result<std::string> Root::read_bytes(const std::string& rel) const {
    fs::Fd fd = TRY(open(rel, O_RDONLY | O_NONBLOCK));
    return fs::read_whole(fd.get(), false);
}

Result<std::string> Root::read_text(const std::string& rel) const {
    fs::Fd fd = TRY(open(rel, O_RDONLY | O_NONBLOCK));
    return fs::read_whole(fd.get(), true);
}

Result<Root::VersionedText> Root::read_text_versioned(const std::string& rel) const {
    fs::Fd fd = TRY(open(rel, O_RDONLY | O_NONBLOCK));
    // Before the read: a change made while it reads gives the file another version.
    fs::FileVersion version = TRY(fs::version_of(fd.get()));
    std::string text = TRY(fs::read_whole(fd.get(), true));
    return VersionedText{std::move(text), version};
}

Result<fs::Fd> Root::parent_of(const std::string& rel, std::string& name) const {
    std::size_t slash = rel.rfind('/');
    if (slash == std::string::npos) {
        if (err_) return fail(cause(err_));
        name = rel;
        int copy = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return fail(cause(errno));
        return fs::Fd(copy);
    }
    name = rel.substr(slash + 1);
    return open(rel.substr(0, slash), O_PATH | O_DIRECTORY);
}

Result<void> Root::create_dirs(const std::string& rel) const {
    if (err_) return fail(cause(err_));
    // Each prefix in turn: opened beneath the vault when it is there, made in
    // the folder before it when it is not.
    fs::Fd parent(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!parent) return fail(cause(errno));
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = rel.find('/', start);
        std::string prefix = rel.substr(0, slash);
        std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        fs::Opened o = fs::open_beneath(fd_.get(), prefix, O_PATH | O_DIRECTORY);
        if (!o.fd && o.err == ENOENT) {
            if (::mkdirat(parent.get(), part.c_str(), 0777) == 0) {
                // The new folder's name must survive a power cut for the files put in it to.
                TRY(fs::sync_folder(parent.get()));
            } else if (errno != EEXIST) {
                return fail(cause(errno));
            }
            o = fs::open_beneath(fd_.get(), prefix, O_PATH | O_DIRECTORY);
        }
        if (!o.fd) return fail(cause(o.err));
        if (slash == std::string::npos) return {};
        parent = std::move(o.fd);
        start = slash + 1;
    }
}

Result<void> Root::replace_file(const std::string& rel, std::string_view data) const {
    std::string name;
    fs::Fd dir = TRY(parent_of(rel, name));
    // The folder was resolved beneath the vault; the replace then works in it
    // through its descriptor, and its rename puts a new file in place of
    // whatever the name was, a link included: a link's target is neither
    // written nor asked for its mode.
    return fs::replace_file_at(dir.get(), name, data);
}

Result<fs::Bound> Root::replace_file(const std::string& rel, std::string_view data,
                                     const fs::FileVersion* only_over) const {
    std::string name;
    fs::Fd dir = TRY(parent_of(rel, name));
    return fs::replace_file_at(dir.get(), name, data, only_over);
}

Result<void> Root::create_file_exclusive(const std::string& rel, std::string_view data) const {
    std::string name;
    fs::Fd dir = TRY(parent_of(rel, name));
    return fs::create_file_exclusive_at(dir.get(), name, data);
}

Result<fs::FileLock> Root::lock_file(const std::string& rel) const {
    if (err_) return fail(cause(err_));
    std::size_t slash = rel.rfind('/');
    if (slash == std::string::npos) return fs::lock_file_at(fd_.get(), rel);
    // The folder is made when missing, then opened without following a link,
    // even one that stays in the vault, and so is the file: a lock taken
    // through a link could be another file than the one other programs lock.
    std::string folder = rel.substr(0, slash);
    TRY(create_dirs(folder));
    fs::Fd dir = TRY(open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    return fs::lock_file_at(dir.get(), rel.substr(slash + 1));
}

Result<void> Root::remove_file(const std::string& rel) const {
    std::string name;
    fs::Fd dir = TRY(parent_of(rel, name));
    return fs::remove_file_at(dir.get(), name);
}

Result<fs::Bound> Root::remove_file(const std::string& rel, const fs::FileVersion* only) const {
    std::string name;
    fs::Fd dir = TRY(parent_of(rel, name));
    return fs::remove_file_at(dir.get(), name, only);
}

}  // namespace vd::vault
