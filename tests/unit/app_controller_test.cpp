/*
 * Unit tests for AppController, built over fake platform ports whose recorded calls show what the
 * controller did to the window, the message boxes, the hotkeys and the save folder. The fixture
 * wires one controller that saves into a scratch folder. Tests that need different hotkey
 * refusals, a separate box recorder or a notice memory build their own controller and reuse the
 * fixture's other fakes. Saving is awaited, not assumed: ExpectSaved first waits for the reported
 * boxes, then for IsRecording to drop. A RememberingNotices outliving several controllers stands
 * for settings kept across program runs.
 */
#include "app/app_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "form/main_window_layout.h"
#include "gif_test_support.h"
#include "platform/fake/fake_platform.h"

namespace orvamy {
namespace {

class AppControllerTest : public testing::Test {
 protected:
  gif_test::ScratchDir dir;  // recordings land here
  fake::SyntheticScreen screen{1920, 1080};
  fake::ScriptedPointer pointer;
  fake::ManualClock clock;
  fake::FixedLocalTime local_time{{2024, 3, 5, 14, 7, 9}};
  fake::RecordingView recorder_view;
  fake::RecordingMessages messages;
  fake::ScriptedClipboard clipboard;
  fake::ScriptedHotkeys hotkeys;
  fake::RecordingPreviewWindow preview_window;
  fake::RecordingTimer timer;
  fake::RecordingWindow window;
  // The controller is declared after every fake it is handed, so C++ member order constructs each
  // port before it. Its single save location is the scratch folder with '/' as the separator.
  AppController app{AppPorts{screen, pointer, clock, local_time, recorder_view, messages,
                             clipboard, hotkeys, preview_window, timer, window,
                             SaveLocations{{dir.path().string()}, '/'}}};

