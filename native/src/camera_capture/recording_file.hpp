#pragma once
// The recording's file: created before the child writes it, read whole for
// the page, checked once a recording ends.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "video_processor/video_processor.hpp"

namespace camera_capture {

inline constexpr std::string_view recording_failed = "Recording failed: ";

// The whole file of a remembered recording, read at once; refuses a name with
// a NUL, any path not remembered (before anything is opened), a symbolic link,
// a file other than the one remembered and anything but a regular file.
core::Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

// Creates the recording's file, empty and readable by its owner only, for
// the capture child to write over: a file the child created would take the
// process's umask.
core::Result<void> create_recording_file(const std::string& path);

// A recording the page can play: a regular file in which a picture decodes.
// Fails with "Recording failed: " and what is wrong with the file.
core::Result<video_processor::VideoFileContents> check_recording(const std::string& path);

}  // namespace camera_capture
