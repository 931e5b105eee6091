#include "timeline/two_sided.h"

#include <algorithm>

#include "timeline/render.h"
#include "timeline/svg.h"

namespace timeline {

Layout TwoSidedLayout(const TwoSided& link, const LayoutOptions& options) {
  // The side that started first is at time 0; clocks are of one process.
  const std::uint64_t zero =
      std::min(link.first.timeline.clockStartMs, link.second.timeline.clockStartMs);
  PictureSource picture{link.title, link.verdict, link.verdictLines, {}};
  for (const Side* side : {&link.first, &link.second}) {
    picture.groups.push_back({side->name, &side->timeline, side->timeline.clockStartMs - zero});
  }
  return MakeLayout(picture, options);
}

std::string TwoSidedSvg(const TwoSided& link) { return ToSvg(TwoSidedLayout(link)); }

std::optional<std::string> RenderTwoSided(const TwoSided& link, const std::string& path,
                                          std::string& error) {
  return SvgForFile(TwoSidedSvg(link), path, error);
}

std::string SaveTwoSidedTimeline(const TwoSided& link, const std::string& path) {
  return SaveSvgAs(TwoSidedSvg(link), path);
}

}  // namespace timeline
