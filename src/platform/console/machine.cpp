/*
 * Gives a command-line tool this process's id and the bytes of memory it can still take. On
 * Windows the figure is the available physical memory; elsewhere it is the smaller of
 * /proc/meminfo's MemAvailable and the room left under the cgroup v2 limit, and either one stands
 * alone when the other cannot be read.
 */
#include "platform/console/machine.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvamy {
namespace {

#ifndef _WIN32
// The "MemAvailable:  123456 kB" line of /proc/meminfo.
std::optional<std::uint64_t> MemAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    // The value is in KiB, so 2048 becomes 2097152 bytes; a line whose second field is not a
    // number fails the extraction and is skipped.
    if (fields >> name >> kib && name == "MemAvailable:") return kib * 1024;
  }
  return std::nullopt;
}

// What the control group (cgroup v2) still grants: memory.max less
// memory.current. nullopt without a limit ("max") or without the files.
std::optional<std::uint64_t> ControlGroupRoom() {
  std::ifstream membership("/proc/self/cgroup");
  std::string line;
  std::string group;
  while (std::getline(membership, line)) {
    // Only the cgroup v2 line starts with "0::"; a later such line would replace an earlier one.
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  }
  if (group.empty()) return std::nullopt;
  const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
  std::ifstream max_file(folder + "/memory.max");
  std::ifstream current_file(folder + "/memory.current");
  std::uint64_t max = 0;
  std::uint64_t current = 0;
  if (!(max_file >> max) || !(current_file >> current)) return std::nullopt;  // "max": no limit
  // Usage above the limit gives 0 instead of wrapping around.
  return max > current ? max - current : 0;
}
#endif

}  // namespace

std::uint64_t CurrentProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(getpid());
#endif
}

std::optional<std::uint64_t> AvailableMemoryBytes() {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return status.ullAvailPhys;
#else
  const auto system = MemAvailable();
  const auto group = ControlGroupRoom();
  if (system && group) return std::min(*system, *group);
  return system ? system : group;
#endif
}

}  // namespace orvamy
