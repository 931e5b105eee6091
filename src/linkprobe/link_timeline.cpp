#include "linkprobe/link_timeline.h"

#include "timeline/render.h"

namespace linkprobe {

// For now the rover's side alone, as the other programs draw theirs.
std::string SaveLinkTimeline(const LinkTimeline& link, const std::string& path) {
  return timeline::SaveTimeline(link.rover, path);
}

}  // namespace linkprobe
