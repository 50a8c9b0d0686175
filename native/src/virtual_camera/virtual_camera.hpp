#pragma once
// The virtual camera. (Placeholder interface: the module fills this in.)

#include <cstdint>
#include <vector>

#include "core/error.hpp"

namespace virtual_camera {

// Hands one JPEG frame to the running virtual camera without waiting.
// Fails with "Virtual camera not running" when no camera is held.
core::Result<void> send_frame_to_virtual_camera(std::vector<std::uint8_t> frame);

}  // namespace virtual_camera
