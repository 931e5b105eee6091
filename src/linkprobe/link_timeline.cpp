#include "linkprobe/link_timeline.h"

#include "timeline/two_sided.h"

namespace linkprobe {

// Both ports on one time axis: a dial that failed shows whether the base
// ever rang.
std::string SaveLinkTimeline(const LinkTimeline& link, const std::string& path) {
  const timeline::TwoSided picture{.title = link.title,
                                   .verdict = link.verdict,
                                   .verdictLines = link.verdictLines,
                                   .first = {.name = "Rover", .timeline = link.rover},
                                   .second = {.name = "Base", .timeline = link.base}};
  return timeline::SaveTwoSidedTimeline(picture, path);
}

}  // namespace linkprobe
