/*
 * Tests core::TempFile and core::temp_directory against the real filesystem. ScopedTmpdir supplies
 * the scratch directory that create() is expected to use. The tests fix the file-name pattern and
 * the 0600 mode. They also check that removal is done by whichever owner holds the file, including
 * one it was moved to, and that reopen fails once the path no longer names the original file.
 */
#include "core/temp_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "media/media.hpp"
#include "scratch_dir/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedTmpdir;

TEST(TempFileTest, CreatesOwnerOnlyFileNamedTmpAndSixCharactersAndRemovesItOnDrop) {
  ScopedTmpdir tmpdir;
  std::string path;
  {
    auto file = core::TempFile::create();
    ASSERT_TRUE(file.ok()) << file.error().message();
    path = file->path();
    EXPECT_EQ(fs::path(path).parent_path(), tmpdir.path());
    // regex_match must cover the whole file name: a dot, then "tmp", then exactly six letters or
    // digits.
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 07777 keeps the permission and special bits but drops the file-type bits. 0600
    // thus means owner read and write only, with no setuid, setgid or sticky bit.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 0);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempFileTest, NamesDifferBetweenFiles) {
  ScopedTmpdir tmpdir;
  std::vector<core::TempFile> files;
  for (int i = 0; i < 50; ++i) files.push_back(std::move(core::TempFile::create().value()));
  // Fifty files alive at once giving fifty directory entries shows that no two creations picked
  // the same name.
  EXPECT_EQ(tmpdir.entries().size(), 50u);
}

TEST(TempFileTest, DirectoryComesFromTmpdirWithRelativeValuesTakenAgainstTheWorkingDirectory) {
  ScopedTmpdir tmpdir;
  const std::string cwd = fs::current_path();
  struct Case {
    const char* tmpdir;  // nullptr: unset
    std::string expected;
  };
  // An unset TMPDIR and an empty one both fall back to /tmp. A relative value is joined to the
  // current directory, so "uploads" becomes cwd followed by "/uploads".
  const Case cases[] = {
      {nullptr, "/tmp"},
      {"", "/tmp"},
      {"/var/tmp", "/var/tmp"},
      {"uploads", cwd + "/uploads"},
  };
  for (const auto& c : cases) {
    // setenv with overwrite set to 1 replaces whatever value the previous case left behind.
    if (c.tmpdir) ::setenv("TMPDIR", c.tmpdir, 1);
    else ::unsetenv("TMPDIR");
    EXPECT_EQ(core::temp_directory(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(TempFileTest, CreateInMissingDirectoryFailsWithTheSystemText) {
  auto file = core::TempFile::create_in("/nonexistent-quorvelle-dir");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), "No such file or directory");
}

TEST(TempFileTest, ReopenGivesASecondHandleOnTheSameFile) {
  ScopedTmpdir tmpdir;
  auto file = core::TempFile::create().value();
  auto second = file.reopen();
  ASSERT_TRUE(second.ok()) << second.error().message();
  ASSERT_EQ(::write(second->get(), "abc", 3), 3);
  // Bytes written through the second descriptor are read back through the path, so reopen reaches
  // the same file rather than creating a new one.
  EXPECT_EQ(test_support::read_whole_file(file.path()), "abc");
}

TEST(TempFileTest, ReopenFailsWhenThePathNoLongerNamesTheFile) {
  ScopedTmpdir tmpdir;
  auto removed = core::TempFile::create().value();
  fs::remove(removed.path());
  auto reopened = removed.reopen();
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error().message(), "No such file or directory");

  auto replaced = core::TempFile::create().value();
  fs::remove(replaced.path());
  { std::ofstream(replaced.path()) << "someone else's"; }
  EXPECT_FALSE(replaced.reopen().ok());
}

TEST(TempFileTest, MovedFromOwnerRemovesNothing) {
  ScopedTmpdir tmpdir;
  auto first = core::TempFile::create().value();
  const std::string path = first.path();
  {
    core::TempFile taken = std::move(first);
    { core::TempFile gone = std::move(first); }
    EXPECT_TRUE(fs::exists(path));
  }
  // Only taken, the owner that actually received the file, removes it when its block ends.
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
