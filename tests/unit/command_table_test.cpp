// The command table as the dispatcher lists it, and the driver's
// "--commands", which the interface's contract test reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "base/json.h"
#include "main/dispatcher.h"
#include "test_support.h"

namespace {

using namespace vd;

// Joins each argument as "key kind", with ", " between them, in the table's order. A command with
// no arguments gives an empty text, as get_all_topics expects below.
std::string args_of(const CommandSpec& c) {
    std::string s;
    for (const auto& a : c.args) s += std::string(s.empty() ? "" : ", ") + std::string(a.key) + " " + std::string(a.kind);
    return s;
}

// Searches by name in order and returns null when the table has no such command; the caller
// asserts against that null.
const CommandSpec* find(const std::vector<CommandSpec>& table, std::string_view name) {
    for (const auto& c : table)
        if (c.name == name) return &c;
    return nullptr;
}

TEST(CommandTable, ListsEveryRowWithItsArgumentsInReadingOrder) {
    auto table = command_table();
    auto names = command_names();
    // The table and command_names must hold the same names in the same order.
    ASSERT_EQ(table.size(), names.size());
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].name, names[i]);

    // Each listed text gives a command's arguments in the order the command reads them, so
    // `expected` always comes last for the note commands.
    const std::vector<std::pair<std::string_view, std::string>> rows = {
        {"open_vault", "path text"},
        {"get_all_topics", ""},
        {"add_note", "countrySlug text, title text, content text, tags text list"},
        {"update_note", "countrySlug text, noteId text, title text, content text, tags text list, expected optional note fields"},
        {"delete_note", "countrySlug text, noteId text, expected optional note fields"},
        {"add_topic_note", "topicId text, title text, content text, tags text list, countryTargets text list"},
        {"update_topic_note", "topicId text, noteId text, title text, content text, tags text list, countryTargets text list, "
                              "expected optional topic note fields"},
        {"delete_topic_note", "topicId text, noteId text, expected optional topic note fields"},
        {"create_topic", "title text, summary optional text, color optional text, countrySlugs text list"},
        {"update_topic", "topicId text, title text, summary optional text, color optional text, pinned flag"},
        {"get_recent_activity", "limit count"},
        {"get_topic_image", "topicId text, imageFilename text"},
    };
    for (const auto& [name, args] : rows) {
        const CommandSpec* c = find(table, name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(args_of(*c), args) << name;
    }
}

// The listing comes from the rows' own reading: a payload built from it passes
// every command's argument reading, and leaving out any key listed as
// required fails on exactly that key.
TEST(CommandTable, TheListingIsWhatTheRowsRead) {
    vault_test::TempDir tmp;
    const std::string text = json::quoted((tmp.path() / "x").string());
    // Returns a value each kind accepts; a text is a quoted path under the temporary directory. An
    // unknown kind fails the test, so each new kind must be given a sample here.
    auto sample = [&](std::string_view kind) -> std::string {
        if (kind == "text") return text;
        if (kind == "text list") return "[]";
        if (kind == "optional text") return "null";
        if (kind == "optional note fields") return R"({"title":"t","content":"","tags":[]})";
        if (kind == "optional topic note fields") return R"({"title":"t","content":"","tags":[],"countryTargets":[]})";
        if (kind == "flag") return "false";
        if (kind == "count") return "1";
        ADD_FAILURE() << "unknown kind " << kind;
        return "null";
    };
    // Builds a JSON object of every argument except `without`; an empty name leaves none out. If
    // the text fails to parse, the test fails and an empty Value stands in its place.
    auto payload = [&](const CommandSpec& c, std::string_view without) {
        std::string p = "{";
        for (const auto& a : c.args) {
            if (a.key == without) continue;
            if (p.size() > 1) p += ',';
            p += json::quoted(a.key) + ":" + sample(a.kind);
        }
        auto v = json::parse(p + "}");
        EXPECT_TRUE(v.ok());
        return Payload{v ? std::move(v).value() : json::Value()};
    };
    for (const CommandSpec& c : command_table()) {
        AppState state;
        // With every key present the command may still fail, for example with no vault opened, but
        // never on its arguments.
        auto full = dispatch_command(state, c.name, payload(c, ""));
        ASSERT_TRUE(full.has_value()) << c.name;
        if (!full->ok()) {
            EXPECT_EQ(full->error().find("invalid args"), std::string::npos) << c.name << ": " << full->error();
        }
        for (const auto& a : c.args) {
            // A fresh state for each left-out key stops an earlier run from changing the next
            // answer.
            AppState fresh;
            auto missing = dispatch_command(fresh, c.name, payload(c, a.key));
            ASSERT_TRUE(missing.has_value());
            const std::string missing_text = invalid_args_text(
                c.name, a.key, "command " + std::string(c.name) + " missing required key " + std::string(a.key));
            // An optional key may be left out: the command either runs or fails for some reason
            // other than that key missing.
            if (a.kind.starts_with("optional ")) {
                EXPECT_TRUE(missing->ok() || missing->error() != missing_text) << c.name;
            } else {
                // A required key's absence must give exactly the missing-key text; "ran" makes a
                // wrongly successful run show in the failure message.
                EXPECT_EQ(missing->ok() ? "ran" : missing->error(), missing_text) << c.name;
            }
        }
    }
}

