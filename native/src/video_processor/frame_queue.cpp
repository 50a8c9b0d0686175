#include "video_processor/frame_queue.hpp"

namespace video_processor {

FrameQueue& FRAME_QUEUE() {
  // Never destroyed: a streaming task may still use it while the process exits.
  static auto* queue = new FrameQueue();
  return *queue;
}

std::optional<FrameBatch> try_take_frame_batch() {
  auto queue = FRAME_QUEUE().try_lock();
  if (!queue || (*queue)->empty()) return std::nullopt;
  FrameBatch batch = std::move((*queue)->front());
  (*queue)->pop_front();
  return batch;
}

void try_clear_frame_queue() {
  if (auto queue = FRAME_QUEUE().try_lock()) (*queue)->clear();
}

}  // namespace video_processor
