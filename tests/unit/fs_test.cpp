// The file-system mechanisms every command shares.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"
#include "vault/layout.h"
#include "test_support.h"

namespace {

using namespace vd;
using vault_test::TempDir;

TEST(PlainComponent, AcceptsOnlyOneNonSpecialComponent) {
    struct Case { std::string value; bool plain; };
    const Case cases[] = {
        {"de", true}, {"01J0000000000000000000000", true}, {"image_1.png", true}, {"..x", true}, {".hidden", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"a\\b", false}, {"c:", false},
        {"/", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(fs::is_plain_component(c.value), c.plain) << '"' << c.value << '"';
}

TEST(Extension, IsWhatFollowsTheLastDotUnlessTheOnlyDotLeads) {
    EXPECT_TRUE(vd::layout::is_note_candidate("note.md"));
    EXPECT_TRUE(vd::layout::is_note_candidate("x.tar.md"));
    EXPECT_FALSE(vd::layout::is_note_candidate(".md"));
    EXPECT_FALSE(vd::layout::is_note_candidate("plain"));
    EXPECT_FALSE(vd::layout::is_note_candidate("x.md.gz"));
    EXPECT_TRUE(vd::layout::is_note_candidate("01.md"));
    EXPECT_FALSE(vd::layout::is_note_candidate("01.MD"));
    EXPECT_FALSE(vd::layout::is_note_candidate(".01.md.0123456789abcdef.tmp"));
}

TEST(ReadBytes, ReadsFilesOfEverySizeWhole) {
    TempDir dir;
    for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 300000u}) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + 7);
        auto file = dir.path() / ("f" + std::to_string(size));
        ASSERT_TRUE(fs::replace_file(file, data).ok());
        auto back = fs::read_bytes(file);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, data) << size;
    }
}

TEST(ReadBytes, FailsWithTheSystemMessage) {
    TempDir dir;
    auto missing = fs::read_bytes(dir.path() / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto folder = fs::read_bytes(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST(ReadText, RefusesBytesThatAreNotUtf8) {
    TempDir dir;
    auto file = dir.path() / "t";
    for (std::string bad : {"\xff", "ab\xc3", "\xed\xa0\x80", "\xc0\xaf", "0123456789\xf5"}) {
        ASSERT_TRUE(fs::replace_file(file, bad).ok());
        auto r = fs::read_text(file);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");
    }
    ASSERT_TRUE(fs::replace_file(file, "Türkiye, Chișinău, 😀, plain ASCII past eight bytes").ok());
    EXPECT_TRUE(fs::read_text(file).ok());
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto file = dir.path() / "vault.json";
    ASSERT_TRUE(fs::replace_file(file, "old content, longer than the new").ok());
    ASSERT_TRUE(fs::replace_file(file, "new").ok());
    EXPECT_EQ(*fs::read_bytes(file), "new");
    auto entries = fs::list_dir(dir.path());
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ(entries->size(), 1u);
}

TEST(ReplaceFile, FailsIntoAMissingFolderAndLeavesNothing) {
    TempDir dir;
    auto r = fs::replace_file(dir.path() / "no" / "file", "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(CreateFileExclusive, NeverReplacesAnExistingEntry) {
    TempDir dir;
    auto file = dir.path() / "vault.json";
    ASSERT_TRUE(fs::create_file_exclusive(file, "first").ok());
    auto again = fs::create_file_exclusive(file, "second");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "File exists (os error 17)");
    EXPECT_EQ(*fs::read_bytes(file), "first");
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_FALSE(fs::create_file_exclusive(dir.path() / "folder", "x").ok());
    EXPECT_EQ(fs::list_dir(dir.path())->size(), 2u);
}

}  // namespace
