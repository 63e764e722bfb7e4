// The reader: one note file, read with one read into a buffer that each
// thread keeps for all the files it reads, and its header parsed as views
// into that buffer (the note's text stays valid until the thread's next read).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/note_file.h"
#include "vault/root.h"

namespace vd::scan {

// A folder entry as the listing gives it: its name and its type (a d_type
// value; DT_UNKNOWN when the file system does not tell).
struct Entry {
    std::string name;
    unsigned char type;
};

// Reads the entry of the open folder `dir`, which lies at `folder` beneath
// the vault. A plain file is opened in the folder itself; a link (or an
// entry of unknown type) is resolved beneath the vault. Fails with the cause
// of a file that cannot be read as UTF-8 text (a folder, a FIFO or device, a
// link leading out of the vault, invalid UTF-8).
Result<std::string_view> read_note_text(const vault::Root& root, int dir, const std::string& folder, const Entry& entry);

}  // namespace vd::scan
