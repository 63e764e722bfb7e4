// The headless driver, run as its own process: one reply line per request.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "models/records.h"
#include "test_support.h"

// Handed to posix_spawn below so the driver runs with the same environment as the test process.
extern char** environ;

namespace {

using namespace vd;

// One driver run: its output split into lines, and its exit status, which stays -1 when the spawn
// fails or the driver does not exit normally (for example when a signal ends it).
struct DriverRun {
    std::vector<std::string> lines;
    int exit_code = -1;
};

// Feeds `input` to the driver's standard input and collects its output lines.
DriverRun run_driver(const std::string& input) {
    // O_CLOEXEC keeps the driver from inheriting these pipe ends; the dup2 actions still give it
    // stdin and stdout, because a descriptor made by dup2 does not carry the close-on-exec flag.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdin and stdout are redirected; the driver's stderr stays the test's own and never
    // reaches the collected lines.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(VD_DRIVER_PATH), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, VD_DRIVER_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the driver's ends at once. Otherwise reading out[0] would never see end of
    // file, since the parent would still hold a write end.
    close(in[0]);
    close(out[1]);
    // When the spawn fails, the remaining ends are closed and a run with no lines and exit code -1
    // is returned.
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return {};
    }
    // Written from its own thread so that a large reply cannot stall both sides.
    std::thread writer([fd = in[1], &input] {
        std::size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            // A write error or a zero-length write ends the feeding early; the descriptor is still
            // closed below.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Closing stdin is the driver's end-of-input signal; without it the read loop below would
        // wait forever.
        close(fd);
    });
    std::string output;
    char buf[65536];
    // Reads until end of file, which comes once the driver has closed or exited and released its
    // stdout.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    writer.join();
    DriverRun run;
    int status = 0;
    // Reaps the driver; a run killed by a signal reports -1.
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::size_t start = 0;
    // Splits on '\n' only, so a '\r' before it stays in the line.
    for (std::size_t nl; (nl = output.find('\n', start)) != std::string::npos; start = nl + 1)
        run.lines.push_back(output.substr(start, nl - start));
    // A final piece with no line break is kept with a marker, so output "a\nb" gives the lines "a"
    // and "b<no line break>".
    if (start < output.size()) run.lines.push_back(output.substr(start) + "<no line break>");
    return run;
}

// The reply lines only (other output lines never begin with "{").
std::vector<std::string> replies(const DriverRun& run) {
    // Only lines starting with '{' count as replies; lines of printed console text never start
    // that way because of how they are escaped.
    std::vector<std::string> r;
    for (const auto& l : run.lines)
        if (!l.empty() && l[0] == '{') r.push_back(l);
    return r;
}

// Slugs are matched exactly: "DE", " de" and "" are not found. A request whose args lack `slug`
// gets an argument error instead.
TEST(Driver, CountryCommandsAnswerInOrder) {
    DriverRun run = run_driver(
        R"({"cmd":"get_all_countries_metadata"})" "\n"
        R"({"cmd":"get_country_metadata","args":{"slug":"de"}})" "\n"
        R"({"cmd":"get_country_metadata","args":{"slug":"DE"}})" "\n"
        R"({"cmd":"get_country_metadata","args":{"slug":" de"}})" "\n"
        R"({"cmd":"get_country_metadata","args":{"slug":""}})" "\n"
        R"({"cmd":"get_country_metadata","args":{}})" "\n");
    EXPECT_EQ(run.exit_code, 0);
    auto r = replies(run);
    ASSERT_EQ(r.size(), 6u);

    auto all = json::parse(r[0]);
    ASSERT_TRUE(all.ok()) << all.error();
    const json::Value* list = all->find("ok");
    ASSERT_NE(list, nullptr);
    // The full list has 189 entries in the order the driver gives, from "af" to Zimbabwe.
    ASSERT_EQ(list->items().size(), 189u);
    EXPECT_EQ(list->items().front().find("slug")->as_string(), "af");
    EXPECT_EQ(list->items().back().find("name")->as_string(), "Zimbabwe");

    // rfind(prefix, 0) == 0 is a prefix check; the summary text after it is not pinned.
    EXPECT_EQ(r[1].rfind(R"({"ok":{"slug":"de","name":"Germany","iso2":"DE","iso3":"DE","summary":)", 0), 0u) << r[1];
    EXPECT_EQ(r[2], R"({"err":"Country DE not found"})");
    EXPECT_EQ(r[3], R"({"err":"Country  de not found"})");
    EXPECT_EQ(r[4], R"({"err":"Country  not found"})");
    EXPECT_EQ(r[5], R"({"err":"invalid args `slug` for command `get_country_metadata`: command )"
                    R"(get_country_metadata missing required key slug"})");
}

