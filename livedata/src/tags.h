// Tags that the library defines.
#pragma once

#include "live_data.h"

inline constexpr const char* kRtNilItemTag = "a4643ee0-9c81-11d0-9737-0060975e770c";

extern const TRtTag kRtTag201f5a10;
extern const TRtTag kRtTag201f5a11;
extern const TRtTag kRtTag201f5a12;
