#pragma once
// For the module's own tests and benchmarks only: the internals they drive
// directly, below the commands of camera_capture.hpp. Nothing else includes this.

#include "camera_capture/capture_state.hpp"
#include "camera_capture/reader_task.hpp"