// The first 73 characters must be exactly the first row, which checks the key order and that no
// whitespace is added. The ending checks the last argument, then the parsed document is compared
// row by row with command_table.
TEST(CommandTable, JsonFormMatchesTheTable) {
    // Compact, keys in this order.
    EXPECT_EQ(command_table_json().substr(0, 73),
              R"({"commands":[{"name":"open_vault","args":[{"key":"path","kind":"text"}]},)");
    EXPECT_TRUE(command_table_json().ends_with(R"({"key":"imageFilename","kind":"text"}]}]})"));
    auto doc = json::parse(command_table_json());
    ASSERT_TRUE(doc.ok()) << doc.error();
    const json::Value* commands = doc->find("commands");
    ASSERT_NE(commands, nullptr);
    auto table = command_table();
    ASSERT_EQ(commands->items().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const json::Value& row = commands->items()[i];
        EXPECT_EQ(row.find("name")->as_string(), table[i].name);
        const auto& args = row.find("args")->items();
        ASSERT_EQ(args.size(), table[i].args.size()) << table[i].name;
        for (std::size_t j = 0; j < args.size(); ++j) {
            EXPECT_EQ(args[j].find("key")->as_string(), table[i].args[j].key);
            EXPECT_EQ(args[j].find("kind")->as_string(), table[i].args[j].kind);
        }
    }
}

// exit_code stays -1 when popen fails or the child does not exit normally.
struct Output {
    std::string text;
    int exit_code = -1;
};

Output run_shell(const std::string& command) {
    Output out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    // Reads until fread returns 0, appending only the n bytes actually read into the buffer.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.text.append(buf, n);
    int status = pclose(p);
    // WEXITSTATUS is only meaningful after a normal exit, so a child stopped by a signal gives -1.
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The option prints the one document and exits; the requests waiting on
// standard input are never read.
TEST(CommandTable, DriverPrintsItAndReadsNoRequests) {
    const std::string driver = VD_DRIVER_PATH;
    // A well-formed request is piped in; had the driver read it, its reply would appear in the
    // output and the exact comparison below would fail.
    const std::string request = R"(printf '{"cmd":"get_country_metadata","args":{"slug":"de"}}\n' | )";
    // "--commands" must also work when it comes after another option.
    for (const std::string& options : {std::string("--commands"), std::string("--threads 2 --commands")}) {
        // 2>&1 folds standard error into the text, so any diagnostic printed also breaks the exact
        // match.
        Output out = run_shell(request + driver + " " + options + " 2>&1");
        EXPECT_EQ(out.exit_code, 0) << options;
        EXPECT_EQ(out.text, command_table_json() + "\n") << options;
    }
    // A misspelled option must exit with status 2 and print nothing to standard output; standard
    // error is dropped and standard input is empty.
    Output typo = run_shell(driver + " --command </dev/null 2>/dev/null");
    EXPECT_EQ(typo.exit_code, 2);
    EXPECT_EQ(typo.text, "");
}

}  // namespace
