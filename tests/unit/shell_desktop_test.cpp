// What the window may show, what goes to the browser, and the documents
// folder: the toolkit-free decisions, and the opener and path plug-ins behind
// the bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/dispatcher.h"
#include "shell/app_context.h"
#include "shell/desktop.h"
#include "shell/router.h"

namespace vd::shell {
namespace {

// The origin the embedded pages are served from.
constexpr std::string_view kOrigin = "verdalis://localhost";

TEST(ShellNavigation, OnlyTheEmbeddedPagesMayBeShown) {
    // The origin with or without a path, query or fragment counts as local.
    for (std::string_view url : {"verdalis://localhost", "verdalis://localhost/", "verdalis://localhost/country/de",
                                 "verdalis://localhost/topic/01J?x=1#top", "verdalis://localhost/index.html"})
        EXPECT_TRUE(is_local_url(kOrigin, url)) << url;
    // Other schemes, a longer host, a port, a missing slash, an upper-case origin, a blob wrapping
    // the origin and the empty string are all refused.
    for (std::string_view url :
         {"https://example.com/", "http://127.0.0.1:1/x.png", "verdalis://localhost.evil/", "verdalis://localhost:8/",
          "verdalis://localhostx", "verdalis://other/", "verdalis:/localhost/", "file:///etc/passwd", "about:blank",
          "data:text/html,<p>x", "javascript:alert(1)", "blob:verdalis://localhost/1", "", "VERDALIS://LOCALHOST/x"})
        EXPECT_FALSE(is_local_url(kOrigin, url)) << url;
}

TEST(ShellNavigation, OnlyHttpAndHttpsAddressesGoToTheBrowser) {
    // The scheme is matched without regard to case. Userinfo, an IPv6 host, a non-ASCII host and
    // an empty port after the colon are all accepted.
    for (std::string_view url : {"http://example.com", "https://example.com/a/b?c=d#e", "HTTPS://EXAMPLE.COM/",
                                 "hTtP://example.com:8080/", "https://user:pw@host.example/", "http://[::1]:80/x",
                                 "https://b\xc3\xbc" "cher.example/", "http://host?q", "http://host#f", "http://h:/"})
        EXPECT_TRUE(check_external_url(url)) << url;

    struct Case {
        std::string_view url;
        // True when the scheme parses but is not http or https, as for "httpx" and "http+x".
        // "1http" counts as not valid because a scheme cannot begin with a digit.
        bool wrong_scheme;  // else: not a valid address
    } refused[] = {
        {"javascript:alert(1)", true},       {"file:///etc/passwd", true},      {"data:text/html,x", true},
        {"verdalis://localhost/", true},     {"mailto:a@b.example", true},      {"ftp://example.com/", true},
        {"httpx://example.com/", true},      {"http+x://example.com/", true},   {"", false},
        {"example.com", false},              {"//example.com/", false},         {"/country/de", false},
        {"http:example.com", false},         {"http:/example.com", false},      {"http:\\\\example.com", false},
        {"http:///path", false},             {"https://", false},               {"http://:80/", false},
        {"http://host:99999/", false},       {"http://host:8a/", false},        {"http://ho st/", false},
        {"http://host/a b", false},          {" http://host/", false},          {"http://host/\n", false},
        {"http://[::1/", false},             {"http://[]/", false},             {"http://a<b/", false},
        {"1http://host/", false},
    };
    for (const Case& c : refused) {
        auto r = check_external_url(c.url);
        ASSERT_FALSE(r) << c.url;
        // Both messages end with the address quoted exactly as given.
        std::string want = c.wrong_scheme ? "Only http and https addresses open in the browser, not \""
                                          : "Not a valid http or https address: \"";
        EXPECT_EQ(r.error(), want + std::string(c.url) + "\"") << c.url;
    }
}

// A trailing slash is dropped from the XDG folder. When the XDG value equals the home folder, is
// relative, contains a tilde or is empty, home/Documents is used instead. A home of "/" gives
// "/Documents". A missing, relative or tilde home fails with one fixed message.
TEST(ShellDocumentDir, TheXdgFolderElseHomeDocumentsNeverATilde) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string_view want;  // empty: fails
    } cases[] = {
        {"/home/ann/Dokumente", "/home/ann", "/home/ann/Dokumente"},
        {"/home/ann/Dokumente/", "/home/ann", "/home/ann/Dokumente"},
        {nullptr, "/home/ann", "/home/ann/Documents"},
        {nullptr, "/home/ann/", "/home/ann/Documents"},
        {"/home/ann", "/home/ann", "/home/ann/Documents"},  // user-dirs: "none"
        {"~/Documents", "/home/ann", "/home/ann/Documents"},
        {"/home/ann/~/Documents", "/home/ann", "/home/ann/Documents"},
        {"Documents", "/home/ann", "/home/ann/Documents"},
        {"", "/home/ann", "/home/ann/Documents"},
        {nullptr, "/", "/Documents"},
        {nullptr, nullptr, ""},
        {nullptr, "~", ""},
        {nullptr, "relative/home", ""},
        {"~/Documents", "~ann", ""},
    };
    for (const Case& c : cases) {
        auto got = choose_document_dir(c.xdg, c.home);
        std::string label = std::string(c.xdg ? c.xdg : "(null)") + " | " + (c.home ? c.home : "(null)");
        if (c.want.empty()) {
            ASSERT_FALSE(got) << label;
            EXPECT_EQ(got.error(), "Cannot find the documents folder: no usable home folder");
        } else {
            ASSERT_TRUE(got) << label;
            EXPECT_EQ(*got, c.want) << label;
        }
    }
}

