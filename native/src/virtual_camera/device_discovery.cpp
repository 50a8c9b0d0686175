// The walk over "/dev/video0" to "/dev/video19" shared by the loopback device
// search and the device list. Every node is closed before the next is tried.

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/fd.hpp"
#include "core/text.hpp"
#include "virtual_camera/camera.hpp"

namespace virtual_camera {
namespace {

constexpr int node_count = 20;

struct Capabilities {
  std::string driver;
  std::string card;
  std::string bus_info;
  std::uint32_t device_caps = 0;
};

// A fixed-size field of the answer: NUL bytes trimmed from both ends, invalid
// UTF-8 replaced, so an odd driver is still listed and examined.
template <std::size_t N>
std::string field_text(const __u8 (&bytes)[N]) {
  std::string_view raw(reinterpret_cast<const char*>(bytes), N);
  auto first = raw.find_first_not_of('\0');
  if (first == std::string_view::npos) return {};
  auto last = raw.find_last_not_of('\0');
  return core::utf8_lossy(raw.substr(first, last - first + 1));
}

std::string node_path(int index) { return fmt::format("/dev/video{}", index); }

bool node_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The open node, or the system's error text.
core::Result<core::UniqueFd> open_node(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return core::Error(core::system_error_text(errno));
  return core::UniqueFd(fd);
}

std::optional<Capabilities> query_capabilities(const core::UniqueFd& node) {
  v4l2_capability answer{};
  int rc;
  do {
    rc = ::ioctl(node.get(), VIDIOC_QUERYCAP, &answer);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return std::nullopt;
  return Capabilities{field_text(answer.driver), field_text(answer.card), field_text(answer.bus_info),
                      answer.device_caps};
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

enum class LoopbackMatch { none, by_name, by_capabilities };

// The three rules in order: driver, card, then the capability flags.
LoopbackMatch loopback_match(const Capabilities& caps) {
  std::string driver = core::ascii_lower(caps.driver);
  if (contains(driver, "v4l2loopback") || contains(driver, "v4l2 loopback")) return LoopbackMatch::by_name;
  std::string card = core::ascii_lower(caps.card);
  if (contains(card, "loopback") || contains(card, "dummy")) return LoopbackMatch::by_name;
  constexpr std::uint32_t output_and_streaming = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
  if ((caps.device_caps & output_and_streaming) == output_and_streaming) return LoopbackMatch::by_capabilities;
  return LoopbackMatch::none;
}

// The search's form: prints the flag lines of the third rule.
bool looks_like_loopback(const Capabilities& caps) {
  LoopbackMatch match = loopback_match(caps);
  if (match == LoopbackMatch::by_capabilities) {
    core::print_out((caps.device_caps & V4L2_CAP_VIDEO_CAPTURE)
                        ? "Device has loopback-like capabilities (capture + output + streaming)"
                        : "Device has output capabilities, might be usable as virtual camera");
  }
  return match != LoopbackMatch::none;
}

}  // namespace

core::Result<std::string> VirtualCamera::find_loopback_device() {
  for (int index = 0; index < node_count; ++index) {
    std::string path = node_path(index);
    if (!node_exists(path)) continue;
    auto node = open_node(path);
    if (!node) {
      core::print_out(fmt::format("Failed to open device {}: {}", path, node.error().message()));
      continue;
    }
    auto caps = query_capabilities(*node);
    if (!caps) continue;
    core::print_out(fmt::format("Checking device {}: driver='{}', card='{}', bus='{}'", path, caps->driver, caps->card,
                                caps->bus_info));
    if (looks_like_loopback(*caps)) {
      core::print_out(fmt::format("Found v4l2loopback device: {}", path));
      return path;
    }
    core::print_out(fmt::format("Device {} is not a v4l2loopback device", path));
  }
  return core::Error("No v4l2loopback device found");
}

std::vector<std::string> list_video_devices() {
  std::vector<std::string> entries;
  // The node the search would pick is the one the virtual camera writes to:
  // offered as a webcam, it would show the app its own output.
  bool loopback_passed = false;
  for (int index = 0; index < node_count; ++index) {
    std::string path = node_path(index);
    if (!node_exists(path)) continue;
    auto node = open_node(path);
    if (!node) continue;
    if (auto caps = query_capabilities(*node)) {
      if (!loopback_passed && loopback_match(*caps) != LoopbackMatch::none) {
        loopback_passed = true;
        continue;
      }
      entries.push_back(fmt::format("{}: {} ({})", path, caps->card, caps->driver));
    } else {
      entries.push_back(fmt::format("{}: Unknown device", path));
    }
  }
  return entries;
}

}  // namespace virtual_camera
