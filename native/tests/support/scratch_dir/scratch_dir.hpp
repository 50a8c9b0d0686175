#pragma once
// Scratch folders for tests: a fresh, empty folder of the test's own, removed
// with everything in it when the test is done.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class ScratchDir {
public:
  // Under the temporary directory of the moment, named after `prefix`.
  explicit ScratchDir(std::string_view prefix = "quorvelle-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  // The names of the files in the folder.
  std::vector<std::string> entries() const;

private:
  std::filesystem::path path_;
};

// Points TMPDIR at a scratch folder, so that the temporary files and
// recordings of the code under test land there, and puts the old value back after.
class ScopedTmpdir {
public:
  ScopedTmpdir();
  ~ScopedTmpdir();
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

  std::string path() const { return dir_.path().string(); }
  std::vector<std::string> entries() const { return dir_.entries(); }

private:
  std::optional<std::string> old_;
  ScratchDir dir_;
};

// Replaces the file's content with `bytes`.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace test_support
