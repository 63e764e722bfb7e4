// Capabilities: which plug-in functions the pages of which windows may call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"

namespace vd::shell {

struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> windows;       // window labels it applies to
    std::vector<std::string> permissions;   // "<plugin>:<set>", in order
};

// Whether `capability` grants `function` of `plugin` (whose permission sets
// are `sets`) to a page of window `window`.
bool grants(const Capability& capability, std::string_view window, std::string_view plugin,
            std::span<const PermissionSet> sets, std::string_view function);

// The permission identifiers of `plugin` whose sets hold `function`, in the
// order the plug-in declares them ("dialog:default, dialog:allow-open").
std::string permissions_for(std::string_view plugin, std::span<const PermissionSet> sets,
                            std::string_view function);

}  // namespace vd::shell
