#pragma once
// The reasons an outcome box gives, in the user's language: every failure
// that can reach a box is worded here, never passed on as a system's English.

#include <exception>
#include <string_view>

#include "output/gif/gif_types.h"

namespace orvamy {

// Why frames could not be kept or a GIF could not be saved.
std::string_view SaveFailureText(SaveFailure failure);

// Why a recording ended with an exception on its thread.
std::string_view RecordingFaultText(const std::exception* fault);

}  // namespace orvamy
