#pragma once
// Log lines of every module. Each line goes out whole in one locked write, so
// lines of different threads never interleave, and is flushed at once:
// standard output is usually a pipe here, and a line held in a buffer is a
// line the user never sees.

#include <string_view>

namespace core {

void print_out(std::string_view line);
void print_err(std::string_view line);

}  // namespace core
