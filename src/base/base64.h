// Base64 with the standard alphabet and "=" padding. The decoder accepts
// canonical text only, so that reading an image back gives exactly the text
// that stored it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vd::base64 {

std::string encode(std::string_view bytes);
// The same text put after what `out` holds: a large image's reply is built
// in one buffer.
void encode_to(std::string& out, std::string_view bytes);
Result<std::string> decode(std::string_view text);

}  // namespace vd::base64
