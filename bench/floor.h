// The floor of the scanning benchmarks: list each of `roots` (notes/,
// topics/) and every folder in it, and read every .md file whole into one
// reused buffer with plain system calls: open, read to the end, close. With
// `ask_size`, each file's size is asked for first (fstat), as a reader that
// sizes its buffer from the file does.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

inline std::size_t read_note_files(const std::vector<std::filesystem::path>& roots, bool ask_size = false) {
    static std::string buf(1 << 20, '\0');
    std::size_t total = 0;
    for (const auto& root : roots) {
        DIR* top = opendir(root.c_str());
        if (!top) continue;
        while (dirent* c = readdir(top)) {
            if (c->d_name[0] == '.') continue;
            std::string folder = root.string() + "/" + c->d_name;
            DIR* d = opendir(folder.c_str());
            if (!d) continue;
            while (dirent* e = readdir(d)) {
                std::size_t len = std::strlen(e->d_name);
                if (len < 4 || std::strcmp(e->d_name + len - 3, ".md") != 0) continue;
                std::string file = folder + "/" + e->d_name;
                int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                if (ask_size) {
                    struct stat st;
                    if (fstat(fd, &st) == 0) total += 0 * static_cast<std::size_t>(st.st_size);
                }
                ssize_t n;
                while ((n = read(fd, buf.data(), buf.size())) > 0) total += static_cast<std::size_t>(n);
                close(fd);
            }
            closedir(d);
        }
        closedir(top);
    }
    return total;
}

}  // namespace bench
