#pragma once
// The module's log lines. Each line is flushed at once: standard output is
// usually a pipe here, and a line held in a buffer is a line the user never sees.

#include <string_view>

namespace virtual_camera {

void print_out(std::string_view line);
void print_err(std::string_view line);

}  // namespace virtual_camera
