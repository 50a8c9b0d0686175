// The desktop program with the shipped pages plus test-only pages, and a trace
// of the transport: every call that reaches the dispatcher, every answer,
// every refusal and every main-frame load, one line each. Test builds only.
//   QUORVELLE_TEST_PAGE   the page the window opens (default: the configured one)
//   QUORVELLE_TEST_TRACE  the file the trace goes to (default: standard error)

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "assets/asset_table.hpp"
#include "core/process_setup.hpp"
#include "shell/shell.hpp"

namespace assets {
const AssetTable& test_assets();
}

[[gnu::constructor]] static void prepare() { core::prepare_process(); }

int main() {
  static std::FILE* trace = stderr;
  if (const char* path = std::getenv("QUORVELLE_TEST_TRACE")) {
    trace = std::fopen(path, "a");
    if (!trace) return 2;
  }
  static std::mutex trace_mutex;
  shell::Builder builder = shell::app_builder();
  builder.trace([](std::string_view event, std::string_view detail) {
    std::lock_guard lock(trace_mutex);
    std::fprintf(trace, "%.*s %.*s\n", static_cast<int>(event.size()), event.data(), static_cast<int>(detail.size()),
                 detail.data());
    std::fflush(trace);
  });
  if (const char* page = std::getenv("QUORVELLE_TEST_PAGE")) builder.start_page(page);
  shell::Context context = shell::create_context([] { return shell::make_context(assets::test_assets()); });
  builder.run(std::move(context));
}
