// The application as start-up assembles it: the URL opener, then file access,
// the command dispatcher and the setup hook, in this order.

#include "core/task_pool.hpp"
#include "lib/dispatch.hpp"
#include "shell/shell.hpp"

namespace shell {
namespace {

// The setup task hands the application handle to the video processor.
// TODO(merge): once video_processor::init_video_processor is on main, this
// body becomes `video_processor::init_video_processor(std::move(app));`.
void setup_task(lib::AppHandle app) { (void)app; }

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
