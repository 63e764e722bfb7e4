// Creating and opening vaults, through the headless driver.
#include <gtest/gtest.h>

#include <regex>

#include "base/clock.h"
#include "test_support.h"

namespace {

using namespace vault_test;

// The fixed README text that follows the "Created:" date line; tests build the whole expected
// README from the heading, today's date and this tail, so any change to the README template must
// be mirrored here.
const std::string kReadmeTail =
    "\n\n## Structure\n\n- `vault.json` - Manifest tracking all notes\n"
    "- `notes/` - Country folders (created when you add notes)\n- `.verdalis/` - App configuration\n";
// Accepts a UTC timestamp with an optional fraction of exactly 3, 6 or 9 digits and a literal
// "+00:00" offset, so the checks hold whatever sub-second precision the writer emits.
const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");

// Creation must make the missing parent folders "a/b" as well, answer with the destination, write
// two console lines and produce exactly five entries with fixed text.
TEST(VaultFolder, CreateFillsANewNestedFolder) {
    TempDir tmp;
    Driver d(tmp.path());
    std::string dest = (tmp.path() / "a" / "b" / "World").string();
    // The name holds double quotes and a backslash, so the test covers both JSON escaping in the
    // config and the raw copy in the README heading.
    Reply r = d.call("create_minimal_vault", obj({{"destination", q(dest)}, {"vaultName", q("World \"Notes\" \\")}}));
    ASSERT_TRUE(r.ok) << r;
    EXPECT_EQ(r.value, q(dest));
    EXPECT_EQ(d.console, (std::vector<std::string>{"Creating minimal vault at: " + dest,
                                                   "\u2705 Minimal vault created successfully!"}));

    auto files = tree(dest);
    std::vector<std::string> names;
    for (auto& [name, content] : files) names.push_back(name);
    // Folders count as entries of their own: ".verdalis" and "notes" appear beside the files, and
    // "notes" is created empty.
    EXPECT_EQ(names, (std::vector<std::string>{".verdalis", ".verdalis/config.json", "README.md", "notes", "vault.json"}));
    EXPECT_EQ(files["notes"], "<dir>");

    std::smatch m;
    const std::string manifest = files["vault.json"];
    // The manifest must be two-space-indented JSON with its keys in the order version, created,
    // countries, and an empty countries object; the capture group pulls out "created" for the
    // timestamp check.
    ASSERT_TRUE(std::regex_match(manifest, m,
                                 std::regex(R"re(\{\n  "version": "1\.0",\n  "created": "([^"]+)",\n  "countries": \{\}\n\})re")))
        << manifest;
    EXPECT_TRUE(std::regex_match(m[1].str(), kTimestamp)) << m[1];

    const std::string config = files[".verdalis/config.json"];
    // Unlike the manifest, the config lists its keys as created, name, version, and the name is
    // JSON-escaped: each quote becomes \" and the backslash becomes \\.
    ASSERT_TRUE(std::regex_match(
        config, m, std::regex(R"re(\{\n  "created": "([^"]+)",\n  "name": "World \\"Notes\\" \\\\",\n  "version": "1\.0"\n\})re")))
        << config;
    EXPECT_TRUE(std::regex_match(m[1].str(), kTimestamp)) << m[1];

    // The README heading uses the name unescaped, followed by "Created: " and the local date from
    // vd::today_date.
    EXPECT_EQ(files["README.md"], "# World \"Notes\" \\\n\nCreated: " + vd::today_date() + kReadmeTail);
}

// The reply repeats the destination string byte for byte, trailing slash, "./" and doubled slash
// included; relative destinations resolve under the folder the Driver was built with.
TEST(VaultFolder, CreateReturnsTheDestinationAsGiven) {
    TempDir tmp;
    Driver d(tmp.path());
    for (std::string dest : {"rel/v", "rel/w/", "./rel//x"}) {
        Reply r = d.call("create_minimal_vault", obj({{"destination", q(dest)}, {"vaultName", q("")}}));
        ASSERT_TRUE(r.ok) << dest << " " << r;
        EXPECT_EQ(r.value, q(dest));
        EXPECT_TRUE(stdfs::exists(tmp.path() / dest / "vault.json")) << dest;
        // An empty vault name leaves the heading as "# " with nothing after it.
        EXPECT_EQ(slurp(tmp.path() / dest / "README.md"), "# \n\nCreated: " + vd::today_date() + kReadmeTail);
    }
    // An existing empty folder is filled.
    stdfs::create_directory(tmp.path() / "empty");
    // A folder that already exists but is empty is accepted as a destination.
    EXPECT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("empty")}, {"vaultName", q("n")}})).ok);
    // Reads the config of the first vault, "rel/v", to show that an empty name is written as an
    // empty JSON string rather than left out.
    EXPECT_NE(slurp(tmp.path() / "rel/v/.verdalis/config.json").find("\"name\": \"\""), std::string::npos);
}

// Each case blocks one creation step by putting a file where a folder goes, or a folder where a
// file goes; the error prefix names that step, and "missing" lists entries of later steps that
// must not exist. The cases show the order: vault folder, notes, .verdalis, vault.json,
// config.json, README.md.
TEST(VaultFolder, CreateFailuresStopAtTheirStep) {
    struct Case {
        std::string name;
        // An empty relative path stands for the destination itself.
        std::vector<std::pair<std::string, bool>> prepare;  // path, is a folder (else a file)
        std::string error_prefix;
        std::vector<std::string> missing;  // not written after the failure
    };
    const Case cases[] = {
        {"destination is a file", {{"", false}}, "Failed to create vault directory: ", {}},
        {"notes is a file", {{"notes", false}}, "Failed to create notes directory: ", {".verdalis", "vault.json"}},
        {"config folder is a file", {{".verdalis", false}}, "Failed to create config directory: ", {"vault.json"}},
        {"vault.json is a folder", {{"vault.json", true}}, "Failed to write manifest: File exists (os error 17)",
         {".verdalis/config.json", "README.md"}},
        {"config.json is a folder", {{".verdalis/config.json", true}}, "Failed to write config: ", {"README.md"}},
        {"README.md is a folder", {{"README.md", true}}, "Failed to write README: ", {}},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        stdfs::path dest = tmp.path() / "v";
        // Structured bindings over the pairs give the relative path and whether to make a folder
        // (true) or a one-byte file.
        for (auto& [rel, folder] : c.prepare) {
            stdfs::path p = rel.empty() ? dest : dest / rel;
            if (folder) stdfs::create_directories(p);
            else put(p, "x");
        }
        Driver d(tmp.path());
        Reply r = d.call("create_minimal_vault", obj({{"destination", q(dest.string())}, {"vaultName", q("n")}}));
        ASSERT_FALSE(r.ok) << c.name;
        // rfind with start position 0 only matches at the front, so this is a starts-with check.
        EXPECT_EQ(r.value.rfind(c.error_prefix, 0), 0u) << c.name << ": " << r.value;
        EXPECT_GT(r.value.size(), c.error_prefix.size() - 1) << c.name;
        for (auto& m : c.missing) EXPECT_FALSE(stdfs::exists(dest / m)) << c.name << ": " << m;
        // Only the first console line: the success line is not written.
        EXPECT_EQ(d.console.size(), 1u) << c.name;
    }
}

// Once an earlier vault exists, a second create fails at the manifest step; the config and README
// steps come later, so neither is rewritten with the name "second", and the tree stays equal to
// the snapshot.
TEST(VaultFolder, CreateNeverReplacesAnExistingManifest) {
    TempDir tmp;
    stdfs::path dest = tmp.path() / "v";
    Driver d(tmp.path());
    ASSERT_TRUE(d.call("create_minimal_vault", obj({{"destination", q(dest.string())}, {"vaultName", q("first")}})).ok);
    // The manifest is replaced with one holding a country, so that any overwrite would show up as
    // a changed tree.
    put(dest / "vault.json", "{\"version\":\"1.0\",\"created\":\"x\",\"countries\":{\"de\":{\"noteCount\":3,\"tags\":[]}}}");
    auto before = tree(dest);
    Reply r = d.call("create_minimal_vault", obj({{"destination", q(dest.string())}, {"vaultName", q("second")}}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Failed to write manifest: File exists (os error 17)");
    EXPECT_EQ(tree(dest), before);
}

// open_vault first checks that vault.json is there; a plain file, an empty folder or a missing
// path all give the same message. Read errors come next, then JSON errors, which carry line and
// column.
TEST(VaultFolder, OpenFailures) {
    TempDir tmp;
    const stdfs::path& t = tmp.path();
    put(t / "file", "x");
    stdfs::create_directories(t / "empty");
    // A folder named vault.json counts as present, so the failure comes at the read step rather
    // than the presence check.
    stdfs::create_directories(t / "dirmanifest/vault.json");
    // These bytes are not valid UTF-8, so the read fails before any JSON parsing.
    put(t / "binary/vault.json", "\xff\xfe");
    put(t / "blank/vault.json", "");
    // The text is 31 characters long, so "column 31" points at the closing brace, where the
    // required "countries" field is found missing.
    put(t / "nocountries/vault.json", "{\"version\":\"1.0\",\"created\":\"x\"}");
    struct Case {
        std::string path, error;
    };
    const std::string not_vault = "Not a valid Verdalis vault (vault.json not found)";
    const Case cases[] = {
        {"empty", not_vault},
        {"file", not_vault},
        {"missing", not_vault},
        {"dirmanifest", "Failed to read manifest: Is a directory (os error 21)"},
        {"binary", "Failed to read manifest: stream did not contain valid UTF-8"},
        {"blank", "Invalid manifest format: EOF while parsing a value at line 1 column 0"},
        {"nocountries", "Invalid manifest format: missing field `countries` at line 1 column 31"},
    };
    Driver d(t);
    for (const auto& c : cases) {
        Reply r = d.call("open_vault", obj({{"path", q((t / c.path).string())}}));
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.value, c.error) << c.path;
        // A failed open never leaves a vault open; the driver started with none, so each case ends
        // with "No vault opened".
        EXPECT_EQ(d.call("get_vault_manifest").value, "No vault opened") << c.path;
    }
}

// The system would see only the part before a NUL, which names another path
// (open_vault of "v/vault.json" + NUL once opened the manifest as the vault,
// and delete_note then deleted it).
TEST(VaultFolder, APathHoldingNulNamesNothing) {
    TempDir tmp;
    Driver d(tmp.path());
    ASSERT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
    auto before = tree(tmp.path());
    // Built from a count and a character, because a string literal would end at the zero byte.
    const std::string nul(1, '\0');
    // The zero byte sits at the end, in the middle and at the front; every form is refused as not
    // a vault, so the delete_note that follows has no vault to act on.
    for (const std::string& path : {"v/vault.json" + nul, "v" + nul, "v" + nul + "/elsewhere", nul, nul + "v"}) {
        EXPECT_EQ(d.call("open_vault", obj({{"path", q(path)}})).value, "Not a valid Verdalis vault (vault.json not found)");
        EXPECT_EQ(d.call("delete_note", obj({{"countrySlug", q("de")}, {"noteId", q("x")}})).value, "No vault opened");
    }
    // Creation refuses a destination holding a zero byte at its first step; only the opening
    // console line is written.
    for (const std::string& dest : {"w" + nul + "x", "v" + nul, nul}) {
        d.console.clear();
        EXPECT_EQ(d.call("create_minimal_vault", obj({{"destination", q(dest)}, {"vaultName", q("n")}})).value,
                  "Failed to create vault directory: Invalid argument (os error 22)");
        EXPECT_EQ(d.console.size(), 1u) << "the first console line only";
    }
    // Nothing was created or removed anywhere under the temp folder.
    EXPECT_EQ(tree(tmp.path()), before);
}

TEST(VaultFolder, OpenSwitchesVaultsAndAFailureKeepsTheOpenOne) {
    TempDir tmp;
    const stdfs::path& t = tmp.path();
    put(t / "only/vault.json", "{\"version\":\"1.0\",\"created\":\"c1\",\"countries\":{}}");
    put(t / "other/vault.json", "{\"version\":\"1.0\",\"created\":\"c2\",\"countries\":{}}");
    Driver d(t);
    // Creating a vault does not open it.
    ASSERT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("made")}, {"vaultName", q("n")}})).ok);
    // create_minimal_vault leaves the driver with no open vault.
    EXPECT_EQ(d.call("list_countries").value, "No vault opened");

    Reply r = d.call("open_vault", obj({{"path", q("only")}}));
    ASSERT_TRUE(r.ok) << r;
    // The success reply echoes the path exactly as it was passed.
    EXPECT_EQ(r.value, q("Opened vault at only"));
    EXPECT_NE(d.call("get_vault_manifest").value.find("\"c1\""), std::string::npos);
    // A failed open keeps the vault that was already open, so the manifest still shows "c1".
    EXPECT_FALSE(d.call("open_vault", obj({{"path", q("nowhere")}})).ok);
    EXPECT_NE(d.call("get_vault_manifest").value.find("\"c1\""), std::string::npos);
    // The write slot follows too: a note goes into the newly opened vault.
    ASSERT_TRUE(d.call("open_vault", obj({{"path", q("other/")}})).ok);
    EXPECT_NE(d.call("get_vault_manifest").value.find("\"c2\""), std::string::npos);
    // add_note makes notes/de inside the vault opened last, and the vault opened before it gets no
    // notes folder.
    ASSERT_TRUE(d.call("add_note", obj({{"countrySlug", q("de")}, {"title", q("t")}, {"content", q("")}, {"tags", "[]"}})).ok);
    EXPECT_TRUE(stdfs::exists(t / "other/notes/de"));
    EXPECT_FALSE(stdfs::exists(t / "only/notes"));
}

