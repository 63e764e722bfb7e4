// The embedded file table: lookup by exact path, content types, the start
// page for paths that are no file, and unpacking.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/assets.h"

namespace vd::shell {
namespace {

std::string pack(const std::string& raw) {
    // The buffer is the encoder's worst-case size plus 16 spare bytes. It is shrunk afterwards to
    // the size the encoder wrote.
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = out.size();
    // Quality 5 with the default window and generic mode.
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A small table: the start page, a flag, a file whose name needs escaping.
struct Fixture {
    std::vector<std::string> packed;
    std::vector<EmbeddedFile> files;
    Fixture() {
        const std::pair<std::string_view, std::string> raw[] = {
            {"/index.html", "<!doctype html><title>start</title>"},
            {"/flags/de.svg", "<svg>de</svg>"},
            {"/a b.txt", "spaced"},
            {"/empty.js", ""},
        };
        // The reserve keeps every element of packed in place while later ones are added.
        packed.reserve(std::size(raw));
        for (const auto& [path, text] : raw) {
            packed.push_back(pack(text));
            // The third field is the unpacked size, which for "/empty.js" is 0.
            files.push_back({path, packed.back(), text.size()});
        }
    }
};

TEST(ShellAssets, ServesFilesByExactPathAndTheStartPageOtherwise) {
    Fixture fx;
    AssetTable table(fx.files);
    struct Case {
        std::string_view url_path, body, type;
    } cases[] = {
        {"/index.html", "<!doctype html><title>start</title>", "text/html"},
        {"/", "<!doctype html><title>start</title>", "text/html"},
        {"/flags/de.svg", "<svg>de</svg>", "image/svg+xml"},
        {"/flags/%64e.svg", "<svg>de</svg>", "image/svg+xml"},  // escapes are undone
        {"/a%20b.txt", "spaced", "text/plain"},
        {"/empty.js", "", "text/javascript"},
        // Keys are case-sensitive and whole: anything else is a route.
        {"/flags/DE.svg", "<!doctype html><title>start</title>", "text/html"},
        {"/flags/de.svg/", "<!doctype html><title>start</title>", "text/html"},
        {"/country/de", "<!doctype html><title>start</title>", "text/html"},
        {"/index.html/../flags/de.svg", "<!doctype html><title>start</title>", "text/html"},
        {"flags/de.svg", "<!doctype html><title>start</title>", "text/html"},
    };
    // Every case must succeed: a path that is no file gets the start page, not a failure.
    for (const Case& c : cases) {
        auto asset = table.serve(c.url_path);
        ASSERT_TRUE(asset) << c.url_path << ": " << asset.error();
        EXPECT_EQ(asset->bytes, c.body) << c.url_path;
        EXPECT_EQ(asset->content_type, c.type) << c.url_path;
    }
    // The empty file counts as an entry like the others.
    EXPECT_EQ(table.file_count(), 4u);
    EXPECT_NE(table.find("/flags/de.svg"), nullptr);
    EXPECT_EQ(table.find("/flags/DE.svg"), nullptr);
}

TEST(ShellAssets, BrokenEntriesFailInsteadOfServingGarbage) {
    std::string good = pack("hello");
    // The first entry is not a Brotli stream, and the other two declare 4 and 6 bytes for the 5
    // bytes of "hello". All of them must fail, and "/missing" fails as well because the start page
    // it would fall back to is broken.
    const EmbeddedFile files[] = {
        {"/index.html", "not brotli at all", 17},
        {"/short.txt", good, 4},  // the stream is longer than the table says
        {"/long.txt", good, 6},   // and shorter
    };
    AssetTable table(files);
    for (std::string_view path : {"/index.html", "/short.txt", "/long.txt", "/missing"})
        EXPECT_FALSE(table.serve(path)) << path;

    // A table holding only "/short.txt" has no start page, so a route fails with the message
    // below.
    AssetTable no_start_page(std::span<const EmbeddedFile>(files + 1, 1));
    auto r = no_start_page.serve("/missing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the embedded files have no /index.html");
}

TEST(ShellAssets, ContentTypeFollowsTheExtension) {
    struct Case {
        std::string_view path, type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/_app/immutable/entry/start.B1x.js", "text/javascript"},
        {"/m.mjs", "text/javascript"},
        {"/_app/immutable/assets/0.Bn9.css", "text/css"},
        {"/_app/version.json", "application/json"},
        {"/maps/world.svg", "image/svg+xml"},
        {"/FLAG.SVG", "image/svg+xml"},
        {"/favicon.png", "image/png"},
        {"/x.woff2", "font/woff2"},
        {"/x.wasm", "application/wasm"},
        {"/README", "application/octet-stream"},
        {"/.hidden", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
        {"/x.unknown", "application/octet-stream"},
    };
    // The extension is matched without regard to case. A name with no extension, one that starts
    // with a dot, or a dot only in a folder name, gives application/octet-stream.
    for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(ShellAssets, PercentDecodingLeavesBrokenEscapesAlone) {
    // Both upper- and lower-case hex digits decode. Escapes that are incomplete or not hex are
    // copied as they stand.
    EXPECT_EQ(percent_decode("/a%2Fb%2fc"), "/a/b/c");
    EXPECT_EQ(percent_decode("/100%"), "/100%");
    EXPECT_EQ(percent_decode("/%4"), "/%4");
    EXPECT_EQ(percent_decode("/%zz%41"), "/%zzA");
    // Decoding yields raw bytes, here the two bytes of é.
    EXPECT_EQ(percent_decode("/%C3%A9"), "/\xC3\xA9");
}

// The table the build packed from the interface.
TEST(ShellAssets, TheEmbeddedTableServesTheInterfaceFiles) {
    AssetTable table(embedded_files());
    for (std::string_view path : {"/index.html", "/favicon.png", "/maps/world.svg", "/flags/de.svg"})
        EXPECT_NE(table.find(path), nullptr) << path;

    auto start = table.serve("/index.html");
    ASSERT_TRUE(start) << start.error();
    // The attribute is a marker that the real interface start page was packed.
    EXPECT_NE(start->bytes.find("data-sveltekit-preload-data=\"hover\""), std::string::npos);

    // A miss by case falls back to the start page, as in the small table.
    auto flag = table.serve("/flags/DE.svg");
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->bytes, start->bytes);
    EXPECT_EQ(flag->content_type, "text/html");

    auto favicon = table.serve("/favicon.png");
    ASSERT_TRUE(favicon);
    EXPECT_EQ(favicon->content_type, "image/png");
    // Bytes 1 to 3 of the PNG signature spell "PNG".
    EXPECT_EQ(favicon->bytes.substr(1, 3), "PNG");

    std::size_t flags = 0;
    for (const EmbeddedFile& f : embedded_files()) {
        flags += f.path.starts_with("/flags/") && f.path.ends_with(".svg");
        EXPECT_TRUE(table.serve(f.path)) << f.path;  // every entry unpacks to its size
    }
    // Exactly 255 flag SVGs, and "/flags/an.svg" must not be among them.
    EXPECT_EQ(flags, 255u);
    EXPECT_EQ(table.find("/flags/an.svg"), nullptr);
}

}  // namespace
}  // namespace vd::shell
