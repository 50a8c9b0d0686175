#pragma once

namespace shell {

// Builds the application and runs its event loop; the process ends inside the
// loop when the window closes.
void run();

}  // namespace shell
