#pragma once
// A field of a process's status file in kB, such as its resident memory
// ("VmRSS") or that memory's high-water mark ("VmHWM"); 0 when the file or
// the field is missing. Header-only for the benchmarks.

#include <sys/types.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// Of this process unless another one is named.
inline std::size_t status_kib(std::string_view field, std::optional<pid_t> pid = std::nullopt) {
  std::ifstream status(pid ? "/proc/" + std::to_string(*pid) + "/status" : std::string("/proc/self/status"));
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(prefix)) return std::stoul(line.substr(prefix.size()));
  return 0;
}

}  // namespace test_support
