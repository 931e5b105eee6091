#include "timeline/timeline.h"

namespace timeline {

Timeline::Timeline() {
  static const char* const kNames[kLaneCount] = {"DTR", "RTS", "CTS", "DSR", "CD", "RI"};
  for (std::size_t i = 0; i < kLaneCount; ++i) lanes[i].name = kNames[i];
}

Lane* Timeline::FindLane(const std::string& name) {
  for (Lane& lane : lanes) {
    if (lane.name == name) return &lane;
  }
  return nullptr;
}

}  // namespace timeline