  // Waits until the recorder has saved and reported `count` recordings.
  void ExpectSaved(std::size_t count) {
    // A shown box alone does not end the wait: the loop below also waits for IsRecording to turn
    // false, at most 60,000 sleeps of 1 ms, so a save that reports before the flag clears cannot
    // fail the next step.
    ASSERT_TRUE(messages.WaitForShown(count, std::chrono::milliseconds(60'000)));
    for (int i = 0; i < 60'000 && app.IsRecording(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(app.IsRecording());
    // An exact count, so a stray extra box fails here and not only a missing one.
    EXPECT_EQ(messages.shown().size(), count);
  }
};

// Window creation sets always-on-top once and registers start and stop with ids 33001 and 33002.
// Each later click is passed through in order, giving the history true, false, true.
TEST_F(AppControllerTest, StartsOnTopWithBothHotKeysRegistered) {
  app.OnWindowCreated();
  EXPECT_EQ(window.on_top_calls, std::vector<bool>{true});
  EXPECT_EQ(app.hotkeys().start_id(), 33001);
  EXPECT_EQ(app.hotkeys().stop_id(), 33002);
  app.OnAlwaysOnTopClicked(false);
  app.OnAlwaysOnTopClicked(true);
  EXPECT_EQ(window.on_top_calls, (std::vector<bool>{true, false, true}));
}

// Each row lists the keys the fake registrar refuses and whether the taken-keys box must appear.
TEST_F(AppControllerTest, TakenHotKeysAreToldOnceAndStayAsTheSystemLeftThem) {
  const struct {
    std::vector<Key> refused;
    bool told;
  } cases[] = {
      {{}, false},
      {{Key::kF7}, true},
      {{Key::kF8}, true},
      {{Key::kF7, Key::kF8}, true},
  };
  // Each case gets fresh hotkeys and a fresh box recorder, so refusals and boxes from one row
  // cannot leak into the next.
  for (const auto& c : cases) {
    fake::ScriptedHotkeys keys;
    keys.refused_keys = c.refused;
    fake::RecordingMessages shown;
    AppController second{AppPorts{screen, pointer, clock, local_time, recorder_view, shown,
                                  clipboard, keys, preview_window, timer, window,
                                  SaveLocations{{"."}, '/'}}};
    second.OnWindowCreated();
    // The window is shown twice, yet at most one box is expected: the notice is given once per
    // controller, not once per show.
    second.OnWindowShown();
    second.OnWindowShown();
    SCOPED_TRACE(c.refused.size());
    ASSERT_EQ(shown.shown().size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(shown.shown()[0].text, kHotkeysTakenText);
      EXPECT_EQ(shown.shown()[0].title, kDefaultMessageTitle);
    }
    // Even a refused key is not asked for again on the second show: the registrar sees exactly the
    // two first requests.
    EXPECT_EQ(keys.registered.size(), 2u) << "each key is asked for once, never again";
    // Start is the F7 key: its id stays 0 exactly when F7 was refused. For {F8} it is set, for
    // {F7} and {F7, F8} it is 0.
    EXPECT_EQ(second.hotkeys().start_id() != 0, c.refused.empty() || c.refused[0] != Key::kF7);
  }
}

// The model is seeded from the form before any event: width 350, height 250, rate 5, marker
// ticked.
TEST_F(AppControllerTest, TheModelStartsWithTheFormsTexts) {
  EXPECT_EQ(app.model().WidthText(), "350");
  EXPECT_EQ(app.model().HeightText(), "250");
  EXPECT_EQ(app.model().RateText(), "5");
  EXPECT_TRUE(app.model().MarkerTicked());
}

// One notch of +120 with Ctrl grows the height by 15 (250 to 265). One notch of -120 with Alt
// shrinks the width by 15 (350 to 335). Each change is written to the box and to the model alike.
TEST_F(AppControllerTest, WheelRewritesTheBoxAndTheModel) {
  app.OnWheel(120, Modifiers::kCtrl);
  EXPECT_EQ(window.height_texts, std::vector<std::string>{"265"});
  EXPECT_EQ(app.model().HeightText(), "265");
  app.OnWheel(-120, Modifiers::kAlt);
  EXPECT_EQ(window.width_texts, std::vector<std::string>{"335"});
  app.OnWheel(240, Modifiers::kCtrl);  // two notches at once: nothing
  app.OnWheel(60, Modifiers::kAlt);   // part of a notch: nothing
  // Deltas of 240 and 60 left both histories at one entry: only a single ±120 step is acted on.
  EXPECT_EQ(window.height_texts.size(), 1u);
  EXPECT_EQ(window.width_texts.size(), 1u);
}

TEST_F(AppControllerTest, AboutShowsItsBox) {
  app.OnAboutClicked();
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text, kAboutText);
  EXPECT_EQ(messages.shown()[0].title, kAboutTitle);
}

// The preview is opened with 3 and "15%", then a recording starts. Closing must undo both without
// saving a file or showing any box.
TEST_F(AppControllerTest, ClosingSwitchesThePreviewOffAndEndsTheRecording) {
  app.OnPreviewClicked(true, 3, "15%");
  EXPECT_TRUE(preview_window.open);
  app.OnRecordClicked();
  app.OnWindowClosing();
  EXPECT_FALSE(preview_window.open);
  EXPECT_FALSE(app.IsRecording());
  EXPECT_TRUE(messages.shown().empty());  // nothing saved, nothing reported
}

// Remote commands answer with the recorder's state after the command.
TEST_F(AppControllerTest, CommandsDriveTheRecorderAsTheButtonsDo) {
  // A stop with nothing running changes nothing.
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kStop), kRemoteAnswerIdle);
  EXPECT_TRUE(messages.shown().empty());

  // Toggle starts, toggle stops and saves.
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kToggle), kRemoteAnswerRecording);
  // The second toggle stops the recording and saves it, so the first saved box is awaited.
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kToggle), kRemoteAnswerIdle);
  ExpectSaved(1);

  // A second start while recording is refused: still one recording.
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kStart), kRemoteAnswerRecording);
  // The repeated start answers "recording" but starts nothing new, which the file count of 2 below
  // confirms.
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kStart), kRemoteAnswerRecording);
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kStop), kRemoteAnswerIdle);
  ExpectSaved(2);
  EXPECT_EQ(dir.Files().size(), 2u);
  // Every box raised here is the saved-and-copied report, none of them an error.
  for (const auto& box : messages.shown()) EXPECT_EQ(box.text, kSavedCopiedMessage);
}

