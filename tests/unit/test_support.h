// Shared test support: a headless driver process (one request line out, one
// reply line back, console lines kept aside), temporary folders and file helpers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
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

// How a driver is run: `address_space` (bytes; 0 for none) limits the
// process as `prlimit --as` does, and with `reply_wait_ms` (0: no limit) a
// call that gets no line for that long ends the driver and answers
// "<no answer>" instead of waiting on.
struct DriverLimits {
    std::uint64_t address_space = 0;
    int reply_wait_ms = 0;
};

class Driver {
public:
    explicit Driver(const stdfs::path& cwd, std::vector<std::string> options = {}, DriverLimits limits = {})
        : wait_ms_(limits.reply_wait_ms) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            if (chdir(cwd.c_str()) != 0) _exit(127);
            if (limits.address_space) {
                rlimit as{limits.address_space, limits.address_space};
                if (setrlimit(RLIMIT_AS, &as) != 0) _exit(127);
            }
            std::vector<char*> argv{const_cast<char*>(VD_DRIVER_PATH)};
            for (auto& o : options) argv.push_back(o.data());
            argv.push_back(nullptr);
            execv(VD_DRIVER_PATH, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = out[0];
    }
    ~Driver() {
        fclose(to_);
        close(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // `args` is a JSON object text.
    Reply call(const std::string& cmd, const std::string& args = "{}") {
        // Nobody is left to write to (and a write would raise SIGPIPE).
        if (ended_ || timed_out_) return {false, "<driver ended>"};
        std::string line = "{\"cmd\":" + vd::json::quoted(cmd) + ",\"args\":" + args + "}\n";
        std::fputs(line.c_str(), to_);
        std::fflush(to_);
        for (;;) {
            std::string got = read_line();
            if (timed_out_) return {false, "<no answer>"};
            if (got.empty() && ended_) return {false, "<driver ended>"};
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
    // The next line (without its line break), or what came before the end.
    std::string read_line() {
        for (std::size_t scanned = 0;;) {
            if (std::size_t nl = pending_.find('\n', scanned); nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            scanned = pending_.size();
            if (ended_ || timed_out_) return std::exchange(pending_, {});
            if (wait_ms_ > 0) {
                pollfd p{from_, POLLIN, 0};
                int ready;
                while ((ready = poll(&p, 1, wait_ms_)) < 0 && errno == EINTR) {}
                if (ready == 0) {
                    timed_out_ = true;
                    kill(pid_, SIGKILL);
                    continue;
                }
            }
            char buf[1 << 16];
            ssize_t n = read(from_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ended_ = true;
            else pending_.append(buf, static_cast<std::size_t>(n));
        }
    }
    pid_t pid_;
    FILE* to_;
    int from_;
    int wait_ms_;
    std::string pending_;
    bool ended_ = false;
    bool timed_out_ = false;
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
