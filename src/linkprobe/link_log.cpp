#include "linkprobe/link_log.h"

#include <algorithm>
#include <utility>

namespace linkprobe {

const char* SideMark(Side side) { return side == Side::Rover ? "R " : "B "; }

std::string Marked(const LinkLine& line) { return SideMark(line.side) + line.text; }

void LinkLog::Add(Side side, std::string text) {
  const std::lock_guard<std::mutex> lock(mu_);
  // Stamped under the lock: the list's order is the clock's.
  lines_.push_back({nowMs_(), side, std::move(text)});
}

void LinkLog::ClearSide(Side side) {
  const std::lock_guard<std::mutex> lock(mu_);
  if (std::erase_if(lines_, [side](const LinkLine& l) { return l.side == side; }) > 0)
    ++generation_;
}

void LinkLog::Clear() {
  const std::lock_guard<std::mutex> lock(mu_);
  lines_.clear();
  ++generation_;
}

LinkLog::Since LinkLog::LinesSince(unsigned generation, std::size_t from) const {
  const std::lock_guard<std::mutex> lock(mu_);
  if (generation != generation_) from = 0;
  Since since{generation_, {}};
  if (from < lines_.size())
    since.lines.assign(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end());
  return since;
}

std::vector<LinkLine> LinkLog::Lines() const {
  const std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::vector<std::string> LinkLog::SideLines(Side side) const {
  const std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const LinkLine& l : lines_) {
    if (l.side == side) out.push_back(l.text);
  }
  return out;
}

}  // namespace linkprobe