// Once closing has begun, start and toggle report idle and leave the folder empty.
TEST_F(AppControllerTest, NothingStartsOnceTheWindowIsClosing) {
  app.OnWindowClosing();
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kStart), kRemoteAnswerIdle);
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kToggle), kRemoteAnswerIdle);
  EXPECT_FALSE(app.IsRecording());
  EXPECT_TRUE(dir.Files().empty());
}

// Two desktop modes each give a fixed hint. It is shown as a box only on the first of three runs,
// yet set in the tooltips on every run.
TEST_F(AppControllerTest, ADesktopThatGivesNoKeysIsToldOnceForGoodAndTheTooltipsKeepTheHint) {
  const struct {
    DesktopKeys keys;
    std::vector<Key> refused;  // by the registrar the desktop gives
    std::string_view hint;
  } cases[] = {
      // No shortcuts service (GNOME): no key is registered at all.
      {DesktopKeys::kByCommand, {Key::kF7, Key::kF8}, kHotkeysByCommandText},
      // A service that accepted the shortcuts but bound no keys (Plasma).
      {DesktopKeys::kNotAssigned, {}, kHotkeysNotAssignedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.keys));
    // Created outside the run loop, so what was noted in run 0 is still known in runs 1 and 2.
    fake::RememberingNotices notices;  // the config folder, across runs
    for (int run = 0; run < 3; ++run) {
      fake::ScriptedHotkeys keys;
      keys.refused_keys = c.refused;
      fake::RecordingMessages shown;
      fake::RecordingWindow shown_window;
      AppController program{AppPorts{screen, pointer, clock, local_time, recorder_view, shown,
                                     clipboard, keys, preview_window, timer, shown_window,
                                     SaveLocations{{"."}, '/'}, &notices}};
      program.UseDesktopKeys(c.keys);
      program.OnWindowCreated();
      program.OnWindowShown();
      program.OnWindowShown();
      // One hint per run even though the window is shown twice.
      EXPECT_EQ(shown_window.hotkey_hints, std::vector<std::string>{std::string(c.hint)})
          << "run " << run;
      ASSERT_EQ(shown.shown().size(), run == 0 ? 1u : 0u) << "run " << run;
      if (run == 0) {
        EXPECT_EQ(shown.shown()[0].text, c.hint);
        // No dialog callback was given to UseDesktopKeys, so the box offers no choice.
        EXPECT_EQ(shown.shown()[0].choice, "") << "no dialog of the desktop to offer";
      }
    }
  }
}

// Keys taken by another program are reported on every run and never noted, because the key may be
// free next time. A controller with no notice memory at all repeats its hint on each run.
TEST_F(AppControllerTest, WithoutAMemoryTheHintComesEveryRunAndTakenKeysAreNotRemembered) {
  fake::RememberingNotices notices;
  for (int run = 0; run < 2; ++run) {
    fake::ScriptedHotkeys keys;
    keys.refused_keys = {Key::kF8};
    fake::RecordingMessages shown;
    AppController program{AppPorts{screen, pointer, clock, local_time, recorder_view, shown,
                                   clipboard, keys, preview_window, timer, window,
                                   SaveLocations{{"."}, '/'}, &notices}};
    program.OnWindowCreated();
    program.OnWindowShown();
    ASSERT_EQ(shown.shown().size(), 1u) << "another program may let go of the key";
    EXPECT_EQ(shown.shown()[0].text, kHotkeysTakenText);
  }
  // Two runs with F8 refused left the notice memory untouched.
  EXPECT_TRUE(notices.told.empty());
  for (int run = 0; run < 2; ++run) {
    fake::RecordingMessages shown;
    AppController program{AppPorts{screen, pointer, clock, local_time, recorder_view, shown,
                                   clipboard, hotkeys, preview_window, timer, window,
                                   SaveLocations{{"."}, '/'}}};
    // No notice memory is passed to this controller, so the command hint cannot be recorded as
    // told.
    program.UseCommandsForHotkeys();
    program.OnWindowCreated();
    program.OnWindowShown();
    EXPECT_EQ(shown.shown().size(), 1u) << "nowhere to remember it";
  }
}

