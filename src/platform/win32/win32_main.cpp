// OrvamyGif.exe: the Windows program. Builds the Win32 ports, hands them to
// the portable AppController and runs the main window until it closes.
//
// Supports: Windows 7 and later (the capture exclusion of the preview frame
// and per-monitor DPI v2 where the system has them), Wine; one copy per user
// session (a second start brings the running copy's window to the front and
// ends with exit code 0).
// Does not: take command-line arguments or keep settings.

#include "platform/win32/win32_util.h"

#include <commctrl.h>
#include <ole2.h>

#include <exception>

#include "app/app_controller.h"
#include "output/gif/gif_spool.h"
#include "platform/win32/win32_capture.h"
#include "platform/win32/win32_clipboard.h"
#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_messages.h"
#include "platform/win32/win32_preview.h"
#include "platform/win32/win32_system.h"

namespace {

// How long a second start looks for the running copy's window: that copy may
// have been started a moment before and not have made it yet.
constexpr DWORD kWindowSearchMilliseconds = 10000;

// One copy per user session: a named mutex that lives as long as the program.
// The system closes it with the process, however the process ends.
class SingleCopyMutex {
 public:
  SingleCopyMutex() : handle_(CreateMutexW(nullptr, FALSE, L"Local\\OrvamyGif.SingleCopy")) {
    // Read at once: the next call may change it.
    another_copy_runs_ = handle_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  }
  ~SingleCopyMutex() {
    if (handle_) CloseHandle(handle_);
  }
  SingleCopyMutex(const SingleCopyMutex&) = delete;
  SingleCopyMutex& operator=(const SingleCopyMutex&) = delete;

  // Without a mutex (the system refused one) the program runs unguarded.
  bool another_copy_runs() const { return another_copy_runs_; }

 private:
  HANDLE handle_;
  bool another_copy_runs_ = false;
};

// Brings the running copy's main window to the front. This process was just
// started by the user, so Windows lets it hand the foreground on.
void BringRunningCopyForward() {
  const ULONGLONG give_up = GetTickCount64() + kWindowSearchMilliseconds;
  HWND window = nullptr;
  while (!(window = FindWindowW(orvamy::win32::kMainWindowClass, nullptr))) {
    if (GetTickCount64() >= give_up) return;
    Sleep(100);
  }
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

int RunProgram(HINSTANCE instance, int show_command) {
  using namespace orvamy;
  using namespace orvamy::win32;

  // The program's directory is the current directory, as the file names assume.
  SetCurrentDirectoryW(ExecutableDirectory().c_str());
  INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&common);

  GdiScreenSource screen;
  CursorPointerSource pointer;
  SteadyClock clock;
  Win32LocalTime local_time;
  Win32MessagePort messages;
  Win32Clipboard clipboard;
  Win32PreviewWindow preview(instance, kPreviewClosedMessage);
  MainWindow window(instance);
  SaveLocations locations = DefaultSaveLocations();
  gif::SetSpoolHider(SetFileHidden);
  // Temporary files of an earlier run that was ended while recording.
  gif::RemoveStaleSpoolFiles(gif::SpoolFolders(locations.directories), ProcessRunning);
  AppController controller(AppPorts{screen, pointer, clock, local_time, window, messages,
                                    clipboard, window, preview, window, window,
                                    std::move(locations)});
  return window.Run(controller, preview, show_command);
  // The controller goes first (joining any recorder), then the windows.
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  const SingleCopyMutex single_copy;
  if (single_copy.another_copy_runs()) {
    BringRunningCopyForward();
    return 0;
  }
  try {
    return RunProgram(instance, show_command);
  } catch (const std::exception&) {
    MessageBoxW(nullptr, L"内存不足，程序无法继续。", L"信息：", MB_OK | MB_TASKMODAL);
    return -1;
  }
}
