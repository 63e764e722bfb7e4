// The open vault's folder as a directory descriptor. Every path below it (a
// relative path from vault/layout.h) is resolved beneath it: a symbolic link
// that stays inside the vault is followed, one that leads out of it makes the
// path fail to read or write, with the cause kOutside. Files are read only
// when they are regular files (see fs::read_all), so a FIFO or a device in
// the vault fails as a file that cannot be read instead of blocking.
#pragma once

#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/result.h"

namespace vd::vault {

inline constexpr std::string_view kOutside = "path leads out of the vault";

// The cause text of a failed call's errno, with kOutside for EXDEV.
std::string cause(int err);

class Root {
public:
    // Never fails: a folder that cannot be opened makes every access below
    // fail with that folder's cause, as paths under it would.
    explicit Root(const fs::Path& folder);

    // Something is there (its metadata can be read, or it is a link leading
    // out of the vault, which then fails to be read).
    bool exists(const std::string& rel) const;
    // Opens beneath the vault; `flags` as for open(2).
    Result<fs::Fd> open(const std::string& rel, int flags) const;
    Result<fs::Fd> open_folder(const std::string& rel) const;  // for listing

    Result<std::string> read_bytes(const std::string& rel) const;
    Result<std::string> read_text(const std::string& rel) const;  // must be UTF-8
    // The text with the version of the file it was read from, for a replace
    // or removal that must find that very file, unchanged.
    struct VersionedText {
        std::string text;
        fs::FileVersion version;
    };
    Result<VersionedText> read_text_versioned(const std::string& rel) const;

    // Creates the folder and every missing parent, beneath the vault.
    Result<void> create_dirs(const std::string& rel) const;
    // The crash-safe replace (fs::replace_file) of a file beneath the vault.
    Result<void> replace_file(const std::string& rel, std::string_view data) const;
    // The same, only over the file of that version when one is given (fs::replace_file_at).
    Result<fs::Bound> replace_file(const std::string& rel, std::string_view data,
                                   const fs::FileVersion* only_over) const;
    // The same, failing (EEXIST) when something is there already.
    Result<void> create_file_exclusive(const std::string& rel, std::string_view data) const;
    // Waits for the advisory lock (fs::lock_file_at) on a file beneath the vault,
    // making it and its folder when missing; neither is reached through a link.
    Result<fs::FileLock> lock_file(const std::string& rel) const;
    Result<void> remove_file(const std::string& rel) const;
    Result<fs::Bound> remove_file(const std::string& rel, const fs::FileVersion* only) const;

    int fd() const { return fd_.get(); }

private:
    // The folder that holds `rel`, and the last component of `rel`.
    Result<fs::Fd> parent_of(const std::string& rel, std::string& name) const;

    fs::Fd fd_;
    int err_ = 0;
};

}  // namespace vd::vault
