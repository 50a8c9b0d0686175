#include "core/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

namespace core {
namespace {

constexpr char name_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t alphabet_size = sizeof name_alphabet - 1;
constexpr std::size_t random_characters = 6;
// A name taken by another file is drawn again; this many collisions in a row
// mean the directory is not usable.
constexpr int name_attempts = 1024;

std::string random_name() {
  // O_EXCL guards against collisions and mode 0600 against other users, so
  // the names need to be unlikely to repeat, not unpredictable.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet_size - 1);
  std::string name = ".tmp";
  for (std::size_t i = 0; i < random_characters; ++i) name += name_alphabet[pick(generator)];
  return name;
}

}  // namespace

std::string temp_directory() {
  const char* value = std::getenv("TMPDIR");
  std::string directory = value && *value ? value : "/tmp";
  if (directory.front() != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) directory = std::string(cwd) + "/" + directory;
  }
  return directory;
}

Result<TempFile> TempFile::create() { return create_in(temp_directory()); }

Result<TempFile> TempFile::create_in(const std::string& directory) {
  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    std::string path = prefix + random_name();
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST || errno == EINTR) continue;
      return Error(system_error_text(errno));
    }
    struct stat info {};
    // The creation mode passes through the umask; the file is owner-only whatever it is.
    if (::fchmod(fd.get(), 0600) != 0 || ::fstat(fd.get(), &info) != 0) {
      int error = errno;
      ::unlink(path.c_str());
      return Error(system_error_text(error));
    }
    return TempFile(std::move(path), std::move(fd), info.st_dev, info.st_ino);
  }
  return Error(system_error_text(EEXIST));
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), device_(other.device_), inode_(other.inode_) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
    fd_ = std::move(other.fd_);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

TempFile::~TempFile() { remove(); }

void TempFile::remove() noexcept {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  fd_.reset();
}

Result<UniqueFd> TempFile::reopen() const {
  UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return Error(system_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error(system_error_text(errno));
  if (info.st_dev != device_ || info.st_ino != inode_) return Error("the temporary file was replaced by another file");
  return fd;
}

}  // namespace core
