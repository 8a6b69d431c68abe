#pragma once
// What a command-line tool may need to know about the process and the machine
// it runs on before it starts a large job.

#include <cstdint>
#include <optional>

namespace orvamy {

// The id of this process (for names a later process can tell apart). Thread-safe.
std::uint64_t CurrentProcessId();

// The memory a new job can have without pushing the machine into swapping or
// its container into the out-of-memory killer, in bytes: the system's own
// estimate of available memory (Linux: MemAvailable; Windows: available
// physical memory), lowered to what the process's control group still allows
// where it has a limit. nullopt when the system does not say. Thread-safe.
std::optional<std::uint64_t> AvailableMemoryBytes();

}  // namespace orvamy
