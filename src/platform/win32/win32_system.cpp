/*
 * Windows versions of the program's system services: a steady clock, local time, the save folders,
 * a check for a live process, a 1 ms timer request held for the object's life, and the hidden file
 * attribute.
 */
#include "platform/win32/win32_system.h"

#include <knownfolders.h>
#include <mmsystem.h>
#include <shlobj.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvamy::win32 {

Clock::TimePoint SteadyClock::Now() { return std::chrono::steady_clock::now(); }

// A deadline already passed only yields, so a frame loop that has fallen behind keeps going
// instead of waiting.
void SteadyClock::SleepUntil(TimePoint deadline, const StopSignal& wake) {
  const TimePoint now = Now();
  if (deadline <= now) {
    std::this_thread::yield();  // behind the schedule: give up the rest of the time slice
    return;
  }
  // The wait ends at the deadline or when `wake` is stopped, never on anything else.
  wake.WaitUntil(deadline);
}

LocalTime Win32LocalTime::NowLocal() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

SaveLocations DefaultSaveLocations() {
  SaveLocations locations;
  locations.separator = '\\';
  locations.process_id = GetCurrentProcessId();
  // The executable's directory goes first, so it is tried before Pictures.
  locations.directories.push_back(Narrow(ExecutableDirectory()));
  PWSTR pictures = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_DEFAULT, nullptr, &pictures)) &&
      pictures) {
    locations.directories.push_back(Narrow(pictures));
  }
  CoTaskMemFree(pictures);
  return locations;
}

bool ProcessRunning(std::uint64_t process_id) {
  const auto id = static_cast<DWORD>(process_id);
  // Rejects ids that do not fit a DWORD: 2^32+5 would truncate to 5 and match another process.
  if (id == 0 || id != process_id) return false;
  struct ProcessHandle {
    HANDLE handle;
    ~ProcessHandle() {
      if (handle) CloseHandle(handle);
    }
  } process{OpenProcess(SYNCHRONIZE, FALSE, id)};
  // Access denied: it exists but belongs to someone else.
  if (!process.handle) return GetLastError() == ERROR_ACCESS_DENIED;
  // A zero wait returns WAIT_TIMEOUT while the process has not exited; an exited process whose
  // handle can still be opened counts as not running.
  return WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT;
}

// Only a granted request is ended by the destructor.
TimerResolution::TimerResolution() : active_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

TimerResolution::~TimerResolution() {
  if (active_) timeEndPeriod(1);
}

void SetFileHidden(const std::filesystem::path& file, bool hidden) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  const DWORD wanted = hidden ? attributes | FILE_ATTRIBUTE_HIDDEN
                              : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
  // An attribute set that would not change is not written.
  if (wanted != attributes) SetFileAttributesW(file.c_str(), wanted);
}

}  // namespace orvamy::win32
