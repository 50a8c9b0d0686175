#pragma once
// Drains a child's standard error on a thread of its own, so that a child that
// writes much never blocks on a full pipe, and keeps the last line that says
// something: the child's own word on why it ended. Lines are passed on to our
// own standard error through the one line printer, or kept quiet. ffmpeg's
// progress lines ("frame=…", "size=…", ended by a carriage return) count as
// lines of their own but are never kept.

#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/fd.hpp"

namespace core {

class StderrForwarder {
public:
  // Reads `stream` on a thread of its own until its end; `pass_on`: every
  // line also goes to our standard error.
  static Result<StderrForwarder> start(UniqueFd stream, bool pass_on = true);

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
