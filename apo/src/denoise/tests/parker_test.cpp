#include "apo/src/denoise/parker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apo/src/denoise/tests/scripted_processor.h"

namespace tessaron::denoise {
namespace {

using testing::wait_until;

// An unpark before the park leaves a token: the park returns at once, and only one park.
TEST(Parker, EarlyUnparkIsRememberedOnce) {
  Parker parker;
  EXPECT_FALSE(parker.unpark());  // nobody asleep: no system call
  EXPECT_FALSE(parker.unpark());  // tokens do not add up
  parker.park();                  // returns at once
  EXPECT_FALSE(parker.parked());

  std::atomic<bool> returned{false};
  std::thread sleeper([&] {
    parker.park();
    returned = true;
  });
  ASSERT_TRUE(wait_until([&] { return parker.parked(); }));
  EXPECT_FALSE(returned);
  EXPECT_TRUE(parker.unpark());  // asleep: this one has to wake it
  sleeper.join();
  EXPECT_TRUE(returned);
}

// Ping-pong: each side parks until the other has taken its turn. A wake-up lost between the
// check and the park would leave both sides asleep and the test would hang until its time-out.
TEST(Parker, NoWakeUpIsLostOverManyRounds) {
#if defined(__SANITIZE_THREAD__)
  constexpr int kRounds = 20000;
#else
  constexpr int kRounds = 200000;
#endif
  Parker to_worker;
  Parker to_main;
  std::atomic<int> turn{0};
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      while (turn.load() != 2 * i + 1) to_worker.park();
      turn.store(2 * i + 2);
      to_main.unpark();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    turn.store(2 * i + 1);
    to_worker.unpark();
    while (turn.load() != 2 * i + 2) to_main.park();
  }
  worker.join();
  EXPECT_EQ(turn.load(), 2 * kRounds);
}

}  // namespace
}  // namespace tessaron::denoise
