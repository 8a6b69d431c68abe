/*
 * Tests where the told-notices file lives and how it remembers which one-time notices were shown
 * across runs. ConfigFolder uses its first argument only when it is an absolute path, falls back
 * to the home folder's .config, and gives nullopt when neither is given. ToldNotices creates
 * missing folders, writes each name once on its own line, and when it cannot write still remembers
 * names for the current run.
 */
#include "platform/posix/told_notices.h"

#include <gtest/gtest.h>

#include <fstream>

#include "gif_test_support.h"

namespace orvamy::posix {
namespace {

TEST(ToldNotices, ConfigFolderFollowsTheXdgRules) {
  EXPECT_EQ(ConfigFolder("/x/config", "/home/u"), std::filesystem::path("/x/config/orvamy-gif"));
  EXPECT_EQ(ConfigFolder("relative", "/home/u"), std::filesystem::path("/home/u/.config/orvamy-gif"));
  EXPECT_EQ(ConfigFolder("", "/home/u"), std::filesystem::path("/home/u/.config/orvamy-gif"));
  // With no config value and no home, there is no place to keep the file.
  EXPECT_EQ(ConfigFolder(nullptr, nullptr), std::nullopt);
}

TEST(ToldNotices, ANoticeToldOnceIsKnownToTheNextRun) {
  gif_test::ScratchDir dir;
  const auto file = dir.path() / "not-yet-made" / "told-notices";
  {
    ToldNotices first(file);
    EXPECT_FALSE(first.WasTold("hotkeys-by-command"));
    first.RememberTold("hotkeys-by-command");
    // Telling the same notice twice must not store it twice; the file check at the end proves it.
    first.RememberTold("hotkeys-by-command");
    EXPECT_TRUE(first.WasTold("hotkeys-by-command"));
  }
  ToldNotices next(file);
  EXPECT_TRUE(next.WasTold("hotkeys-by-command"));
  EXPECT_FALSE(next.WasTold("hotkeys-not-assigned"));
  next.RememberTold("hotkeys-not-assigned");
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Names are kept in the order told, one per line, each ending in a newline.
  EXPECT_EQ(text, "hotkeys-by-command\nhotkeys-not-assigned\n");
}

TEST(ToldNotices, WhereNothingCanBeKeptTheNoticeComesAgain) {
  gif_test::ScratchDir dir;
  const auto blocked = dir.path() / "a-file";
  std::ofstream(blocked) << "in the way";
  // The path runs under a regular file, so its folder can never be created.
  ToldNotices unwritable(blocked / "told-notices");  // its folder cannot be made
  unwritable.RememberTold("hotkeys-by-command");
  EXPECT_TRUE(unwritable.WasTold("hotkeys-by-command")) << "this run knows";
  // A new instance over the same path knows nothing, showing that nothing was saved.
  EXPECT_FALSE(ToldNotices(blocked / "told-notices").WasTold("hotkeys-by-command"));
  // With no path at all, names live only in memory.
  ToldNotices nowhere(std::nullopt);
  nowhere.RememberTold("hotkeys-by-command");
  EXPECT_TRUE(nowhere.WasTold("hotkeys-by-command"));
}

}  // namespace
}  // namespace orvamy::posix
