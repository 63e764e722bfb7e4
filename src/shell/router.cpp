/*
 * Routes each message from a page to one answer. handle refuses pages outside the local origin,
 * parses the request, and sends names with the plug-in prefix to route_plugin; all other names go
 * to the command handler. route_plugin splits the name at its first '|' into plug-in and function,
 * checks the capability for the caller's window against that plug-in's permission sets, and only
 * then invokes it.
 */
#include "shell/router.h"

#include <utility>

#include "base/request.h"
#include "shell/desktop.h"

namespace vd::shell {

Router::Router(std::string local_origin, Capability capability, std::vector<std::unique_ptr<Plugin>> plugins,
               CommandHandler handler)
    : local_origin_(std::move(local_origin)),
      capability_(std::move(capability)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)) {}

bool Router::is_local_page(std::string_view url) const { return is_local_url(local_origin_, url); }

void Router::page_ended() {
    for (auto& p : plugins_) p->page_ended();
}

void Router::handle(std::string_view message, const Caller& caller, Responder respond) {
    // The capability covers the embedded pages only: a page from anywhere
    // else reaches neither the plug-ins nor the application's commands.
    if (!is_local_page(caller.page_url)) {
        respond(fail("Command bridge not allowed for " + std::string(caller.page_url)));
        return;
    }
    auto request = read_request(message, BytesMember::Ignored);
    if (!request) {
        respond(fail("invalid command request: " + request.error()));
        return;
    }
    std::string& name = request->name;
    json::Value& args = std::get<json::Value>(request->payload);
    if (name.starts_with(kPluginPrefix)) {
        route_plugin(name, std::move(args), caller, respond);
        return;
    }
    std::optional<Reply> answer = handler_.dispatch(name, std::move(args));
    respond(answer ? std::move(*answer) : Reply(fail(handler_.not_found(name))));
}

void Router::route_plugin(std::string_view name, json::Value args, const Caller& caller, Responder& respond) {
    // For "plugin:opener|open_url", rest is "opener|open_url", bar is 6, plugin_name is "opener"
    // and function is "open_url". For "plugin:fs", bar is npos, function is empty, and the call is
    // refused.
    std::string_view rest = name.substr(kPluginPrefix.size());
    std::size_t bar = rest.find('|');
    std::string_view plugin_name = rest.substr(0, bar);
    std::string_view function = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    Plugin* plugin = nullptr;
    // The scan does not stop at a match, so if names repeat, the last plug-in with the name wins.
    for (auto& p : plugins_)
        if (p->name() == plugin_name) plugin = p.get();
    // An unknown plug-in gets no sets, so the grant check and permissions_for see nothing to
    // grant.
    std::span<const PermissionSet> sets = plugin ? plugin->permissions() : std::span<const PermissionSet>{};
    if (bar == std::string_view::npos || !grants(capability_, caller.window, plugin_name, sets, function)) {
        // The text reads like "opener.open_url not allowed"; the known permission names are added
        // only when permissions_for finds some.
        std::string text = std::string(plugin_name) + "." + std::string(function) + " not allowed";
        if (std::string known = permissions_for(plugin_name, sets, function); !known.empty())
            text += ". Permissions associated with this command: " + known;
        respond(fail(std::move(text)));
        return;
    }
    // Granted, but the plug-in does not carry that function.
    if (!plugin->has_function(function)) {
        // not_found gets the full name, prefix included.
        respond(fail(handler_.not_found(name)));
        return;
    }
    // The responder moves into the plug-in, which from here owns giving the one answer.
    plugin->invoke(function, args, caller, std::move(respond));
}

}  // namespace vd::shell
