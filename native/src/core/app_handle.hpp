#pragma once
#include <memory>

namespace core {

// The shell's handle to the running application. It can be copied and sent to
// any thread; the shell hands one to the commands that take it and to the video
// processor at setup. No operation of the program reads it.
struct AppHandle {
  std::shared_ptr<void> application;
};

}  // namespace core