// Twelve input lines give ten replies: the empty line and the whitespace-only "\r" line get none.
// Command names are matched exactly and case-sensitively. The lines that are not JSON, not an
// object, without a string `cmd`, or with an unusable `bytes` get driver_error replies. A "\r\n"
// ending and a missing final line break are still answered.
TEST(Driver, UnknownNamesAndBrokenLines) {
    DriverRun run = run_driver(
        R"({"cmd":"Get_country_metadata","args":{"slug":"de"}})" "\n"
        R"({"cmd":"add_note \"x\"","args":{}})" "\n"
        "this is no request\n"
        "\n"
        "   \r\n"
        R"([1,2])" "\n"
        R"({"args":{}})" "\n"
        R"({"cmd":5})" "\n"
        R"({"cmd":"get_all_countries_metadata","args":{},"bytes":""})" "\n"
        R"({"cmd":"get_all_countries_metadata","bytes":"!!"})" "\n"
        R"({"cmd":"get_country_metadata","args":{"slug":"it"}})" "\r\n"
        R"({"cmd":"get_country_metadata","args":{"slug":"fr"}})");  // no final line break
    EXPECT_EQ(run.exit_code, 0);
    auto r = replies(run);
    ASSERT_EQ(r.size(), 10u) << "blank lines get no reply";
    EXPECT_EQ(r[0], R"({"err":"Command Get_country_metadata not found"})");
    EXPECT_EQ(r[1], R"({"err":"Command add_note \"x\" not found"})");
    // Replies 2 to 7 are each a driver_error and must parse as JSON on their own, so the error
    // text is escaped.
    for (int i = 2; i <= 7; ++i) {
        EXPECT_EQ(r[i].rfind(R"({"driver_error":")", 0), 0u) << r[i];
        EXPECT_TRUE(json::parse(r[i]).ok()) << r[i];
    }
    EXPECT_EQ(r[2].rfind(R"({"driver_error":"expected ident at line 1 column )", 0), 0u) << r[2];
    EXPECT_EQ(r[8].rfind(R"({"ok":{"slug":"it","name":"Italy")", 0), 0u) << r[8];
    EXPECT_EQ(r[9], R"({"err":"Country fr not found"})");
}

TEST(Driver, BytesPayloads) {
    // The explicit length 15 is needed because the literal starts with a NUL. Without it the
    // string would be empty, and the payload would not be the 2 raw bytes plus the 13 of
    // {"slug":"de"}.
    const std::string b64 = base64::encode(std::string("\x00\xff{\"slug\":\"de\"}", 15));
    // A command that needs `slug` refuses any bytes payload, even one holding JSON text, and so
    // does an empty one. The command with no arguments ignores the payload and answers with its
    // list.
    DriverRun run = run_driver(R"({"cmd":"get_country_metadata","bytes":")" + b64 + "\"}\n" +
                         R"({"cmd":"get_all_countries_metadata","bytes":")" + b64 + "\"}\n" +
                         R"({"cmd":"get_country_metadata","bytes":""})" + "\n");
    EXPECT_EQ(run.exit_code, 0);
    auto r = replies(run);
    ASSERT_EQ(r.size(), 3u);
    const std::string bytes_error = R"({"err":"invalid args `slug` for command `get_country_metadata`: command )"
                                    R"(get_country_metadata expected a value for key slug but the IPC call used a )"
                                    R"(bytes payload"})";
    EXPECT_EQ(r[0], bytes_error);
    EXPECT_EQ(r[1].rfind(R"({"ok":[{"slug":"af",)", 0), 0u);
    EXPECT_EQ(r[2], bytes_error);
}

// With no input the driver prints nothing at all and exits with 0.
TEST(Driver, EmptyInputEndsCleanly) {
    DriverRun run = run_driver("");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.lines.empty());
}

// 50 rounds of 8 requests give 400 replies; reply i answers the slug at i % 8, for example i = 10
// gives "it".
TEST(Driver, OneReplyPerRequestInOrder) {
    std::string input;
    const std::vector<std::string> slugs = {"de", "xx", "it", "", "zw", "af", "no", "tr"};
    for (int round = 0; round < 50; ++round)
        for (const auto& s : slugs) input += R"({"cmd":"get_country_metadata","args":{"slug":")" + s + "\"}}\n";
    DriverRun run = run_driver(input);
    EXPECT_EQ(run.exit_code, 0);
    auto r = replies(run);
    ASSERT_EQ(r.size(), 50 * slugs.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        const std::string& slug = slugs[i % slugs.size()];
        // In this test "xx", "" and "no" are the slugs expected as not found.
        bool known = slug == "de" || slug == "it" || slug == "zw" || slug == "af" || slug == "tr";
        if (known) EXPECT_EQ(r[i].rfind(R"({"ok":{"slug":")" + slug + "\"", 0), 0u) << i << " " << r[i];
        else EXPECT_EQ(r[i], R"({"err":"Country )" + slug + R"( not found"})") << i;
    }
}

