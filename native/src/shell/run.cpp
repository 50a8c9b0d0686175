#include "assets/asset_table.hpp"
#include "lib/run.hpp"
#include "shell/shell.hpp"

namespace lib {

void run() {
  shell::Builder builder = shell::app_builder();
  shell::Context context = shell::create_context([] { return shell::make_context(assets::embedded_assets()); });
  builder.run(std::move(context));
}

}  // namespace lib
