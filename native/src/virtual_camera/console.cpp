#include "virtual_camera/console.hpp"

#include <cstdio>

namespace virtual_camera {
namespace {

void print_line(std::FILE* stream, std::string_view line) {
  // One locked write per line, so lines of different threads never interleave.
  flockfile(stream);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  funlockfile(stream);
}

}  // namespace

void print_out(std::string_view line) { print_line(stdout, line); }
void print_err(std::string_view line) { print_line(stderr, line); }

}  // namespace virtual_camera
