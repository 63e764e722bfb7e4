// The toolkit-free parts of the shell's interface.
#include "shell/shell.h"

#include <charconv>

namespace vd::shell {

Result<Version> parse_version(std::string_view text) {
    unsigned parts[3] = {0, 0, 0};
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        // Digits only, and no leading zero on a number of several digits.
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parts[i]);
        std::size_t used = static_cast<std::size_t>(end - rest.data());
        if (ec != std::errc() || used == 0 || (used > 1 && rest.front() == '0'))
            return fail("invalid semantic version \"" + std::string(text) + "\"");
        rest.remove_prefix(used);
        if (i < 2) {
            if (rest.empty() || rest.front() != '.') return fail("invalid semantic version \"" + std::string(text) + "\"");
            rest.remove_prefix(1);
        }
    }
    if (!rest.empty()) return fail("invalid semantic version \"" + std::string(text) + "\"");
    return Version{parts[0], parts[1], parts[2]};
}

std::string local_origin(const Identity& identity) { return identity.package_name + "://localhost"; }

}  // namespace vd::shell