// Each command answers "No vault opened" even though its arguments are otherwise well formed, and
// none of them writes anything.
TEST(VaultFolder, EveryVaultCommandNeedsAnOpenVault) {
    TempDir tmp;
    Driver d(tmp.path());
    const std::pair<std::string, std::string> calls[] = {
        {"get_vault_manifest", "{}"},
        {"list_countries", "{}"},
        {"get_all_country_stats", "{}"},
        {"get_country_notes", obj({{"slug", q("de")}})},
        {"add_note", obj({{"countrySlug", q("de")}, {"title", q("t")}, {"content", q("c")}, {"tags", "[]"}})},
        {"update_note", obj({{"countrySlug", q("de")}, {"noteId", q("N")}, {"title", q("t")}, {"content", q("c")}, {"tags", "[]"}})},
        {"delete_note", obj({{"countrySlug", q("de")}, {"noteId", q("N")}})},
        {"search_notes", obj({{"query", q("")}})},
        {"save_note_image", obj({{"countrySlug", q("de")}, {"imageData", q("")}, {"filename", q("")}})},
        {"save_topic_image", obj({{"topicId", q("T")}, {"imageData", q("")}, {"filename", q("")}})},
        {"get_note_image", obj({{"countrySlug", q("de")}, {"imageFilename", q("a.png")}})},
        {"get_topic_image", obj({{"topicId", q("T")}, {"imageFilename", q("a.png")}})},
        {"delete_note_image", obj({{"countrySlug", q("de")}, {"imageFilename", q("a.png")}})},
    };
    for (auto& [cmd, args] : calls) EXPECT_EQ(d.call(cmd, args).value, "No vault opened") << cmd;
    // No command wrote anything into the temp folder.
    EXPECT_TRUE(tree(tmp.path()).empty());
}

}  // namespace
