// Start-up: the builder with the URL opener, then file access, the command
// dispatcher and the setup hook; the context on a thread of its own; then
// the application's event loop, which the process ends inside.

#include "assets/asset_table.hpp"
#include "core/task_pool.hpp"
#include "lib/dispatch.hpp"
#include "lib/run.hpp"
#include "shell/shell.hpp"

namespace lib {
namespace {

// The setup task hands the application handle to the video processor.
// TODO(merge): once video_processor::init_video_processor is on main, this
// body becomes `video_processor::init_video_processor(std::move(app));`.
void setup_task(AppHandle app) { (void)app; }

}  // namespace

void run() {
  shell::Builder builder;
  builder.plugin(shell::opener_plugin())
      .plugin(shell::fs_plugin())
      .invoke_handler(&lib::dispatch)
      .setup([](const AppHandle& app) { core::spawn([app] { setup_task(app); }); });
  shell::Context context = shell::create_context([] { return shell::make_context(assets::embedded_assets()); });
  builder.run(std::move(context));
}

}  // namespace lib
