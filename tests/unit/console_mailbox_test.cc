// The way to a terminal that may take no output for as long as a person likes: the
// program's threads post and never wait for the terminal, a writer of its own waits in its
// write alone, and every wait for the screen has a bound. The writer here is a thread whose
// "terminal" takes nothing until the test lets it, as a stopped terminal or a frozen
// Windows console does.

#include "rt/console_mailbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "rt/os_error.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

class ConsoleMailboxTest : public ::testing::Test {
 protected:
  ConsoleMailboxTest() : writer_([this] { Write(); }) {}
  ~ConsoleMailboxTest() override {
    Resume();
    mailbox_.Stop();
    writer_.join();
  }

  // The terminal takes output again.
  void Resume() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = false;
    }
    resumed_.notify_all();
  }

  std::string Screen() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return screen_;
  }

  // Waits until the writer sits in its write, held by the stopped terminal.
  void AwaitTheWriterHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(resumed_.wait_for(lock, 10s, [this] { return held_; }));
  }

  ConsoleMailbox mailbox_;
  OsError answer_ = 0;  // what each write answers

 private:
  void Write() {
    ConsoleMailbox::Batch batch;
    while (const std::size_t size = mailbox_.Take(batch)) {
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = true;
      resumed_.notify_all();
      resumed_.wait(lock, [this] { return !stopped_; });
      held_ = false;
      screen_.append(batch.data(), size);
      lock.unlock();
      mailbox_.Written(answer_);
    }
  }

  std::mutex mutex_;
  std::condition_variable resumed_;
  bool stopped_ = true;
  bool held_ = false;
  std::string screen_;
  std::thread writer_;
};

TEST_F(ConsoleMailboxTest, PostingNeverWaitsForAStoppedTerminalAndWhatFitsArrivesInOrder) {
  ASSERT_EQ(mailbox_.Post("first "), 0u);
  AwaitTheWriterHeld();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(mailbox_.Post("second "), 0u);
  EXPECT_EQ(mailbox_.Post("third"), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(Screen(), "");

  Resume();
  EXPECT_TRUE(mailbox_.WaitUntilWritten(10s));
  EXPECT_EQ(Screen(), "first second third");
}

TEST_F(ConsoleMailboxTest, TextThatFindsNoRoomBehindTheWaitingTextIsDroppedWhole) {
  ASSERT_EQ(mailbox_.Post("held"), 0u);
  AwaitTheWriterHeld();
  const std::string most(ConsoleMailbox::kCapacity - 1, 's');
  EXPECT_EQ(mailbox_.Post(most), 0u);
  EXPECT_EQ(mailbox_.Post("two"), kErrorBusy);
  EXPECT_EQ(mailbox_.Post("1"), 0u);

  Resume();
  EXPECT_TRUE(mailbox_.WaitUntilWritten(10s));
  EXPECT_EQ(Screen(), "held" + most + "1");
}

TEST_F(ConsoleMailboxTest, WaitForTheScreenEndsAtItsBoundWhileTheTerminalIsStopped) {
  ASSERT_EQ(mailbox_.Post("held"), 0u);
  AwaitTheWriterHeld();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(mailbox_.WaitUntilWritten(100ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(ConsoleMailboxTest, TerminalThatFailedTakesNothingMoreAndHoldsNoWait) {
  answer_ = kErrorBrokenPipe;
  ASSERT_EQ(mailbox_.Post("lost"), 0u);
  Resume();
  EXPECT_TRUE(mailbox_.WaitUntilWritten(10s));
  EXPECT_EQ(mailbox_.Post("more"), kErrorBrokenPipe);
  EXPECT_EQ(Screen(), "lost");
}

}  // namespace
}  // namespace tolvane
