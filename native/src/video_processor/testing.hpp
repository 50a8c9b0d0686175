#pragma once
// For the module's own tests and benchmarks only: the internals they drive
// directly, below the commands of video_processor.hpp. Nothing else includes this.

#include "video_processor/pixel_format.hpp"
#include "video_processor/probe.hpp"
