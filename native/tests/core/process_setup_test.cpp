/*
 * Runs the probe under sh, which closes or redirects its standard streams, and expects exit status
 * 0.
 */
#include "core/process_setup.hpp"

#include <gtest/gtest.h>

#include "core/subprocess.hpp"

namespace {

int run_probe(const std::string& redirections) {
  core::prepare_process();
  // "$0" is the probe path, so exec replaces the shell with the probe, which gets the
  // redirections.
  auto child = core::Subprocess::spawn("sh", {"-c", std::string("exec \"$0\" ") + redirections, PROCESS_SETUP_PROBE});
  EXPECT_TRUE(child.ok());
  auto status = child->wait();
  EXPECT_TRUE(status.ok());
  return status->code().value_or(-1);
}

TEST(ProcessSetupTest, ClosedStandardStreamsAreReopenedOnDevNull) {
  EXPECT_EQ(run_probe(">&-"), 0);
  EXPECT_EQ(run_probe("<&- >&- 2>&-"), 0);
}

TEST(ProcessSetupTest, WritingIntoTheInputOfAnExitedChildFailsWithBrokenPipe) { EXPECT_EQ(run_probe(">/dev/null"), 0); }

}  // namespace
