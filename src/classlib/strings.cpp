// A list of lines. Main thread only.
#include "classlib/strings.h"

#include <string>
#include <utility>

#include "classlib/controls.h"
#include "classlib/object.h"

namespace classlib {

int TStrings::Add(const std::string& text) { return Append(text, false); }

int TStrings::AddTyped(const std::string& text) { return Append(text, true); }

int TStrings::Append(const std::string& text, bool typed) {
  const int first = Count();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines_.push_back(text.substr(start));
      break;
    }
    lines_.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  typed_.resize(lines_.size(), typed);
  Changed(first);
  return first;
}

void TStrings::Clear() {
  lines_.clear();
  typed_.clear();
  Changed(-1);
}

const std::string& TStrings::operator[](int index) const {
  if (index < 0 || index >= Count()) throw ERangeError();
  return lines_[static_cast<std::size_t>(index)];
}

std::string TStrings::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool TStrings::Typed(int index) const {
  return index >= 0 && index < Count() && typed_[static_cast<std::size_t>(index)];
}

void TStrings::Changed(int index) {
  if (owner_ != nullptr) owner_->LinesChanged(index);
  if (OnChange) OnChange(index);
}

void TStrings::EditedInBox(std::vector<std::string> lines, std::vector<bool> typed) {
  lines_ = std::move(lines);
  typed_ = std::move(typed);
  typed_.resize(lines_.size(), false);
  if (owner_ != nullptr) owner_->selectedAll_ = false;
  if (OnEdited) OnEdited();
}

}  // namespace classlib