// Collects every reply given to the responder, so send can check that exactly one arrives.
struct Answers {
    std::vector<Reply> got;
    Responder responder() {
        return [this](Reply r) { got.push_back(std::move(r)); };
    }
};

// The program's capability, with the opener on a launcher that records and the
// path functions on a fixed folder.
struct Bench {
    std::vector<std::string> launched;
    // The default value lets the launches in the first opener test succeed.
    Result<void> launch_result;
    Result<std::string> folder = std::string("/home/ann/Documents");
    std::unique_ptr<Router> router;

    Bench() {
        Context context = generate_context().value();
        std::vector<std::unique_ptr<Plugin>> plugins;
        // The plug-ins capture this and read launch_result and folder at call time, so a test can
        // change either one between sends.
        plugins.push_back(opener_plugin([this](const std::string& url, const Caller& caller) {
            launched.push_back(std::string(caller.window) + " " + url);
            return launch_result;
        }));
        plugins.push_back(path_plugin([this] { return folder; }));
        router = std::make_unique<Router>(
            local_origin(context.identity), context.capability, std::move(plugins),
            CommandHandler{[](std::string_view, json::Value) { return std::optional<Reply>(); },
                           [](std::string_view name) { return command_not_found(name); }});
    }

    Reply send(std::string_view cmd, std::string_view args_json) {
        Answers a;
        // args_json is spliced in as it is, so it must already be JSON text.
        std::string msg = "{\"cmd\":" + json::quoted(cmd) + ",\"args\":" + std::string(args_json) + "}";
        // Every message comes from the window "main" at the local origin root.
        router->handle(msg, Caller{"main", "verdalis://localhost/", nullptr}, a.responder());
        EXPECT_EQ(a.got.size(), 1u) << msg;
        // With no answer, a "<no answer>" failure is returned instead of reading an empty vector.
        return a.got.empty() ? Reply(fail("<no answer>")) : std::move(a.got[0]);
    }
};

