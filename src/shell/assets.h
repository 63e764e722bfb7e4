// The table of embedded interface files: each file's bytes compressed with
// Brotli at build time, keyed by its URL path, unpacked when it is asked for.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"

namespace vd::shell {

// One embedded file: its URL path (beginning with "/"), its compressed bytes
// and its size unpacked.
struct EmbeddedFile {
    std::string_view path;
    std::string_view brotli;
    std::size_t size;
};

// What the web view is given for one request.
struct Asset {
    std::string bytes;
    std::string_view content_type;
};

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::span<const EmbeddedFile> files);

    // The file with exactly this key (case-sensitive), or nullptr.
    const EmbeddedFile* find(std::string_view path) const;

    // The answer for a requested URL path (percent escapes allowed, no query):
    // the file itself, "/" being the start page, or the start page for any
    // path that is not a key.
    Result<Asset> serve(std::string_view url_path) const;

    std::size_t file_count() const { return by_path_.size(); }
    std::size_t compressed_bytes() const { return compressed_bytes_; }

    static constexpr std::string_view kStartPage = "/index.html";

private:
    std::unordered_map<std::string_view, const EmbeddedFile*> by_path_;
    std::size_t compressed_bytes_ = 0;
};

// The content type that follows a path's extension (compared without regard
// to case); application/octet-stream for any other.
std::string_view content_type_for(std::string_view path);

// Undoes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s);

// Unpacks one Brotli stream that must give exactly `size` bytes.
Result<std::string> brotli_decompress(std::string_view compressed, std::size_t size);

// The table compiled into the program by the build (the packer writes it).
std::span<const EmbeddedFile> embedded_files();

}  // namespace vd::shell
