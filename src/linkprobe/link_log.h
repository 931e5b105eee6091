// The combined log of a link run: the rover's log lines and the base's, in
// the one time order they were added in, each with the side it came from.
//
// How this works: each side's observer adds its session's lines as they are
// logged, the rover's on the main thread and the base's on the base thread.
// A line is stamped and appended under one lock, so the order of the list is
// the order of the clock and the report never needs sorting. A side whose
// session clears its log (a test's start) loses its earlier lines here too,
// so each side's lines stay exactly that session's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "modem/session_observer.h"

namespace linkprobe {

enum class Side { Rover, Base };

/// The mark before a side's lines in the window and the report: "R " or "B ".
const char* SideMark(Side side);

struct LinkLine {
  std::uint64_t ms;  // platform clock
  Side side;
  std::string text;
};

class LinkLog {
 public:
  /// `nowMs` stamps the lines.
  explicit LinkLog(std::uint64_t (*nowMs)()) : nowMs_(nowMs) {}

  /// Appends `text` of `side`, stamped now. Any thread.
  void Add(Side side, std::string text);
  /// Drops the lines of `side` (its session cleared its log). Any thread.
  void ClearSide(Side side);
  /// Drops every line. Any thread.
  void Clear();

  /// The lines from `from` on, and the generation they belong to. The
  /// generation changes whenever lines were dropped: a reader that showed
  /// lines of an older one starts again from 0.
  struct Since {
    unsigned generation;
    std::vector<LinkLine> lines;
  };
  Since LinesSince(unsigned generation, std::size_t from) const;
  std::vector<LinkLine> Lines() const;
  /// The lines of `side`, without marks.
  std::vector<std::string> SideLines(Side side) const;

  /// An observer that adds one session's log lines as `side`.
  class Feed : public modem::SessionObserver {
   public:
    Feed(LinkLog& log, Side side) : log_(log), side_(side) {}
    void LogLineAdded(const std::string& line) override { log_.Add(side_, line); }
    void LogCleared() override { log_.ClearSide(side_); }

   private:
    LinkLog& log_;
    Side side_;
  };

 private:
  std::uint64_t (*nowMs_)();
  mutable std::mutex mu_;
  std::vector<LinkLine> lines_;
  unsigned generation_ = 0;
};

/// "R Dial test passed": a line as the window and the report show it.
std::string Marked(const LinkLine& line);

}  // namespace linkprobe