TEST(ShellOpener, AnHttpAddressIsLaunchedAndAnswersNull) {
    Bench b;
    // The upper-case address reaches the launcher unchanged.
    for (std::string_view url : {"https://example.com/a?b=c", "HTTP://EXAMPLE.COM/"}) {
        Reply r = b.send("plugin:opener|open_url", "{\"url\":" + json::quoted(url) + "}");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, "null");
    }
    EXPECT_EQ(b.launched, (std::vector<std::string>{"main https://example.com/a?b=c", "main HTTP://EXAMPLE.COM/"}));

    // The launcher's own failure reaches the page as it is.
    b.launch_result = fail("Cannot open \"https://example.com/\": no browser");
    Reply r = b.send("plugin:opener|open_url", R"({"url":"https://example.com/"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot open \"https://example.com/\": no browser");
}

TEST(ShellOpener, EveryOtherAddressOrArgumentIsRefusedBeforeLaunching) {
    Bench b;
    struct Case {
        std::string_view args, error;
    } cases[] = {
        {R"x({"url":"javascript:alert(1)"})x", "Only http and https addresses open in the browser, not \"javascript:alert(1)\""},
        {R"({"url":"file:///etc/passwd"})", "Only http and https addresses open in the browser, not \"file:///etc/passwd\""},
        {R"({"url":"verdalis://localhost/"})", "Only http and https addresses open in the browser, not \"verdalis://localhost/\""},
        {R"({"url":"//evil.example/"})", "Not a valid http or https address: \"//evil.example/\""},
        {R"({"url":"/country/de"})", "Not a valid http or https address: \"/country/de\""},
        {R"({"url":"http:evil"})", "Not a valid http or https address: \"http:evil\""},
        {R"({})", "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {R"({"url":null})", "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {R"({"url":5})", "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {R"([])", "invalid args `url` for command `open_url`: command open_url missing required key url"},
    };
    for (const Case& c : cases) {
        Reply r = b.send("plugin:opener|open_url", c.args);
        ASSERT_FALSE(r) << c.args;
        EXPECT_EQ(r.error(), c.error) << c.args;
    }
    // No refused case reached the launcher.
    EXPECT_TRUE(b.launched.empty());
    // Only open_url is granted.
    Reply other = b.send("plugin:opener|open_path", R"({"path":"/etc"})");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "opener.open_path not allowed");
}

TEST(ShellPath, TheDocumentsFolderComesAsAJsonText) {
    Bench b;
    // The quotes inside the path must come back escaped in the JSON string.
    b.folder = std::string("/home/ann/My \"Docs\"");
    Reply r = b.send("plugin:path|document_dir", "{}");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, R"("/home/ann/My \"Docs\"")");
    b.folder = fail("Cannot find the documents folder: no usable home folder");
    Reply bad = b.send("plugin:path|document_dir", "{}");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Cannot find the documents folder: no usable home folder");
    Reply other = b.send("plugin:path|home_dir", "{}");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "path.home_dir not allowed");
}

TEST(ShellCapability, CoreDefaultGrantsTheShellsOwnGroups) {
    struct Case {
        std::vector<std::string> permissions;
        bool granted;
    } cases[] = {
        {{"core:default"}, true},
        {{"core:path:default"}, true},
        {{"core:window:default"}, false},
        {{"path:default"}, false},  // a group of the shell is named through core
        {{"core:opener:default"}, false},
    };
    for (const Case& c : cases) {
        Capability cap{"x", "", {"main"}, c.permissions};
        EXPECT_EQ(grants(cap, "main", "path", path_permissions(), "document_dir"), c.granted) << c.permissions[0];
    }
    // open_url is granted through opener:default, which is named on its own.
    Capability opener{"x", "", {"main"}, {"core:default", "opener:default"}};
    EXPECT_TRUE(grants(opener, "main", "opener", opener_permissions(), "open_url"));
    // permissions_for joins the permission names that would grant the command with ", ".
    EXPECT_EQ(permissions_for("path", path_permissions(), "document_dir"), "core:path:default");
    EXPECT_EQ(permissions_for("opener", opener_permissions(), "open_url"), "opener:default, opener:allow-open-url");
}

}  // namespace
}  // namespace vd::shell
