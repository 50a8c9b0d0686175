#pragma once

namespace core {

// Makes sure standard input, output and error are open (on /dev/null when they
// were not) and ignores SIGPIPE for the whole process, so that a write into a
// pipe whose reader has gone fails with EPIPE instead of ending the process.
// Children get SIGPIPE's default back (see Subprocess).
void prepare_process() noexcept;

}  // namespace core
