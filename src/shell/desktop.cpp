/*
 * Makes address and folder decisions from strings alone. is_local_url matches the origin as a
 * prefix that must end at a path boundary. check_external_url goes through a URL from its
 * characters to its scheme to its authority, refusing with a message at the first failure.
 * choose_document_dir picks the XDG folder or a folder under home.
 */
#include "shell/desktop.h"

namespace vd::shell {

bool is_local_url(std::string_view origin, std::string_view url) {
    if (!url.starts_with(origin)) return false;
    std::string_view rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/';
}

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `a` is lowered, so `b` must already be in lower case, as "http" and "https" are.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != b[i]) return false;
    return true;
}

// A registered name (letters, digits, "-", ".", "_", "~", percent escapes and
// any non-ASCII byte of an international name) or an IPv6 literal in brackets,
// then an optional port.
bool valid_host_and_port(std::string_view authority) {
    // Everything up to the last "@" is dropped, so "user:pw@host:80" is checked as "host:80".
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host, port;
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        // Empty brackets "[]" are refused; inside the brackets only hex digits, ":" and "." pass.
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : authority.substr(1, close - 1))
            if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.')) return false;
        std::string_view after = authority.substr(close + 1);
        // After "]" only the end or ":" and a port may follow; "[::1]x" is refused.
        if (!after.empty() && after.front() != ':') return false;
        port = after.empty() ? after : after.substr(1);
    } else {
        std::size_t colon = authority.find(':');
        // The host ends at the first ":"; an empty port after it ("host:") sums to zero and
        // passes.
        host = authority.substr(0, colon);
        if (host.empty()) return false;
        for (char c : host) {
            bool ok = is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' ||
                      static_cast<unsigned char>(c) >= 0x80;
            if (!ok) return false;
        }
        port = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
    }
    // More than five digits refuse before summing, so `value` cannot overflow; "65536" has five
    // digits and is refused by the range check.
    if (port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

}  // namespace

Result<void> check_external_url(std::string_view url) {
    auto malformed = [&] { return fail("Not a valid http or https address: \"" + std::string(url) + "\""); };
    // Any byte up to space, or DEL, refuses the whole address before the scheme is looked at;
    // bytes from 0x80 up pass this check.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return malformed();
    std::size_t colon = url.find(':');
    // A colon at position zero means an empty scheme.
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(url.front())) return malformed();
    std::string_view scheme = url.substr(0, colon);
    for (char c : scheme)
        if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return malformed();
    if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https"))
        return fail("Only http and https addresses open in the browser, not \"" + std::string(url) + "\"");
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return malformed();
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (!valid_host_and_port(authority)) return malformed();
    return {};
}

Result<std::string> choose_document_dir(const char* xdg_documents, const char* home) {
    // Any "~" character anywhere in the path makes it unusable, not only a "~" component.
    auto usable = [](std::string_view p) { return p.starts_with('/') && p.find('~') == std::string_view::npos; };
    auto trimmed = [](std::string p) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return p;
    };
    std::string h = home ? trimmed(home) : std::string();
    if (xdg_documents) {
        std::string x = trimmed(xdg_documents);
        // A user-dirs entry that names the home folder itself means "none".
        if (usable(x) && x != h) return x;
    }
    // A null home becomes empty and fails here unless the XDG folder was already taken.
    if (!usable(h)) return fail("Cannot find the documents folder: no usable home folder");
    // Home "/" gives "/Documents" rather than "//Documents".
    return (h == "/" ? std::string() : h) + "/Documents";
}

}  // namespace vd::shell
