#pragma once

namespace core {

// Makes sure standard input, output and error are open (on /dev/null when they
// were not) and ignores SIGPIPE for the whole process, so that a write into a
// pipe whose reader has gone fails with EPIPE instead of ending the process.
// Children get SIGPIPE's default back (see Subprocess).
// It also keeps the allocator's large blocks apart (below).
void prepare_process() noexcept;

// Every allocation of a megabyte or more gets its own mapping, unmapped when
// it is freed, so the memory of large bodies and answers goes back at once.
void keep_large_blocks_apart() noexcept;

}  // namespace core
