// Shared test support: a headless driver process (one request line out, one
// reply line back, console lines kept aside), temporary folders and file helpers.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"

namespace vault_test {

namespace stdfs = std::filesystem;

struct Reply {
    bool ok = false;
    std::string value;  // the reply form when ok, else the error text
};

inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
    return os << (r.ok ? "ok " : "err ") << r.value;
}

class Driver {
public:
    explicit Driver(const stdfs::path& cwd, std::vector<std::string> options = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            if (chdir(cwd.c_str()) != 0) _exit(127);
            std::vector<char*> argv{const_cast<char*>(VD_DRIVER_PATH)};
            for (auto& o : options) argv.push_back(o.data());
            argv.push_back(nullptr);
            execv(VD_DRIVER_PATH, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Driver() {
        fclose(to_);
        fclose(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // `args` is a JSON object text.
    Reply call(const std::string& cmd, const std::string& args = "{}") {
        std::string line = "{\"cmd\":" + vd::json::quoted(cmd) + ",\"args\":" + args + "}\n";
        std::fputs(line.c_str(), to_);
        std::fflush(to_);
        for (;;) {
            std::string got = read_line();
            if (got.empty() && std::feof(from_)) return {false, "<driver ended>"};
            if (got.rfind("{\"ok\":", 0) == 0) return {true, got.substr(6, got.size() - 7)};
            if (got.rfind("{\"err\":", 0) == 0) {
                auto v = vd::json::parse(got);
                return {false, v.ok() ? v->find("err")->as_string() : got};
            }
            if (got.rfind("{", 0) == 0) return {false, "<driver: " + got + ">"};
            console.push_back(got);
        }
    }

    std::vector<std::string> console;

private:
    std::string read_line() {
        std::string s;
        int c;
        while ((c = std::fgetc(from_)) != EOF && c != '\n') s.push_back(static_cast<char>(c));
        return s;
    }
    pid_t pid_;
    FILE* to_;
    FILE* from_;
};

// Builds a JSON object from key/value pairs whose values are JSON texts.
inline std::string obj(std::initializer_list<std::pair<std::string, std::string>> members) {
    std::string out = "{";
    bool first = true;
    for (auto& [k, v] : members) {
        if (!first) out += ",";
        first = false;
        out += vd::json::quoted(k) + ":" + v;
    }
    return out + "}";
}
inline std::string q(std::string_view s) { return vd::json::quoted(s); }
inline std::string list(std::initializer_list<std::string> items) {
    std::string out = "[";
    bool first = true;
    for (auto& i : items) {
        if (!first) out += ",";
        first = false;
        out += q(i);
    }
    return out + "]";
}

inline std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
inline void put(const stdfs::path& p, const std::string& text) {
    stdfs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The entries of a folder in the order the file system lists them.
inline std::vector<stdfs::path> entries_of(const stdfs::path& dir) {
    std::vector<stdfs::path> out;
    for (auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

// Every path under `root` with its content ("<dir>" for folders).
inline std::map<std::string, std::string> tree(const stdfs::path& root) {
    std::map<std::string, std::string> out;
    if (!stdfs::exists(root)) return out;
    for (auto& e : stdfs::recursive_directory_iterator(root)) {
        std::string rel = stdfs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? "<dir>" : slurp(e.path());
    }
    return out;
}

// A fresh temporary folder, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        // VD_TEST_TMPDIR puts the vaults elsewhere, e.g. on an exFAT image.
        const char* base = std::getenv("VD_TEST_TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vd-vault-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() { stdfs::remove_all(path_); }
    const stdfs::path& path() const { return path_; }

private:
    stdfs::path path_;
};

inline const char* kEmptyManifestPrefix = "{\n  \"version\": \"1.0\",\n  \"created\": \"";

}  // namespace vault_test
