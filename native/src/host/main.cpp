/*
 * Starts the headless test host. It reads an optional port from the command line and exits with
 * status 2 on any other argument or a port it cannot parse. Otherwise host::run takes over, and
 * its status becomes the exit status.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/process_setup.hpp"
#include "host/http_host.hpp"

// Before main: standard streams open, SIGPIPE ignored.
[[gnu::constructor]] static void prepare() { core::prepare_process(); }

int main(int argc, char** argv) {
  host::Options options;
  for (int i = 1; i < argc; ++i) {
    // A trailing --port with no value fails this test and ends in the usage branch. A later --port
    // overrides an earlier one.
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      unsigned long port = std::strtoul(argv[++i], &end, 10);
      // Any text left after the digits is refused. So is a number above the 16-bit port range;
      // strtoul turns "-1" into a huge value that lands here.
      if (*end != '\0' || port > 65535) {
        core::print_err(fmt::format("quorvelle-host: invalid port {}", argv[i]));
        return 2;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else {
      core::print_err("usage: quorvelle-host [--port N]");
      return 2;
    }
  }
  return host::run(options);
}
