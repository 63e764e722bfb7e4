/*
 * Serves the interface's embedded files by URL path. A path is percent-decoded and looked up in a
 * table of the files' Brotli-compressed bytes, and it is unpacked on every request. Any path that
 * names no file gets the start page instead. The content type comes from the served file's
 * extension.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vd::shell {

// The table keeps pointers into `files`, so that span's elements must outlive it. If two files
// share a path, emplace keeps the first.
AssetTable::AssetTable(std::span<const EmbeddedFile> files) {
    by_path_.reserve(files.size());
    for (const EmbeddedFile& f : files) {
        by_path_.emplace(f.path, &f);
        compressed_bytes_ += f.brotli.size();
    }
}

const EmbeddedFile* AssetTable::find(std::string_view path) const {
    auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : it->second;
}

Result<Asset> AssetTable::serve(std::string_view url_path) const {
    std::string path = percent_decode(url_path);
    // "/" skips the lookup and falls through to the start page below.
    const EmbeddedFile* file = path == "/" ? nullptr : find(path);
    // A path that is no file is a route of the interface: the start page
    // starts the router, which shows that route.
    if (!file) file = find(kStartPage);
    if (!file) return fail("the embedded files have no " + std::string(kStartPage));
    std::string bytes = TRY(with_prefix("Failed to unpack " + std::string(file->path) + ": ",
                                        brotli_decompress(file->brotli, file->size)));
    // The type follows the served file, so a route such as /countries gets the start page's type,
    // not one from its own name.
    return Asset{std::move(bytes), content_type_for(file->path)};
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"txt", "text/plain"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"wasm", "application/wasm"},
    }};
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // A name with no dot, or one whose only dot comes first (".hidden"), has no extension.
    // Otherwise "app.JS" lowers to "js" and gives text/javascript; any other extension gives
    // octet-stream.
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return "application/octet-stream";
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two characters after '%', so "%2F" becomes '/'. A '%' too near the end,
        // or one followed by non-hex such as "%zz", is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

Result<std::string> brotli_decompress(std::string_view compressed, std::size_t size) {
    // One spare byte tells a stream longer than announced from an exact one.
    std::string out(size + 1, '\0');
    // `written` goes in as the capacity and comes back as the number of bytes produced.
    std::size_t written = out.size();
    BrotliDecoderResult r = BrotliDecoderDecompress(
        compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &written,
        reinterpret_cast<std::uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return fail("corrupt Brotli data");
    // For size 100 the buffer holds 101 bytes. A stream that unpacks to exactly 101 gives written
    // 101 and fails here. A longer one cannot fit, so the decoder does not report success.
    if (written != size) return fail("unpacked size differs from the table");
    out.resize(size);
    return out;
}

}  // namespace vd::shell
