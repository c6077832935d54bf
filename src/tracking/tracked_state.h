#pragma once
// Lifecycle of a tracked face and the markers of the per-update correspondence table.
#include <cstdint>

namespace facereel {

// The order matters: the state review asks whether a state is at least DISPLAYED.
enum class TrackedState : int32_t {
  NEW = 0,
  PENDING = 1,
  NEW_DISPLAYED = 2,
  DISPLAYED = 3,
  NEW_HIDED = 4,
  HIDED = 5,
  DELETED = 6,
};

// Values below zero in the correspondence table; zero or more is the index of the claiming object.
enum class TrackedRectState : int32_t {
  NEW_RECTANGLE = -1,          // detection not yet claimed
  INTERSECTED_RECTANGLE = -2,  // detection overlaps an already claimed face; it is dropped
};

}  // namespace facereel
