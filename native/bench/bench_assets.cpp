// Serving from the embedded table: the whole decompression of an entry per
// request, as the window's scheme and the test host do it.

#include <benchmark/benchmark.h>

#include "assets/asset_table.hpp"

namespace {

// The largest text asset (script, style sheet or page): the worst request.
const assets::Asset* largest_text_asset() {
  const assets::Asset* largest = nullptr;
  for (const auto& asset : assets::embedded_assets().entries) {
    bool text = asset.path.ends_with(".js") || asset.path.ends_with(".css") || asset.path.ends_with(".html");
    if (text && (!largest || asset.plain_size > largest->plain_size)) largest = &asset;
  }
  return largest;
}

void BM_ServeLargestTextAsset(benchmark::State& state) {
  const assets::Asset* asset = largest_text_asset();
  if (!asset) {
    state.SkipWithError("no text asset");
    return;
  }
  std::string path(asset->path);
  for (auto _ : state) {
    auto served = assets::serve(assets::embedded_assets(), path);
    benchmark::DoNotOptimize(served);
  }
  state.SetLabel(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * asset->plain_size));
}
BENCHMARK(BM_ServeLargestTextAsset)->Unit(benchmark::kMillisecond);

void BM_ServeUnknownPathAsThePage(benchmark::State& state) {
  for (auto _ : state) {
    auto served = assets::serve(assets::embedded_assets(), "/no/such/page");
    benchmark::DoNotOptimize(served);
  }
}
BENCHMARK(BM_ServeUnknownPathAsThePage)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
