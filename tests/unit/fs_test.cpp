// The file-system mechanisms every command shares.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/fs.h"
#include "vault/layout.h"
#include "vault/root.h"
#include "test_support.h"

namespace {

using namespace vd;
using vault_test::TempDir;
using vault_test::entries_of;

// Files are read the way the commands read them: beneath a folder's descriptor.
std::string read_back(const std::filesystem::path& file) {
    // The reader caps the read at kMaxNoteBytes. A failed read comes back as its error text in
    // angle brackets, so a comparison that fails prints the system message instead of hiding it.
    auto r = vault::Root(file.parent_path()).read_bytes(file.filename().string(), vault::kMaxNoteBytes);
    return r.ok() ? *r : "<" + r.error() + ">";
}

// Names that only start with dots, such as "..x" and ".hidden", are accepted. The empty name, "."
// and "..", a slash or backslash, "c:" and an embedded NUL are all refused.
TEST(PlainComponent, AcceptsOnlyOneNonSpecialComponent) {
    struct Case { std::string value; bool plain; };
    // The NUL case is built with an explicit length of 3 because the literal "a\0b" alone would
    // stop at the NUL and become just "a".
    const Case cases[] = {
        {"de", true}, {"01J0000000000000000000000", true}, {"image_1.png", true}, {"..x", true}, {".hidden", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"a\\b", false}, {"c:", false},
        {"/", false}, {std::string("a\0b", 3), false},
    };
    // The value is printed in quotes so that a failing empty name still shows up in the message.
    for (const auto& c : cases) EXPECT_EQ(fs::is_plain_component(c.value), c.plain) << '"' << c.value << '"';
}

// Only a lowercase ".md" after the last dot counts. ".md" alone has a leading dot and nothing
// before it, so it has no extension, and "x.md.gz" ends in ".gz".
TEST(Extension, IsWhatFollowsTheLastDotUnlessTheOnlyDotLeads) {
    EXPECT_TRUE(vd::layout::is_note_candidate("note.md"));
    EXPECT_TRUE(vd::layout::is_note_candidate("x.tar.md"));
    EXPECT_FALSE(vd::layout::is_note_candidate(".md"));
    EXPECT_FALSE(vd::layout::is_note_candidate("plain"));
    EXPECT_FALSE(vd::layout::is_note_candidate("x.md.gz"));
    EXPECT_TRUE(vd::layout::is_note_candidate("01.md"));
    EXPECT_FALSE(vd::layout::is_note_candidate("01.MD"));
    // A name shaped like a replace's temporary file ends in ".tmp", so it is never taken for a
    // note, even when ".md" appears inside it.
    EXPECT_FALSE(vd::layout::is_note_candidate(".01.md.0123456789abcdef.tmp"));
    // The temporary name of a replace.
    EXPECT_FALSE(vd::layout::is_note_candidate(".0123456789abcdef.tmp"));
}

// The sizes cover an empty file, one byte, one below, at and one above 65536, and a size spanning
// several such blocks.
TEST(ReadBytes, ReadsFilesOfEverySizeWhole) {
    TempDir dir;
    for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 300000u}) {
        std::string data(size, '\0');
        // Because 31 is odd, i*31+7 mod 256 runs through every byte value in each 256 bytes, NUL
        // and 0xff included. For example, i=0 gives 7 and i=1 gives 38, so neighbouring bytes
        // always differ.
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + 7);
        std::string name = "f" + std::to_string(size);
        ASSERT_TRUE(fs::replace_file(dir.path() / name, data).ok());
        auto back = vault::Root(dir.path()).read_bytes(name, vault::kMaxNoteBytes);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, data) << size;
    }
}

