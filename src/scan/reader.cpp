#include "scan/reader.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>

#include "base/fs.h"
#include "base/utf8.h"

namespace vd::scan {

Result<std::string_view> read_note_text(const vault::Root& root, int dir, const std::string& folder, const Entry& entry) {
    // A folder named like a note fails as reading it would, without a call.
    if (entry.type == DT_DIR) return fail(fs::system_message(EISDIR));
    fs::Fd fd;
    if (entry.type == DT_REG) {
        // No link to follow: the name itself is the file.
        fd = fs::Fd(::openat(dir, entry.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) return fail(vault::cause(errno));
    } else {
        fd = TRY(root.open(folder + "/" + entry.name, O_RDONLY | O_NONBLOCK));
    }
    static thread_local std::string buffer;
    // The note before is done with; a buffer grown for one very large note
    // is not kept for the rest of the run.
    if (buffer.size() > (std::size_t{8} << 20)) std::string().swap(buffer);
    std::size_t n = TRY(fs::read_all(fd.get(), buffer, vault::kMaxNoteBytes));
    std::string_view text(buffer.data(), n);
    if (!utf8::valid(text)) return fail(std::string(fs::kNotUtf8));
    return text;
}

}  // namespace vd::scan
