#pragma once
// For benches that write into the fake V4L2 layer: the bench re-runs itself
// with the layer preloaded and a layout of its own in a scratch folder, and a
// loopback node on a FIFO with a reader draining it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/process_setup.hpp"
#include "fake_v4l2/fake_v4l2_client.hpp"

namespace fake_layer_bench {

inline std::filesystem::path folder() {
  return std::filesystem::path(std::getenv("QUORVELLE_FAKE_V4L2")).parent_path();
}

// A loopback node on a fresh FIFO, with a reader draining it.
inline std::unique_ptr<fake_v4l2::FrameReader> loopback_device() {
  std::filesystem::path fifo = folder() / "video3";
  std::filesystem::remove(fifo);
  ::mkfifo(fifo.c_str(), 0600);
  fake_v4l2::write_layout(folder() / "layout",
                          {fake_v4l2::node(3, fifo, "v4l2 loopback", "Dummy video device", fake_v4l2::loopback_caps)});
  return std::make_unique<fake_v4l2::FrameReader>(fifo);
}

// Runs the bench again with the fake layer preloaded and a layout of its own.
inline void preload_layer(char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload && std::string(preload).find("fake_v4l2") != std::string::npos) return;
  char pattern[] = "/tmp/quorvelle-layer-bench-XXXXXX";
  if (!::mkdtemp(pattern)) std::exit(1);
  std::string layout = std::string(pattern) + "/layout";
  fake_v4l2::write_layout(layout, {});
  ::setenv("QUORVELLE_FAKE_V4L2", layout.c_str(), 1);
  ::setenv("LD_PRELOAD", QUORVELLE_BINARY_DIR "/native/tests/support/fake_v4l2/libquorvelle_fake_v4l2.so", 1);
  ::execv("/proc/self/exe", argv);
  std::perror("execv");
  std::exit(1);
}

// The whole main of such a bench.
inline int run(int argc, char** argv) {
  preload_layer(argv);
  core::prepare_process();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(folder(), ignored);
  return 0;
}

}  // namespace fake_layer_bench
