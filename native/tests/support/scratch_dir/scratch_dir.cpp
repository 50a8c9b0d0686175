/*
 * ScratchDir makes a uniquely named folder with mkdtemp under the temporary directory of the
 * moment, and removes it with its contents when destroyed. ScopedTmpdir owns one and points TMPDIR
 * at it.
 */
#include "scratch_dir/scratch_dir.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the XXXXXX in place, so the pattern then holds the made path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder from " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Errors are ignored so that the destructor never throws.
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
  return names;
}

static std::optional<std::string> tmpdir_now() {
  const char* old = std::getenv("TMPDIR");
  return old ? std::optional<std::string>(old) : std::nullopt;
}

// Members start in declaration order, so the old TMPDIR is read first and the folder is made under
// it.
ScopedTmpdir::ScopedTmpdir() : old_(tmpdir_now()), dir_("quorvelle-test-tmpdir") {
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
}

// This body runs before dir_ is destroyed, so TMPDIR is put back while the folder still exists.
ScopedTmpdir::~ScopedTmpdir() {
  if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
  else ::unsetenv("TMPDIR");
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace test_support