// Errors read as the system's text followed by "(os error N)". Reading "." opens the folder
// itself, which fails with code 21.
TEST(ReadBytes, FailsWithTheSystemMessage) {
    TempDir dir;
    vault::Root root(dir.path());
    auto missing = root.read_bytes("missing", vault::kMaxNoteBytes);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto folder = root.read_bytes(".", vault::kMaxNoteBytes);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

// The bad inputs are a lone 0xff, a two-byte sequence cut off at the end, an encoded surrogate, an
// overlong encoding and a lead byte above F4. The last one follows ten ASCII bytes, so the check
// cannot stop after the first few bytes.
TEST(ReadText, RefusesBytesThatAreNotUtf8) {
    TempDir dir;
    auto file = dir.path() / "t";
    vault::Root root(dir.path());
    for (std::string bad : {"\xff", "ab\xc3", "\xed\xa0\x80", "\xc0\xaf", "0123456789\xf5"}) {
        ASSERT_TRUE(fs::replace_file(file, bad).ok());
        auto r = root.read_text("t", vault::kMaxNoteBytes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");
    }
    // The valid text mixes two-byte letters and a four-byte emoji with plain ASCII.
    ASSERT_TRUE(fs::replace_file(file, "Türkiye, Chișinău, 😀, plain ASCII past eight bytes").ok());
    EXPECT_TRUE(root.read_text("t", vault::kMaxNoteBytes).ok());
}

// Writing a shorter text over a longer one must leave no tail of the old content. A single entry
// in the folder shows the temporary file was removed or renamed.
TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto file = dir.path() / "vault.json";
    ASSERT_TRUE(fs::replace_file(file, "old content, longer than the new").ok());
    ASSERT_TRUE(fs::replace_file(file, "new").ok());
    EXPECT_EQ(read_back(file), "new");
    EXPECT_EQ(entries_of(dir.path()).size(), 1u);
}

// The folder "no" does not exist, so the write fails with code 2.
TEST(ReplaceFile, FailsIntoAMissingFolderAndLeavesNothing) {
    TempDir dir;
    auto r = fs::replace_file(dir.path() / "no" / "file", "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

// A second exclusive create fails with code 17 and keeps "first". A folder at that name is refused
// too. The two entries left are the file and the folder.
TEST(CreateFileExclusive, NeverReplacesAnExistingEntry) {
    TempDir dir;
    auto file = dir.path() / "vault.json";
    ASSERT_TRUE(fs::create_file_exclusive(file, "first").ok());
    auto again = fs::create_file_exclusive(file, "second");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "File exists (os error 17)");
    EXPECT_EQ(read_back(file), "first");
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_FALSE(fs::create_file_exclusive(dir.path() / "folder", "x").ok());
    EXPECT_EQ(entries_of(dir.path()).size(), 2u);
}

// This returns the permission bits together with setuid, setgid and sticky. It returns 0 when stat
// fails, which cannot be told apart from a real mode of 0000.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The outcome follows the owner's write bit alone. 0077 grants write to group and others and is
// still refused with code 13. Each mode that is replaced, such as 0640, is kept exactly on the new
// file.
TEST(ReplaceFile, KeepsTheOldModeAndRefusesFilesItsOwnerMayNotWrite) {
    TempDir dir;
    auto file = dir.path() / "note.md";
    struct Case { mode_t mode; bool replaced; };
    const Case cases[] = {{0600, true}, {0640, true}, {0644, true}, {0700, true},
                          {0444, false}, {0400, false}, {0000, false}, {0077, false}};
    for (const auto& c : cases) {
        // Removing the file first makes every case start from a fresh file with the default mode.
        std::filesystem::remove(file);
        ASSERT_TRUE(fs::replace_file(file, "old").ok());
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        auto r = fs::replace_file(file, "new");
        if (c.replaced) {
            EXPECT_TRUE(r.ok()) << std::oct << c.mode;
            EXPECT_EQ(read_back(file), "new");
        } else {
            ASSERT_FALSE(r.ok()) << std::oct << c.mode;
            EXPECT_EQ(r.error(), "Permission denied (os error 13)");
            // Setting 0600 here lets read_back open the file again, and it is the mode the check
            // below expects after a refusal.
            ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
            EXPECT_EQ(read_back(file), "old");
        }
        EXPECT_EQ(mode_of(file), c.replaced ? c.mode : 0600) << std::oct << c.mode;
        EXPECT_EQ(entries_of(dir.path()).size(), 1u) << "no temporary file stays";
    }
    // A new file gets the usual mode, whatever the umask narrows it to.
    mode_t mask = ::umask(022);
    ::umask(mask);
    // umask can only be read by setting it, so it was set and put back above. With mask 022 the
    // new file is 0644, and with mask 077 it is 0600.
    ASSERT_TRUE(fs::replace_file(dir.path() / "fresh", "x").ok());
    EXPECT_EQ(mode_of(dir.path() / "fresh"), 0644 & ~mask);
}

// Only root may chown to other ids, so the test is skipped otherwise. The replacement must keep
// the uid, the gid and mode 0640.
TEST(ReplaceFile, KeepsTheOwnerWhereAllowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    TempDir dir;
    auto file = dir.path() / "vault.json";
    ASSERT_TRUE(fs::replace_file(file, "old").ok());
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(fs::replace_file(file, "new").ok());
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Each length is created, replaced and read back. 256 characters is refused with code 36.
TEST(ReplaceFile, WritesNamesUpToTheLongestTheFileSystemTakes) {
    TempDir dir;
    for (std::size_t len : {200u, 233u, 234u, 250u, 255u}) {
        auto file = dir.path() / std::string(len, 'n');
        auto r = fs::replace_file(file, "a");
        ASSERT_TRUE(r.ok()) << len << ": " << r.error();
        ASSERT_TRUE(fs::replace_file(file, "b").ok()) << len;
        EXPECT_EQ(read_back(file), "b");
        // A distinct all-'x' name ending in 'e' makes this a new entry, so the exclusive create
        // does not hit the file written just above.
        auto exclusive = dir.path() / (std::string(len - 1, 'x') + "e");
        ASSERT_TRUE(fs::create_file_exclusive(exclusive, "c").ok()) << len;
    }
    auto too_long = fs::replace_file(dir.path() / std::string(256, 'n'), "a");
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), "File name too long (os error 36)");
    // Ten entries means five lengths times two files each. The refused 256-character name left
    // nothing behind.
    EXPECT_EQ(entries_of(dir.path()).size(), 10u) << "no temporary file stays";
}

// write_and_sync owns the descriptor and closes it whether the write succeeds or fails. fcntl
// returning -1 shows it is no longer open.
TEST(WriteAndSync, WritesEverythingAndClosesTheFile) {
    TempDir dir;
    auto file = dir.path() / "f";
    std::string data(300000, 'd');
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fs::write_and_sync(fd, data).ok());
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
    EXPECT_EQ(read_back(file), data);
    // A descriptor opened for reading only: the write fails, and it is closed all the same.
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Writing to a read-only descriptor fails with code 9.
    auto r = fs::write_and_sync(fd, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Bad file descriptor (os error 9)");
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// lock_file creates the .verdalis folder and the lock file. A second holder in a thread must block
// until the first FileLock is destroyed.
TEST(LockFile, AnotherHolderWaitsUntilTheLockGoes) {
    TempDir dir;
    vault::Root root(dir.path());
    auto path = dir.path() / ".verdalis" / "lock";
    auto first = root.lock_file(".verdalis/lock");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first->held());
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "the file and its folder are made";
    // flock conflicts between open files, so a second lock in this process waits like another program's.
    std::atomic<bool> taken{false};
    std::thread second([&] {
        auto again = root.lock_file(".verdalis/lock");
        EXPECT_TRUE(again.ok());
        taken = true;
    });
    // The sleep gives the thread 200 ms to take the lock if it wrongly could.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(taken) << "taken while the first was held";
    { fs::FileLock gone = std::move(first).value(); }
    second.join();
    EXPECT_TRUE(taken);
}

// A link as the last component fails with code 40 and does not create its target. A linked folder
// fails with code 20 even though its target lies inside.
TEST(LockFile, NeverGoesThroughALink) {
    TempDir dir, outside;
    vault::Root root(dir.path());
    std::filesystem::create_directory(dir.path() / ".verdalis");
    std::filesystem::create_symlink(outside.path() / "made", dir.path() / ".verdalis" / "lock");
    auto r = root.lock_file(".verdalis/lock");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "made"));
    // Nor through a linked folder, even one that stays beneath the folder.
    std::filesystem::create_directory(dir.path() / "target");
    std::filesystem::create_directory_symlink("target", dir.path() / "linked");
    auto folder = root.lock_file("linked/lock");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Not a directory (os error 20)");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "target"));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

// The root "gone" is missing. lock_file creates only .verdalis inside an existing root, never the
// root itself, so it fails with code 2.
TEST(LockFile, MakesNoFolderAboveItsOwn) {
    TempDir dir;
    auto r = vault::Root(dir.path() / "gone").lock_file(".verdalis/lock");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone"));
}

}  // namespace
