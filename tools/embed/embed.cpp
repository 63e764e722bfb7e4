// vd-embed: packs the built interface files into the program.
//   vd-embed INPUT_DIR OUT_BLOB OUT_CPP
// Every file under INPUT_DIR is compressed with Brotli (best quality) and
// appended to OUT_BLOB; OUT_CPP assembles the blob into read-only data and
// defines the table embedded_files() with one row per file, keyed by its URL
// path ("/" and the path below INPUT_DIR), sorted, so the output is the same
// on every run for the same input.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;
    fs::path source;
    std::string packed;
    std::size_t size = 0;
};

bool is_text(const std::string& key) {
    for (const char* ext : {".html", ".js", ".css", ".json", ".svg", ".txt", ".map"})
        if (key.ends_with(ext)) return true;
    return false;
}

bool pack(File& f, std::string& error) {
    std::ifstream in(f.source, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error = "cannot read " + f.source.string();
        return false;
    }
    f.size = raw.size();
    std::size_t out_size = BrotliEncoderMaxCompressedSize(raw.size());
    if (out_size == 0) out_size = raw.size() + 1024;
    f.packed.resize(out_size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS,
                               is_text(f.key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const uint8_t*>(raw.data()), &out_size,
                               reinterpret_cast<uint8_t*>(f.packed.data()))) {
        error = "Brotli failed on " + f.source.string();
        return false;
    }
    f.packed.resize(out_size);
    return true;
}

// A C++ string literal holding `s` byte for byte.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: vd-embed INPUT_DIR OUT_BLOB OUT_CPP\n";
        return 2;
    }
    fs::path input = argv[1], blob_path = argv[2], cpp_path = argv[3];
    std::vector<File> files;
    for (const auto& entry : fs::recursive_directory_iterator(input)) {
        if (!entry.is_regular_file()) continue;
        std::string rel = fs::relative(entry.path(), input).generic_string();
        files.push_back({"/" + rel, entry.path(), {}, 0});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; })) {
        std::cerr << "vd-embed: " << input << " has no index.html\n";
        return 1;
    }

    // Best-quality Brotli is slow: spread the files over the cores.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::string error;
    std::vector<std::thread> workers;
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < n; ++t)
        workers.emplace_back([&] {
            std::string e;
            for (std::size_t i; (i = next++) < files.size() && !failed;)
                if (bool expected = false; !pack(files[i], e) && failed.compare_exchange_strong(expected, true))
                    error = e;
        });
    for (auto& w : workers) w.join();
    if (failed) {
        std::cerr << "vd-embed: " << error << "\n";
        return 1;
    }

    std::ofstream blob(blob_path, std::ios::binary | std::ios::trunc);
    std::ostringstream rows;
    std::size_t offset = 0, raw_total = 0;
    for (const File& f : files) {
        blob.write(f.packed.data(), static_cast<std::streamsize>(f.packed.size()));
        rows << "    {" << literal(f.key) << ", " << offset << ", " << f.packed.size() << ", " << f.size << "},\n";
        offset += f.packed.size();
        raw_total += f.size;
    }
    blob.close();
    if (!blob) {
        std::cerr << "vd-embed: cannot write " << blob_path << "\n";
        return 1;
    }

    std::ofstream cpp(cpp_path, std::ios::trunc);
    cpp << "// Written by vd-embed from the built interface files. Do not edit.\n"
           "#include <vector>\n\n"
           "#include \"shell/assets.h\"\n\n"
           "__asm__(\".section .rodata\\n\"\n"
           "        \".balign 16\\n\"\n"
           "        \"vd_embedded_files_blob:\\n\"\n"
           "        \".incbin \\\""
        << fs::absolute(blob_path).generic_string()
        << "\\\"\\n\"\n"
           "        \".previous\\n\");\n\n"
           "extern \"C\" const char vd_embedded_files_blob[] __asm__(\"vd_embedded_files_blob\");\n\n"
           "namespace vd::shell {\n\n"
           "namespace {\n"
           "struct Row {\n"
           "    std::string_view path;\n"
           "    std::size_t offset, packed, size;\n"
           "};\n"
           "constexpr Row kRows[] = {\n"
        << rows.str()
        << "};\n"
           "}  // namespace\n\n"
           "std::span<const EmbeddedFile> embedded_files() {\n"
           "    static const std::vector<EmbeddedFile> files = [] {\n"
           "        std::vector<EmbeddedFile> v;\n"
           "        v.reserve(std::size(kRows));\n"
           "        for (const Row& r : kRows)\n"
           "            v.push_back({r.path, std::string_view(vd_embedded_files_blob + r.offset, r.packed), r.size});\n"
           "        return v;\n"
           "    }();\n"
           "    return files;\n"
           "}\n\n"
           "}  // namespace vd::shell\n";
    cpp.close();
    if (!cpp) {
        std::cerr << "vd-embed: cannot write " << cpp_path << "\n";
        return 1;
    }
    std::printf("vd-embed: %zu files, %zu bytes packed from %zu\n", files.size(), offset, raw_total);
    return 0;
}
