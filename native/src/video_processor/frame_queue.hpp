#pragma once
// FRAME_QUEUE: the batches of looping frames on their way to the page. The
// streaming task appends one batch per frame and keeps the queue within its
// bound by dropping the oldest; the commands only try the lock and never wait
// for it.

#include <cstddef>
#include <deque>
#include <optional>

#include "core/guarded.hpp"
#include "video_processor/video_processor.hpp"

namespace video_processor {

// About one second of video at 30 frames per second.
inline constexpr std::size_t frame_queue_bound = 30;

using FrameQueue = core::Guarded<std::deque<FrameBatch>>;

// Created empty on first use, by whoever comes first; kept until the process ends.
FrameQueue& FRAME_QUEUE();

// The oldest batch, or nullopt when the queue is empty or its lock is held.
std::optional<FrameBatch> try_take_frame_batch();
// Empties the queue when its lock is free at this instant; else leaves it.
void try_clear_frame_queue();

enum class Offer { queued, queued_dropping_oldest, unwanted };
// The producer's step: waits for the lock, then appends the batch unless
// `wanted()` (asked under the lock) says the batch has no reader any more.
// A full queue gives up its oldest batch for the new one: the page's fetching
// never holds up the loop, it only misses what it was too slow to take.
template <class Wanted>
Offer offer_frame_batch(FrameBatch& batch, Wanted&& wanted) {
  auto queue = FRAME_QUEUE().lock();
  if (!wanted()) return Offer::unwanted;
  bool full = queue->size() >= frame_queue_bound;
  if (full) queue->pop_front();
  queue->push_back(std::move(batch));
  return full ? Offer::queued_dropping_oldest : Offer::queued;
}

}  // namespace video_processor
