/*
 * Answers the frame command with an error, whatever text it is given.
 */
#include "virtual_camera/virtual_camera.hpp"

namespace virtual_camera {

core::Result<void> send_frame_to_virtual_camera(std::vector<std::uint8_t>) {
  return core::Error("Virtual camera not running");
}

}  // namespace virtual_camera
