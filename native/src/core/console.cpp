/*
 * Each line is written, ended with a newline and flushed while the stream's lock is held, so lines
 * from different threads never interleave.
 */
#include "core/console.hpp"

#include <cstdio>

namespace core {
namespace {

void print_line(std::FILE* stream, std::string_view line) {
  flockfile(stream);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  funlockfile(stream);
}

}  // namespace

void print_out(std::string_view line) { print_line(stdout, line); }
void print_err(std::string_view line) { print_line(stderr, line); }

}  // namespace core
