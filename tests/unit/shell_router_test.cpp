// The bridge's routing: plug-in names after the capability check, all other
// names to the application's handler, one answer per request.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vault/app_state.h"
#include "main/dispatcher.h"
#include "shell/app_context.h"
#include "shell/router.h"

namespace vd::shell {
namespace {

constexpr std::string_view kPage = "verdalis://localhost/";

// A plug-in that records its calls and keeps the responder, to answer later
// the way a dialog does.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<Responder> waiting;
};

class FakeDialog final : public Plugin {
public:
    explicit FakeDialog(Recorder& r) : r_(r) {}
    std::string_view name() const override { return "dialog"; }
    std::span<const PermissionSet> permissions() const override { return dialog_permissions(); }
    bool has_function(std::string_view f) const override { return f == "open"; }
    void invoke(std::string_view function, const json::Value& args, const Caller& caller, Responder respond) override {
        const json::Value* options = args.find("options");
        r_.calls.push_back(std::string(function) + " " + std::string(caller.window) + " " +
                           (options ? json::describe(*options) : "-"));
        r_.waiting.push_back(std::move(respond));
    }

private:
    Recorder& r_;
};

struct Answers {
    std::vector<Reply> got;
    Responder responder() {
        return [this](Reply r) { got.push_back(std::move(r)); };
    }
    std::string only_error() const {
        EXPECT_EQ(got.size(), 1u);
        return got.size() == 1 && !got[0] ? got[0].error() : "<no single failure>";
    }
    std::string only_reply() const {
        EXPECT_EQ(got.size(), 1u);
        return got.size() == 1 && got[0] ? *got[0] : "<no single reply>";
    }
};

struct Bench {
    Recorder plugin_calls;
    std::vector<std::string> dispatched;  // "name payload"
    std::unique_ptr<Router> router;

    Bench() {
        Context context = generate_context().value();
        std::vector<std::unique_ptr<Plugin>> plugins;
        plugins.push_back(std::make_unique<FakeDialog>(plugin_calls));
        plugins.push_back(fs_plugin());
        CommandHandler handler{
            [this](std::string_view name, json::Value args) -> std::optional<Reply> {
                dispatched.push_back(std::string(name) + " " + json::describe(args));
                if (name == "echo") return Reply(std::string("\"echoed\""));
                if (name == "fails") return Reply(fail("No vault opened"));
                return std::nullopt;
            },
            [](std::string_view name) { return command_not_found(name); },
        };
        router = std::make_unique<Router>(local_origin(context.identity), context.capability, std::move(plugins),
                                          std::move(handler));
    }

