/*
 * Builds the builder, makes the context on its own thread, then runs the loop, which never
 * returns.
 */
#include "shell/run.hpp"

#include "assets/asset_table.hpp"
#include "shell/shell.hpp"

namespace shell {

void run() {
  Builder builder = app_builder();
  Context context = create_context([] { return make_context(assets::embedded_assets()); });
  builder.run(std::move(context));
}

}  // namespace shell
