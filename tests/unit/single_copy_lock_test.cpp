/*
 * Tests the POSIX lock that lets one copy at a time hold a given lock file. A second holder, in
 * the same process or in a forked child, sees the lock taken; it is freed when its holder is
 * destroyed, while the file itself remains. A path whose folder is missing, or a symbolic link at
 * the lock's path, gives kUnavailable. Each test works in its own new folder under /tmp, made in
 * SetUp and removed in TearDown.
 */
#include "platform/posix/single_copy_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace orvamy::posix {
namespace {

class SingleCopyLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; on success it
    // holds the created folder's name.
    char pattern[] = "/tmp/orvamy-lock-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = (folder_ / "orvamy-gif.lock").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(SingleCopyLockTest, OneHolderAtATimeAndFreedWhenItGoes) {
  // Held in an optional so the first holder can be destroyed partway through the test with
  // reset().
  std::optional<SingleCopyLock> first(std::in_place, path_);
  EXPECT_EQ(first->state(), SingleCopyLock::State::kHeld);
  {
    const SingleCopyLock second(path_);
    EXPECT_EQ(second.state(), SingleCopyLock::State::kTakenByAnotherCopy);
  }
  // Another process sees it taken as well.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code; _exit leaves without running exit handlers inherited
  // from the test process.
  if (child == 0) {
    const SingleCopyLock in_child(path_);
    _exit(in_child.state() == SingleCopyLock::State::kTakenByAnotherCopy ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Passes only if the child ended normally with 0, meaning it too saw the lock taken.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.reset();  // the file stays; the lock goes with its holder
  EXPECT_TRUE(std::filesystem::exists(path_));
  const SingleCopyLock next(path_);
  EXPECT_EQ(next.state(), SingleCopyLock::State::kHeld);
}

TEST_F(SingleCopyLockTest, APlaceThatCannotHoldItIsSaidToBeUnavailable) {
  // The "gone" folder is never created, and error() must name the path, checked by finding "gone"
  // in it.
  const SingleCopyLock missing_folder((folder_ / "gone" / "orvamy-gif.lock").string());
  EXPECT_EQ(missing_folder.state(), SingleCopyLock::State::kUnavailable);
  EXPECT_NE(missing_folder.error().find("gone"), std::string::npos);
  // A link planted in its place is not followed.
  std::filesystem::create_symlink(folder_ / "elsewhere", path_);
  const SingleCopyLock through_link(path_);
  EXPECT_EQ(through_link.state(), SingleCopyLock::State::kUnavailable);
  // The link's target did not exist and still does not, so the lock made no file through the link.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "elsewhere"));
}

}  // namespace
}  // namespace orvamy::posix
