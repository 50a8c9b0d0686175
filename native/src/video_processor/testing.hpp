#pragma once
// For the module's own tests and benchmarks only: the internals they drive
// directly, below the commands of video_processor.hpp. Nothing else includes this
// (scripts/check-includes fails on any other include).

#include "video_processor/frame_queue.hpp"
#include "video_processor/pixel_format.hpp"
#include "video_processor/probe.hpp"
#include "video_processor/processor.hpp"
