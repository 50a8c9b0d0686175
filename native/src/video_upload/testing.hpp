#pragma once
// For the module's own tests and benchmarks only: the internals they drive
// directly, below the commands of video_upload.hpp. Nothing else includes this
// (scripts/check-includes fails on any other include).

#include "video_upload/buffered_file_writer.hpp"
#include "video_upload/upload_sessions.hpp"
