// The shell's decisions about addresses and folders, without the toolkit:
// which addresses the window may show, which ones go to the user's browser,
// and where the documents folder is.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vd::shell {

// Whether `url` is one of the embedded pages: `origin` itself or a path
// under it ("verdalis://localhost", "verdalis://localhost/country/de"), and
// nothing else ("verdalis://localhost.evil/", "https://...").
bool is_local_url(std::string_view origin, std::string_view url);

// Checks that `url` is an http or https address with a host (the scheme in any
// letter case), with no white space or control characters; the failure says
// why it is refused.
Result<void> check_external_url(std::string_view url);

// The documents folder: the XDG one when it is set and a real absolute path,
// otherwise `home` + "/Documents". A path with a "~" component (an unexpanded
// home) is never given out. Either argument may be null.
Result<std::string> choose_document_dir(const char* xdg_documents, const char* home);

}  // namespace vd::shell
