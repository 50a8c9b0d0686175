/*
 * Exercises core channels: senders can be copied and the receiver is unique. A send fails once the
 * receiver is gone, and the receiver sees the end only after it has drained the queue and every
 * sender copy is destroyed.
 */
#include "core/channel.hpp"

#include <thread>

#include <gtest/gtest.h>

TEST(ChannelTest, SendFailsWithChannelClosedOnceTheReceiverIsGone) {
  auto [sender, receiver] = core::make_channel<int>();
  EXPECT_TRUE(sender.send(1).ok());
  { auto dropped = std::move(receiver); }
  auto result = sender.send(2);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "channel closed");
}

TEST(ChannelTest, ReceiverDrainsThenSeesTheEndWhenEverySenderIsGone) {
  auto [sender, receiver] = core::make_channel<int>();
  {
    auto copy = sender;
    ASSERT_TRUE(copy.send(1).ok());
    ASSERT_TRUE(sender.send(2).ok());
    { auto gone = std::move(sender); }
    int value = 0;
    EXPECT_EQ(receiver.try_receive(value), core::TryReceive::value);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(receiver.try_receive(value), core::TryReceive::value);
    EXPECT_EQ(value, 2);
    // One sender is still alive: empty, not ended.
    EXPECT_EQ(receiver.try_receive(value), core::TryReceive::empty);
  }
  // Both senders are gone now, so try_receive reports disconnected rather than empty, and the
  // blocking receive returns nullopt instead of waiting.
  int value = 0;
  EXPECT_EQ(receiver.try_receive(value), core::TryReceive::disconnected);
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(ChannelTest, ValuesCrossThreadsInOrderAndTheEndWakesAWaitingReceiver) {
  auto [sender, receiver] = core::make_channel<int>();
  // The producer thread owns the only sender, so when it ends, the receiver blocked in the final
  // receive wakes with nullopt.
  std::thread producer([s = std::move(sender)] {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(s.send(int{i}).ok());
  });
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(receiver.receive(), i);
  EXPECT_EQ(receiver.receive(), std::nullopt);
  producer.join();
}

TEST(ChannelTest, AChannelKeepingTheNewestDropsTheOldestForANewValue) {
  // With a capacity of two, sending 1 to 5 leaves only 4 and 5: each send past the capacity drops
  // the oldest queued value, and none of the sends fails.
  auto [sender, receiver] = core::make_channel_keeping_newest<int>(2);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(sender.send(i).ok());
  EXPECT_EQ(receiver.queued(), 2u);
  EXPECT_EQ(receiver.receive(), 4);
  EXPECT_EQ(receiver.receive(), 5);
}