    Answers send(std::string_view message, std::string_view window = "main", std::string_view page = kPage) {
        Answers a;
        router->handle(message, Caller{window, page, nullptr}, a.responder());
        return a;
    }
};

TEST(ShellRouter, ApplicationCommandsGoToTheHandler) {
    Bench b;
    EXPECT_EQ(b.send(R"({"cmd":"echo","args":{"slug":"de"}})").only_reply(), "\"echoed\"");
    EXPECT_EQ(b.send(R"({"cmd":"fails","args":{}})").only_error(), "No vault opened");
    // Without args the command gets an empty object; any other value is passed on as it is.
    EXPECT_TRUE(b.send(R"({"cmd":"echo"})").got[0]);
    EXPECT_TRUE(b.send(R"({"cmd":"echo","args":[1]})").got[0]);
    EXPECT_EQ(b.dispatched, (std::vector<std::string>{"echo map", "fails map", "echo map", "echo sequence"}));
}

TEST(ShellRouter, ANameNobodyHandlesIsNotFoundWordForWord) {
    Bench b;
    for (std::string_view name : {"add_note ", "Add_note", "", "plugin"}) {
        std::string msg = "{\"cmd\":" + json::quoted(name) + "}";
        EXPECT_EQ(b.send(msg).only_error(), "Command " + std::string(name) + " not found");
    }
}

TEST(ShellRouter, MalformedRequestsReachNobody) {
    Bench b;
    for (std::string_view msg : {"", "not json", "[\"echo\"]", R"({"cmd":5})", R"({"args":{}})", R"({"cmd":"echo"} x)"}) {
        std::string e = b.send(msg).only_error();
        EXPECT_TRUE(e.starts_with("invalid command request: ")) << msg << " -> " << e;
    }
    EXPECT_TRUE(b.dispatched.empty());
}

TEST(ShellRouter, GrantedPluginFunctionsRunAndMayAnswerLater) {
    Bench b;
    Answers a = b.send(R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":true}}})");
    EXPECT_TRUE(a.got.empty());  // the dialog is still open
    ASSERT_EQ(b.plugin_calls.calls, (std::vector<std::string>{"open main map"}));
    b.plugin_calls.waiting[0](std::string("\"/home/u/vault\""));
    EXPECT_EQ(a.only_reply(), "\"/home/u/vault\"");
    EXPECT_TRUE(b.dispatched.empty());  // plug-in names never reach the application
}

TEST(ShellRouter, PluginFunctionsOutsideTheCapabilityAreRefused) {
    Bench b;
    struct Case {
        std::string_view name, window, error;
    } cases[] = {
        {"plugin:fs|remove", "main", "fs.remove not allowed"},
        {"plugin:fs|write_file", "main", "fs.write_file not allowed"},
        {"plugin:dialog|pick", "main", "dialog.pick not allowed"},
        {"plugin:shell|open", "main", "shell.open not allowed"},
        {"plugin:dialog", "main", "dialog. not allowed"},
        {"plugin:dialog|open", "other",
         "dialog.open not allowed. Permissions associated with this command: dialog:default, dialog:allow-open"},
    };
    for (const Case& c : cases) {
        std::string msg = "{\"cmd\":" + json::quoted(c.name) + "}";
        EXPECT_EQ(b.send(msg, c.window).only_error(), c.error) << c.name;
    }
    EXPECT_TRUE(b.plugin_calls.calls.empty());
    EXPECT_TRUE(b.dispatched.empty());
}

TEST(ShellRouter, GrantedFunctionsThatNoPluginCarriesAreNotFound) {
    Bench b;
    for (std::string_view name : {"plugin:dialog|save", "plugin:dialog|message", "plugin:fs|write_text_file",
                                  "plugin:fs|read_text_file"}) {
        std::string msg = "{\"cmd\":" + json::quoted(name) + "}";
        EXPECT_EQ(b.send(msg).only_error(), "Command " + std::string(name) + " not found");
    }
}

TEST(ShellRouter, OnlyTheEmbeddedPagesMayUseTheBridge) {
    Bench b;
    for (std::string_view page : {"verdalis://localhost", "verdalis://localhost/country/de"})
        EXPECT_TRUE(b.send(R"({"cmd":"echo"})", "main", page).got[0]) << page;
    for (std::string_view page : {"https://example.com/", "verdalis://localhost.evil/", "verdalis://other/", "",
                                  "about:blank"}) {
        EXPECT_EQ(b.send(R"({"cmd":"echo"})", "main", page).only_error(),
                  "Command bridge not allowed for " + std::string(page));
        EXPECT_EQ(b.send(R"({"cmd":"plugin:dialog|open"})", "main", page).got.size(), 1u);
    }
    EXPECT_EQ(b.dispatched.size(), 2u);
    EXPECT_TRUE(b.plugin_calls.calls.empty());
}

TEST(ShellCapability, MainCapabilityGrantsExactlyItsPermissionSets) {
    Capability cap = generate_context().value().capability;
    struct Case {
        std::string_view plugin, function;
        bool granted;
    } cases[] = {
        {"dialog", "open", true},          {"dialog", "save", true},     {"dialog", "ask", true},
        {"dialog", "confirm", true},       {"dialog", "message", true},  {"dialog", "Open", false},
        {"fs", "write_text_file", true},   {"fs", "read_text_file", true}, {"fs", "read_dir", true},
        {"fs", "write_file", false},       {"fs", "remove", false},      {"fs", "mkdir", false},
        {"core", "default", false},        {"opener", "open_url", true}, {"opener", "open_path", false},
        {"path", "document_dir", true},    {"path", "home_dir", false},
    };
    for (const Case& c : cases) {
        auto sets = c.plugin == "dialog"   ? dialog_permissions()
                    : c.plugin == "fs"     ? fs_permissions()
                    : c.plugin == "opener" ? opener_permissions()
                    : c.plugin == "path"   ? path_permissions()
                                           : std::span<const PermissionSet>{};
        EXPECT_EQ(grants(cap, "main", c.plugin, sets, c.function), c.granted) << c.plugin << "|" << c.function;
    }
    // Includes that loop back are finite.
    const PermissionSet loop[] = {{"a", {}, {"b"}}, {"b", {}, {"a"}}};
    Capability looped{"x", "", {"main"}, {"p:a"}};
    EXPECT_FALSE(grants(looped, "main", "p", loop, "f"));
}

// The handler exactly as the program wires it.
TEST(ShellRouter, TheDispatcherBehindTheBridge) {
    AppState state;
    Context context = generate_context().value();
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(fs_plugin());
    Router router(local_origin(context.identity), context.capability, std::move(plugins),
                  CommandHandler{[&state](std::string_view name, json::Value args) {
                                     return dispatch_command(state, name, Payload{std::move(args)});
                                 },
                                 [](std::string_view name) { return command_not_found(name); }});
    Answers a;
    router.handle(R"({"cmd":"get_country_metadata","args":{"slug":"de"}})", Caller{"main", kPage, nullptr},
                  a.responder());
    EXPECT_TRUE(a.only_reply().starts_with(R"({"slug":"de","name":"Germany")")) << a.only_reply();
    Answers b;
    router.handle(R"({"cmd":"get_country_metadata"})", Caller{"main", kPage, nullptr}, b.responder());
    EXPECT_EQ(b.only_error(),
              "invalid args `slug` for command `get_country_metadata`: command get_country_metadata missing required "
              "key slug");
}

TEST(ShellContext, TheApplicationContext) {
    Context c = generate_context().value();
    EXPECT_EQ(c.identity.product_name, "Verdalis");
    EXPECT_EQ(c.identity.identifier, "com.verdalis.app");
    EXPECT_EQ(c.identity.description, "A local-first geopolitics notebook");
    EXPECT_EQ(c.identity.package_name, "verdalis");
    EXPECT_EQ(c.identity.version.major * 10000 + c.identity.version.minor * 100 + c.identity.version.patch, 100u);
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Verdalis");
    EXPECT_EQ(c.window.width * 10000 + c.window.height, 14000900);
    EXPECT_EQ(c.window.min_width * 10000 + c.window.min_height, 10240768);
    EXPECT_EQ(c.capability.identifier, "main-capability");
    EXPECT_EQ(c.capability.description, "Main window permissions");
    EXPECT_EQ(c.capability.windows, std::vector<std::string>{"main"});
    EXPECT_EQ(c.capability.permissions,
              (std::vector<std::string>{"core:default", "core:window:default", "dialog:default", "dialog:allow-open",
                                        "dialog:allow-save", "fs:allow-write-text-file", "fs:default",
                                        "opener:allow-open-url"}));
    EXPECT_EQ(c.window_icon.width * 100 + c.window_icon.height, 3232);
    EXPECT_EQ(c.window_icon.rgba.size(), 4096u);
    EXPECT_EQ(c.assets.file_count(), embedded_files().size());
}

TEST(ShellContext, VersionsParseStrictly) {
    auto v = parse_version("10.2.33");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major * 10000 + v->minor * 100 + v->patch, 100233u);
    for (std::string_view bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-rc1", "1..3", "a.b.c", " 1.2.3", "1.2.3 "})
        EXPECT_FALSE(parse_version(bad)) << bad;
}

}  // namespace
}  // namespace vd::shell