// With a dialog callback the unassigned-keys box offers the choice to open the shortcut settings.
// The callback runs only when the user picks it: 0 times for false, once for true.
TEST_F(AppControllerTest, UnassignedKeysOfferTheDesktopsDialogWhereThereIsOne) {
  for (const bool chosen : {false, true}) {
    SCOPED_TRACE(chosen);
    fake::RememberingNotices notices;
    fake::RecordingMessages shown;
    shown.choose = chosen;
    int dialogs = 0;
    AppController program{AppPorts{screen, pointer, clock, local_time, recorder_view, shown,
                                   clipboard, hotkeys, preview_window, timer, window,
                                   SaveLocations{{"."}, '/'}, &notices}};
    program.UseDesktopKeys(DesktopKeys::kNotAssigned, [&dialogs] { ++dialogs; });
    program.OnWindowCreated();
    program.OnWindowShown();
    ASSERT_EQ(shown.shown().size(), 1u);
    EXPECT_EQ(shown.shown()[0].text, kHotkeysNotAssignedText);
    EXPECT_EQ(shown.shown()[0].choice, kOpenShortcutSettingsChoice);
    EXPECT_EQ(dialogs, chosen ? 1 : 0);
  }
}

// Ending the screen sharing saves the running recording and disables recording for good.
TEST_F(AppControllerTest, WhenTheDesktopEndsTheSharingTheRecordingIsSavedAndNothingMoreStarts) {
  app.OnWindowCreated();
  app.OnRecordClicked();
  ASSERT_TRUE(app.IsRecording());
  app.OnScreenSharingEnded();
  app.OnScreenSharingEnded();  // told once, however often the desktop says so
  // Two boxes: the saved report of the interrupted recording and the sharing-ended notice.
  ExpectSaved(2);
  EXPECT_EQ(dir.Files().size(), 1u) << "what was recorded before is kept";
  // Counts the sharing-ended boxes among all shown boxes. Exactly one is expected despite two
  // calls.
  const auto told = [this] {
    std::size_t count = 0;
    for (const auto& box : messages.shown()) count += box.text == kScreenSharingEndedText;
    return count;
  };
  EXPECT_EQ(told(), 1u);
  // The button is disabled for good with the reason, and the recording that
  // ended after the sharing did not enable it again.
  EXPECT_EQ(window.unavailable_reasons, std::vector<std::string>{std::string(kRecordUnavailableReason)});
  // The record button's enable history must end disabled. Finishing the save after the sharing
  // ended must not re-enable it.
  const std::vector<bool> enabled = recorder_view.record_enabled();
  ASSERT_FALSE(enabled.empty());
  EXPECT_FALSE(enabled.back());

  // The key, a click that slips through and commands start nothing and open
  // no box: a command's answer tells its sender on the command line.
  app.OnRecordClicked();
  // The start hotkey, like the click above it, starts nothing.
  app.OnHotkey(app.hotkeys().start_id());
  // Start and toggle answer "unavailable" rather than idle, so a command-line sender learns why
  // nothing started. Stop still answers idle.
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kStart), kRemoteAnswerUnavailable);
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kToggle), kRemoteAnswerUnavailable);
  EXPECT_EQ(app.OnRemoteCommand(RemoteCommand::kStop), kRemoteAnswerIdle);
  EXPECT_FALSE(app.IsRecording());
  // Still the two earlier boxes and one file: none of the refused attempts showed a box or saved
  // anything.
  EXPECT_EQ(messages.shown().size(), 2u);
  EXPECT_EQ(dir.Files().size(), 1u);
}

}  // namespace
}  // namespace orvamy
