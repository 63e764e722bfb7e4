// The permission sets of the two plug-ins, and the file-access plug-in.
#include <array>

#include "shell/plugin.h"

namespace vd::shell {

std::span<const PermissionSet> dialog_permissions() {
    static const std::array<PermissionSet, 6> kSets{{
        {"default", {}, {"allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save"}},
        {"allow-ask", {"ask"}, {}},
        {"allow-confirm", {"confirm"}, {}},
        {"allow-message", {"message"}, {}},
        {"allow-open", {"open"}, {}},
        {"allow-save", {"save"}, {}},
    }};
    return kSets;
}

std::span<const PermissionSet> fs_permissions() {
    static const std::array<PermissionSet, 2> kSets{{
        {"default", {"exists", "read_dir", "read_file", "read_text_file", "stat"}, {}},
        {"allow-write-text-file", {"write_text_file"}, {}},
    }};
    return kSets;
}

namespace {

// The file-access plug-in in its least form: registered and known to the
// capability, but carrying no function, since no page calls one. A granted
// name is then answered as one that nobody handles, and the page gets no
// file access beyond the application's own commands.
class FsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "fs"; }
    std::span<const PermissionSet> permissions() const override { return fs_permissions(); }
    bool has_function(std::string_view) const override { return false; }
    void invoke(std::string_view, const json::Value&, const Caller&, Responder) override {}
};

}  // namespace

std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace vd::shell
