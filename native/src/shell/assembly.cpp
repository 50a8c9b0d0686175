// The application as start-up assembles it: the URL opener, then file access,
// the command dispatcher and the setup hook, in this order.

#include "core/task_pool.hpp"
#include "lib/dispatch.hpp"
#include "shell/shell.hpp"
#include "video_processor/video_processor.hpp"

namespace shell {
namespace {

// The setup task hands the application handle to the video processor (its
// first access usually, so the FFmpeg libraries are set up at start-up).
void setup_task(lib::AppHandle app) { video_processor::init_video_processor(std::move(app)); }

}  // namespace

Builder app_builder() {
  Builder builder;
  builder.plugin(opener_plugin())
      .plugin(fs_plugin())
      .invoke_handler(&lib::dispatch)
      .setup([](const lib::AppHandle& app) { core::spawn([app] { setup_task(app); }); });
  return builder;
}

}  // namespace shell
