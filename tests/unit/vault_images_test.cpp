// The image commands through the driver, with the Base64 rules.
#include <gtest/gtest.h>

#include <regex>

#include "test_support.h"

namespace {

using namespace vault_test;

// The fixture creates vault "v" in a fresh temp folder and opens it, so each test starts with an
// open, empty vault.
class Images : public ::testing::Test {
protected:
    // d is built from tmp.path(); this works because tmp is declared before d, and members are
    // initialised in declaration order.
    Images() : d(tmp.path()) {
        EXPECT_TRUE(d.call("create_minimal_vault", obj({{"destination", q("v")}, {"vaultName", q("n")}})).ok);
        EXPECT_TRUE(d.call("open_vault", obj({{"path", q("v")}})).ok);
    }
    stdfs::path vault() const { return tmp.path() / "v"; }
    // The owner key is a parameter, so one helper serves both the note command (countrySlug) and
    // the topic command (topicId).
    Reply save(const std::string& cmd, const std::string& owner_key, const std::string& owner, const std::string& data,
               const std::string& name) {
        return d.call(cmd, obj({{owner_key, q(owner)}, {"imageData", q(data)}, {"filename", q(name)}}));
    }
    Reply get(const std::string& cmd, const std::string& owner_key, const std::string& owner, const std::string& name) {
        return d.call(cmd, obj({{owner_key, q(owner)}, {"imageFilename", q(name)}}));
    }

