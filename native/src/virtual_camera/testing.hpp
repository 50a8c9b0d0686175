#pragma once
// For the module's own tests and benchmarks only: the internals they drive
// directly, below the commands of virtual_camera.hpp. Nothing else includes this
// (scripts/check-includes fails on any other include).

#include "virtual_camera/camera.hpp"
#include "virtual_camera/loopback_writer.hpp"
