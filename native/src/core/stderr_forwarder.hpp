#pragma once
// A child's standard error passed on to ours line by line through the one line
// printer, keeping the last line that says something: the child's own word on
// why it ended. ffmpeg's progress lines ("frame=…", "size=…", ended by a
// carriage return) are passed on as lines of their own but not kept.

#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/fd.hpp"

namespace core {

class StderrForwarder {
public:
  // Reads `stream` on a thread of its own until its end.
  static Result<StderrForwarder> start(UniqueFd stream);

  StderrForwarder(StderrForwarder&&) noexcept;
  StderrForwarder& operator=(StderrForwarder&&) noexcept;
  ~StderrForwarder();

  // Waits for the end of the stream and returns the last kept line ("" when
  // none). Once the child is gone the end comes at once; should something else
  // still hold the pipe open, the reading stops after what is already in it.
  std::string finish();

  struct Reader;

private:
  explicit StderrForwarder(std::unique_ptr<Reader> reader);
  std::unique_ptr<Reader> reader_;
};

}  // namespace core