// A text that a command prints (here a vault path) holds line breaks: they
// are written escaped, so no printed line can pass for a reply.
TEST(Driver, ConsoleLinesCannotPassForReplies) {
    vault_test::TempDir tmp;
    // The name holds a line feed, a carriage return and a backslash followed by "n". Each of these
    // would make a console line look like a reply if it were printed raw.
    const std::string name = "v\n{\"ok\":\"forged\"}\r{\"err\":\"x\"}\\n";
    const std::string dest = (tmp.path() / name).string();
    DriverRun run = run_driver(R"({"cmd":"create_minimal_vault","args":{"destination":)" + json::quoted(dest) +
                               R"(,"vaultName":"n"}})" "\n");
    EXPECT_EQ(run.exit_code, 0);
    // Three lines: the escaped console message, the success message and the single reply.
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0], "Creating minimal vault at: " + tmp.path().string() +
                                R"(/v\n{"ok":"forged"}\r{"err":"x"}\\n)");
    EXPECT_EQ(run.lines[1], "\u2705 Minimal vault created successfully!");
    EXPECT_EQ(run.lines[2], "{\"ok\":" + json::quoted(dest) + "}");
    EXPECT_EQ(replies(run).size(), 1u);
    // The vault really lands in the folder with the odd name; the escaping affects only what is
    // printed.
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp.path() / name / "vault.json"));
}

// Two programs on one vault, each adding notes and creating topics as fast as
// it can: every count, tag and topic of both must be there at the end.
TEST(Driver, TwoDriversOnOneVaultLoseNoUpdate) {
    vault_test::TempDir tmp;
    const std::string vault = (tmp.path() / "v").string();
    ASSERT_EQ(replies(run_driver(R"({"cmd":"create_minimal_vault","args":{"destination":)" + json::quoted(vault) +
                                 R"(,"vaultName":"n"}})" "\n"))
                  .size(),
              1u);
    // Each driver sends 1 open_vault and then 2 requests per round, so 241 replies.
    const int kEach = 120;
    auto input_of = [&](const std::string& who) {
        std::string in = R"({"cmd":"open_vault","args":{"path":)" + json::quoted(vault) + "}}\n";
        for (int i = 0; i < kEach; ++i) {
            // Tags a0..a119 and b0..b119 are all distinct, so the manifest must end with 240 tags
            // if no update from either driver is lost.
            std::string tag = json::quoted(who + std::to_string(i));
            in += R"({"cmd":"add_note","args":{"countrySlug":"de","title":"t","content":"c","tags":[)" + tag + "]}}\n";
            in += R"({"cmd":"create_topic","args":{"title":)" + tag + R"(,"countrySlugs":["de"]}})" "\n";
        }
        return in;
    };
    DriverRun a, b;
    // Both drivers run at once on the same vault. `a` and `b` are each written only by their own
    // thread and read after the joins.
    std::thread ta([&] { a = run_driver(input_of("a")); });
    std::thread tb([&] { b = run_driver(input_of("b")); });
    ta.join();
    tb.join();
    for (const DriverRun* run : {&a, &b}) {
        auto r = replies(*run);
        ASSERT_EQ(r.size(), 1u + 2 * kEach);
        for (const auto& line : r) ASSERT_EQ(line.rfind("{\"ok\":", 0), 0u) << line;
    }
    auto manifest = read_vault_manifest(vault_test::slurp(tmp.path() / "v/vault.json"));
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    // 240 notes in the count, 240 tags, 240 topics with one relation each, and 240 files in
    // notes/de.
    EXPECT_EQ(manifest->countries.at("de").note_count, 2u * kEach);
    EXPECT_EQ(manifest->countries.at("de").tags.size(), 2u * kEach);
    auto topics = read_topics_manifest(vault_test::slurp(tmp.path() / "v/topics.json"));
    ASSERT_TRUE(topics.ok()) << topics.error();
    EXPECT_EQ(topics->topics.size(), 2u * kEach);
    EXPECT_EQ(topics->relations.size(), 2u * kEach);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path() / "v/notes/de"),
                            std::filesystem::directory_iterator()),
              2 * kEach);
}

}  // namespace
