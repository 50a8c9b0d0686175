#pragma once
// For the module's own tests and benchmarks only: the internals they drive
// directly, below the commands of camera_capture.hpp. Nothing else includes this
// (scripts/check-includes fails on any other include).

#include "camera_capture/capture_session.hpp"
#include "camera_capture/reader_task.hpp"
#include "camera_capture/recording_file.hpp"
