// Deferred removal: names go once the records that held them have been written.
#include "src/unlink.h"

#include <gtest/gtest.h>

#include "lib/paxexit.h"
#include "src/buffer.h"
#include "tests/unit/scratch_dir.h"

namespace {

// Both names are queued while records_written is 4 and stay in place, because a name is due only
// once the count has moved past its value at queueing. Setting the count to 5 makes both due, and
// the flush then removes them.
TEST(DeferredUnlink, NameGoesOnceItsRecordIsWritten) {
  scratch_dir s;
  s.file("a");
  s.file("b");
  records_written = 4;
  queue_deferred_unlink((s / "a").c_str(), false);
  // The record holding a's last blocks is still being filled.
  queue_deferred_unlink((s / "b").c_str(), false);
  EXPECT_TRUE(s.exists("a"));
  records_written = 5;
  flush_deferred_unlinks(false);
  EXPECT_FALSE(s.exists("a"));
  EXPECT_FALSE(s.exists("b"));
  finish_deferred_unlinks();
}

// No explicit flush is needed here: queueing a name also removes those already due. a is queued at
// count 0, so queueing b at count 1 removes a, while b, queued at 1, waits for the finish.
TEST(DeferredUnlink, QueueingAfterAWriteRemovesWhatWasWritten) {
  scratch_dir s;
  s.file("a");
  s.file("b");
  records_written = 0;
  queue_deferred_unlink((s / "a").c_str(), false);
  records_written = 1;
  queue_deferred_unlink((s / "b").c_str(), false);
  EXPECT_FALSE(s.exists("a"));
  EXPECT_TRUE(s.exists("b"));
  finish_deferred_unlinks();
  EXPECT_FALSE(s.exists("b"));
}

TEST(DeferredUnlink, DirectoryWaitsForItsContentsAndLaterNamesStillGo) {
  scratch_dir s;
  s.dir("d");
  s.file("d/kept");
  s.file("later");
  records_written = 0;
  // d is queued at 0 and so is due from count 1 on, but d/kept makes its removal fail. That
  // failure must neither block later, which is queued at 1 and goes at 2, nor set exit_status.
  queue_deferred_unlink((s / "d").c_str(), true);
  records_written = 1;
  s.file("other");
  queue_deferred_unlink((s / "later").c_str(), false);
  records_written = 2;
  queue_deferred_unlink((s / "other").c_str(), false);
  // The directory is not empty: it stays queued, without a report yet.
  EXPECT_TRUE(s.exists("d"));
  EXPECT_FALSE(s.exists("later"));
  EXPECT_EQ(exit_status, 0);

  // This unlink bypasses the queue. It empties d, so the last attempt made by the finish can
  // succeed.
  unlink((s / "d/kept").c_str());
  finish_deferred_unlinks();
  EXPECT_FALSE(s.exists("d"));
  EXPECT_FALSE(s.exists("other"));
  EXPECT_EQ(exit_status, 0);
}

TEST(DeferredUnlink, DirectoriesQueuedBeforeTheirFilesGoAfterThemDeepestFirst) {
  scratch_dir s;
  s.dir("d");
  s.dir("d/e");
  s.file("d/a");
  s.file("d/e/b");
  records_written = 0;
  queue_deferred_unlink((s / "d").c_str(), true);
  queue_deferred_unlink((s / "d/e").c_str(), true);
  records_written = 1;
  // d/a is queued at 1 and becomes due when the next name is queued at 2; d/e/b, queued at 2, is
  // still there when the finish starts.
  queue_deferred_unlink((s / "d/a").c_str(), false);
  records_written = 2;
  queue_deferred_unlink((s / "d/e/b").c_str(), false);
  EXPECT_FALSE(s.exists("d/a"));
  testing::internal::CaptureStderr();
  // The finish has to take d/e/b, then d/e, then d, although the directories were queued first.
  // Another order would meet a directory that is not empty and print a message.
  finish_deferred_unlinks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(s.exists("d"));
  EXPECT_EQ(exit_status, 0);
}

TEST(DeferredUnlink, ADirectoryStillFullAtTheEndIsReported) {
  scratch_dir s;
  s.dir("d");
  s.file("d/kept");
  records_written = 0;
  queue_deferred_unlink((s / "d").c_str(), true);
  testing::internal::CaptureStderr();
  finish_deferred_unlinks();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(s.path() + "/d: Cannot rmdir: Directory not empty"), std::string::npos) << err;
  EXPECT_EQ(exit_status, 2);
  EXPECT_TRUE(s.exists("d/kept"));
  // exit_status is shared by the whole test program, and other tests here expect it to be 0.
  exit_status = 0;
}

TEST(DeferredUnlink, ANameAlreadyGoneIsPassedOverSilently) {
  scratch_dir s;
  s.file("a");
  s.dir("d");
  records_written = 0;
  queue_deferred_unlink((s / "a").c_str(), false);
  queue_deferred_unlink((s / "d").c_str(), true);
  // Both names disappear without the queue knowing, so the finish finds nothing to remove and must
  // count that as done.
  unlink((s / "a").c_str());
  rmdir((s / "d").c_str());
  testing::internal::CaptureStderr();
  finish_deferred_unlinks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(exit_status, 0);
}

TEST(DeferredUnlink, RelativeNamesAreRemovedWhereTheyWereQueued) {
  scratch_dir s;
  s.dir("sub");
  s.file("sub/a");
  records_written = 0;
  {
    // The name is relative to sub, but the finish runs after this scope has closed, so the queue
    // has to remember the directory together with the name.
    working_dir here(s / "sub");
    queue_deferred_unlink("a", false);
  }
  finish_deferred_unlinks();
  EXPECT_FALSE(s.exists("sub/a"));
}

}  // namespace