    TempDir tmp;
    Driver d;
};

struct Kind {
    std::string save, get, key, folder;
};
// Each kind pairs its save and get commands with the owner key and the vault subfolder; files land
// in <folder>/<owner>/assets.
const Kind kKinds[] = {
    {"save_note_image", "get_note_image", "countrySlug", "notes"},
    {"save_topic_image", "get_topic_image", "topicId", "topics"},
};

TEST_F(Images, StoreAndReadBack) {
    for (const Kind& k : kKinds) {
        // Owners nobody has heard of get their folders all the same.
        Reply r = save(k.save, k.key, "zz", "aGVsbG8=", "");
        ASSERT_TRUE(r.ok) << r;
        std::smatch m;
        std::string answer = r.value;
        // The generated name is "image_", then 26 characters from digits and capitals without I,
        // L, O and U, then ".png".
        ASSERT_TRUE(std::regex_match(answer, m, std::regex("\"assets/(image_[0-9A-HJKMNP-TV-Z]{26}\\.png)\""))) << answer;
        EXPECT_EQ(slurp(vault() / k.folder / "zz/assets" / m[1].str()), "hello");
        // Reading back returns the stored bytes Base64-encoded, as a JSON string.
        EXPECT_EQ(get(k.get, k.key, "zz", m[1].str()).value, q("aGVsbG8="));

        // The same name twice: one file, the second image, the same answer.
        EXPECT_EQ(save(k.save, k.key, "zz", "AAEC", "pic.jpg").value, q("assets/pic.jpg"));
        // Saving under an existing name replaces the file; the reply is unchanged, and the file
        // now holds the single byte that "/w==" decodes to.
        EXPECT_EQ(save(k.save, k.key, "zz", "/w==", "pic.jpg").value, q("assets/pic.jpg"));
        EXPECT_EQ(slurp(vault() / k.folder / "zz/assets/pic.jpg"), "\xff");
        EXPECT_EQ(get(k.get, k.key, "zz", "pic.jpg").value, q("/w=="));

        // Empty data is valid and gives an empty file, which reads back as an empty string.
        EXPECT_EQ(save(k.save, k.key, "zz", "", "empty.png").value, q("assets/empty.png"));
        EXPECT_EQ(slurp(vault() / k.folder / "zz/assets/empty.png"), "");
        EXPECT_EQ(get(k.get, k.key, "zz", "empty.png").value, q(""));

        EXPECT_EQ(get(k.get, k.key, "zz", "nope.png").value, "Image not found: nope.png");
        // An owner with no folder at all also gives "Image not found", not a folder error.
        EXPECT_EQ(get(k.get, k.key, "elsewhere", "x y.png").value, "Image not found: x y.png");
        // No temporary file stays behind.
        EXPECT_EQ(tree(vault() / k.folder / "zz/assets").size(), 3u) << k.folder;
    }
}

// Strict padded Base64: a data-URL prefix fails at the colon (byte 58, offset 4), a line break
// fails at offset 2, a missing "=" and an extra "=" both fail, a last symbol with leftover bits
// set is refused, and "=" inside the text is an invalid byte.
TEST_F(Images, DecoderCauses) {
    struct Case {
        std::string data, cause;
    };
    const Case cases[] = {
        {"data:image/png;base64,aGVsbG8=", "Invalid byte 58, offset 4."},
        {"aG\nsbG8=", "Invalid byte 10, offset 2."},
        {"aGVsbG8", "Invalid padding"},
        {"aGVsbG8==", "Encoded text cannot have a 6-bit remainder."},
        {"aGVsbG9=", "Invalid last symbol 57, offset 6."},
        {"a=VsbG8=", "Invalid byte 61, offset 1."},
    };
    for (const Kind& k : kKinds) {
        for (const auto& c : cases) {
            // Removing the kind's folder first lets the next check prove that save made the assets
            // folder again before it decoded anything.
            stdfs::remove_all(vault() / k.folder);
            Reply r = save(k.save, k.key, "de", c.data, "x.png");
            EXPECT_EQ(r.value, "Failed to decode image data: " + c.cause) << c.data;
            // The folder was made before the decoding failed.
            EXPECT_TRUE(stdfs::is_directory(vault() / k.folder / "de/assets")) << c.data;
            // A failed decode leaves no file, not even an empty one.
            EXPECT_FALSE(stdfs::exists(vault() / k.folder / "de/assets/x.png")) << c.data;
        }
    }
}

// delete_note_image answers JSON null both when it deletes and when the file is already gone; only
// a failure at the file system, such as a folder under that name, is an error.
TEST_F(Images, DeleteNoteImage) {
    ASSERT_TRUE(save("save_note_image", "countrySlug", "de", "AAAA", "a.png").ok);
    auto del = [&](const std::string& name) {
        return d.call("delete_note_image", obj({{"countrySlug", q("de")}, {"imageFilename", q(name)}}));
    };
    Reply r = del("a.png");
    EXPECT_TRUE(r.ok) << r;
    EXPECT_EQ(r.value, "null");
    EXPECT_FALSE(stdfs::exists(vault() / "notes/de/assets/a.png"));
    EXPECT_EQ(del("a.png").value, "null");  // already gone: no error
    stdfs::create_directories(vault() / "notes/de/assets/dir.png");
    EXPECT_EQ(del("dir.png").value, "Failed to delete image: Is a directory (os error 21)");
}

TEST_F(Images, FileSystemFailures) {
    // A file named "file" sits where the owner folder would go, so making the assets folder fails.
    put(vault() / "notes/file", "x");
    EXPECT_EQ(save("save_note_image", "countrySlug", "file", "", "").value,
              "Failed to create assets directory: Not a directory (os error 20)");
    stdfs::create_directories(vault() / "notes/de/assets/dir.png");
    // Only the prefix is checked, since the file system's cause for writing over a folder is not
    // fixed here.
    EXPECT_EQ(save("save_note_image", "countrySlug", "de", "", "dir.png").value.rfind("Failed to write image file: ", 0), 0u);
    EXPECT_EQ(get("get_note_image", "countrySlug", "de", "dir.png").value,
              "Failed to read image: Is a directory (os error 21)");
}

// Every name argument is checked before any file system access: each bad value is tried in each
// slot, and the message names the argument that was refused.
TEST_F(Images, PathComponentsAreRefusedBeforeAnythingIsTouched) {
    auto before = tree(tmp.path());
    // Covers dot names, both slash kinds, a colon form, a traversal and an embedded zero byte; the
    // last is built with an explicit length of 4 so the zero byte is kept.
    const std::string bad[] = {".", "..", "a/b", "a\\b", "C:x", "../../etc", std::string("n\0ul", 4)};
    struct Case {
        std::string cmd, args, error;
    };
    std::vector<Case> cases;
    for (const auto& b : bad) {
        cases.push_back({"save_note_image", obj({{"countrySlug", q(b)}, {"imageData", q("")}, {"filename", q("")}}),
                         "Invalid country slug: must be a single path component"});
        cases.push_back({"save_note_image", obj({{"countrySlug", q("de")}, {"imageData", q("")}, {"filename", q(b)}}),
                         "Invalid file name: must be a single path component"});
        cases.push_back({"save_topic_image", obj({{"topicId", q(b)}, {"imageData", q("")}, {"filename", q("")}}),
                         "Invalid topic id: must be a single path component"});
        cases.push_back({"save_topic_image", obj({{"topicId", q("T")}, {"imageData", q("")}, {"filename", q(b)}}),
                         "Invalid file name: must be a single path component"});
        for (std::string cmd : {"get_note_image", "delete_note_image"}) {
            cases.push_back({cmd, obj({{"countrySlug", q(b)}, {"imageFilename", q("a.png")}}),
                             "Invalid country slug: must be a single path component"});
            cases.push_back({cmd, obj({{"countrySlug", q("de")}, {"imageFilename", q(b)}}),
                             "Invalid image file name: must be a single path component"});
        }
        cases.push_back({"get_topic_image", obj({{"topicId", q(b)}, {"imageFilename", q("a.png")}}),
                         "Invalid topic id: must be a single path component"});
        cases.push_back({"get_topic_image", obj({{"topicId", q("T")}, {"imageFilename", q(b)}}),
                         "Invalid image file name: must be a single path component"});
    }
    // An empty slug or stored name is refused too; an empty `filename` asks for a generated one.
    cases.push_back({"save_note_image", obj({{"countrySlug", q("")}, {"imageData", q("")}, {"filename", q("")}}),
                     "Invalid country slug: must be a single path component"});
    cases.push_back({"get_note_image", obj({{"countrySlug", q("de")}, {"imageFilename", q("")}}),
                     "Invalid image file name: must be a single path component"});
    for (const auto& c : cases) EXPECT_EQ(d.call(c.cmd, c.args).value, c.error) << c.cmd << " " << c.args;
    // Nothing was written, not even an assets folder.
    EXPECT_EQ(tree(tmp.path()), before);
}

// The temporary name of a write is short and of fixed length, so a name as
// long as the file system takes (255 bytes) can be stored and read back.
TEST_F(Images, NamesUpToTheFileSystemsLongestAreStored) {
    // Each name is len-4 'i' characters plus ".png", so it is exactly len bytes long.
    for (std::size_t len : {234u, 240u, 255u}) {
        std::string name = std::string(len - 4, 'i') + ".png";
        // The second round replaces the file, which also goes through the temporary name.
        for (int round = 0; round < 2; ++round) {  // a new file, then a replaced one
            Reply r = save("save_note_image", "countrySlug", "de", "AAEC", name);
            ASSERT_TRUE(r.ok) << len << " " << r;
            EXPECT_EQ(r.value, q("assets/" + name));
        }
        EXPECT_EQ(get("get_note_image", "countrySlug", "de", name).value, q("AAEC"));
    }
    // At 256 bytes the file system refuses the name, and the error comes from the write step.
    EXPECT_EQ(save("save_note_image", "countrySlug", "de", "AAEC", std::string(256, 'i')).value,
              "Failed to write image file: File name too long (os error 36)");
    // One file per length in 234, 240 and 255; the failed 256-byte write left nothing behind.
    EXPECT_EQ(tree(vault() / "notes/de/assets").size(), 3u) << "no temporary file stays";
}

}  // namespace
