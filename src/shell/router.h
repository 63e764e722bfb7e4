// The bridge's routing: one message from the page, as the JSON text
// {"cmd": NAME, "args": VALUE}, goes either to a plug-in (names
// "plugin:<name>|<function>", after the capability check) or to the
// application's command handler, and is answered exactly once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/capability.h"
#include "shell/plugin.h"

namespace vd::shell {

class Router {
public:
    // `local_origin` is the address prefix of the embedded pages
    // ("verdalis://localhost"); only those pages may use the bridge.
    Router(std::string local_origin, Capability capability, std::vector<std::unique_ptr<Plugin>> plugins,
           CommandHandler handler);

    void handle(std::string_view message, const Caller& caller, Responder respond);

    bool is_local_page(std::string_view url) const;

    // The window's page went; each plug-in ends what it holds for it.
    void page_ended();

private:
    void route_plugin(std::string_view name, json::Value args, const Caller& caller, Responder& respond);

    std::string local_origin_;
    Capability capability_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler handler_;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace vd::shell
