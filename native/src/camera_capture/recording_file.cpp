// The recording's file: created before the child writes it, read whole for
// the page, checked once a recording ends.

#include "camera_capture/recording_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "camera_capture/camera_capture.hpp"
#include "core/fd.hpp"
#include "core/guarded.hpp"
#include "core/huge_pages.hpp"

namespace camera_capture {
namespace {

struct Recording {
  std::string path;
  // The file's identity when it was handed over, where it could be looked at.
  std::optional<std::pair<dev_t, ino_t>> identity;
};

core::Guarded<std::vector<Recording>>& recordings() {
  static core::Guarded<std::vector<Recording>> made;
  return made;
}

std::optional<Recording> remembered(const std::string& path) {
  auto made = recordings().lock();
  for (const Recording& recording : *made)
    if (recording.path == path) return recording;
  return std::nullopt;
}

// Compared by the path exactly as it was handed over: another spelling of it
// ("..", a link to it) is refused, and so is whatever is at that path now
// but was not then.
core::Result<core::UniqueFd> open_recording(const std::string& path) {
  auto recording = remembered(path);
  if (!recording) return core::Error(fmt::format("{} is not a recording made by this run of the app", path));
  // A FIFO would never answer and a device such as /dev/zero never end.
  auto opened = core::open_regular_file(path, core::Links::refuse);
  if (!opened) return std::move(opened).error();
  struct stat info {};
  if (recording->identity && (::fstat(opened->get(), &info) != 0 || info.st_dev != recording->identity->first ||
                              info.st_ino != recording->identity->second))
    return core::Error(fmt::format("{} is no longer the recording made by this run of the app", path));
  return opened;
}

}  // namespace

void remember_recording(const std::string& path) {
  Recording recording{path, std::nullopt};
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) recording.identity = std::pair(info.st_dev, info.st_ino);
  auto made = recordings().lock();
  std::erase_if(*made, [&](const Recording& known) { return known.path == path; });
  made->push_back(std::move(recording));
}

core::Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  // The name is passed as a C string: a NUL would cut it and name another file.
  if (path.find('\0') != std::string::npos) return core::Error("file name contained an unexpected NUL byte");
  auto opened = open_recording(path);
  if (!opened) return std::move(opened).error();
  core::UniqueFd file = std::move(opened).value();
  struct stat info {};
  std::vector<std::uint8_t> bytes;
  // One spare byte lets the read that meets the end of a file of the
  // reported size go without growing the buffer. The size is a hint only:
  // a file still being written may grow.
  std::size_t expected =
      ::fstat(file.get(), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  core::resize_large(bytes, expected + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    auto count = core::read_some(file.get(), std::span<std::uint8_t>(bytes).subspan(filled));
    if (!count) return std::move(count).error();
    if (*count == 0) break;
    filled += *count;
  }
  bytes.resize(filled);
  return bytes;
}

core::Result<void> create_recording_file(const std::string& path) {
  // O_EXCL: never a file or link that is already there.
  core::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) return core::Error(fmt::format("Failed to create {}: {}", path, core::system_error_text(errno)));
  return core::ok();
}

core::Result<video_processor::VideoFileContents> check_recording(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return core::Error(fmt::format("{}{}: {}", recording_failed, path, core::system_error_text(errno)));
  if (!S_ISREG(info.st_mode)) return core::Error(fmt::format("{}{} is not a regular file", recording_failed, path));
  if (info.st_size == 0) return core::Error(fmt::format("{}nothing was written to {}", recording_failed, path));
  // ffmpeg's exit status does not tell: it exits 0 when it cannot write the
  // file's end, and a stop right after the start leaves a file with a header
  // and no picture.
  auto contents = video_processor::check_video_file(path);
  if (!contents) {
    const std::string& why = contents.error().message();
    if (why == video_processor::no_picture_in_file)
      return core::Error(fmt::format("{}no picture in {}", recording_failed, path));
    return core::Error(fmt::format("{}no picture in {}: {}", recording_failed, path, why));
  }
  return contents;
}

}  // namespace camera_capture
