#pragma once
// A named temporary file that belongs to its owner: created new and
// exclusively, readable and writable by its owner only, and removed from its
// directory when the owner drops it.

#include <sys/types.h>

#include <string>

#include "core/error.hpp"
#include "core/fd.hpp"

namespace core {

// The system's temporary directory: TMPDIR when it is set and not empty, else
// "/tmp". A relative TMPDIR is taken against the working directory, so the
// paths handed out stay valid when the working directory changes.
std::string temp_directory();

class TempFile {
public:
  // A new file named ".tmp" and 6 random letters and digits, without extension,
  // in temp_directory() (or in `directory`). A failure carries the system's
  // error text, e.g. "No such file or directory".
  static Result<TempFile> create();
  static Result<TempFile> create_in(const std::string& directory);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Removes the file's name; handles opened on it stay usable.
  ~TempFile();

  const std::string& path() const noexcept { return path_; }
  // The read-write handle the file was created with; -1 after close_handle().
  int fd() const noexcept { return fd_.get(); }
  // Gives up the creation handle while keeping the file and its removal.
  void close_handle() noexcept { fd_.reset(); }

  // Opens a second read-write handle on the path. Fails when the path no
  // longer names the file created here (removed or replaced meanwhile).
  Result<UniqueFd> reopen() const;

private:
  TempFile(std::string path, UniqueFd fd, dev_t device, ino_t inode)
      : path_(std::move(path)), fd_(std::move(fd)), device_(device), inode_(inode) {}
  void remove() noexcept;

  std::string path_;
  UniqueFd fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace core
