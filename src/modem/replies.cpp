#include "modem/replies.h"

#include <algorithm>

#include "modem/strings.h"

namespace modem {

std::string CutEcho(std::string_view reply, std::string_view command) {
  std::string text(reply);
  const std::size_t echo = text.find(std::string(command) + '\r');
  if (echo != std::string::npos) text.erase(echo, command.size() + 2);
  if (!text.empty() && text.front() == '\n') text.erase(0, 1);
  return text;
}

std::uint8_t RegisterValue(std::string_view reply) { return TextToByte(StripControlChars(reply)); }

bool StartsNumeric(std::string_view reply) { return !reply.empty() && reply.front() == '0'; }

bool IsNumericOk(std::string_view reply) {
  return reply.size() >= 2 && reply[0] == '0' && reply[1] == '\r';
}

namespace {
struct ProgressCode {
  std::string_view verbal;
  std::string_view numeric;  // without its CR
  CallProgress code;
};
constexpr ProgressCode kProgressCodes[] = {
    {"BUSY", "7", CallProgress::Busy},
    {"NO ANSWER", "8", CallProgress::NoAnswer},
    {"NO DIALTONE", "6", CallProgress::NoDialtone},
    {"NO DIAL TONE", "", CallProgress::NoDialtone},
};

// Where `word` first stands as a line of its own in `text` (npos if nowhere).
std::size_t LineAt(std::string_view text, std::string_view word, bool crOnly) {
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const bool starts = at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n';
    const std::size_t end = at + word.size();
    const bool ends = end < text.size() && (text[end] == '\r' || (!crOnly && text[end] == '\n'));
    if (starts && ends) return at;
  }
  return std::string_view::npos;
}
}  // namespace

CallProgress FindCallProgress(std::string_view received, bool numeric) {
  std::size_t first = std::string_view::npos;
  CallProgress found = CallProgress::None;
  for (const ProgressCode& c : kProgressCodes) {
    std::size_t at = LineAt(received, c.verbal, false);
    if (numeric && !c.numeric.empty()) at = std::min(at, LineAt(received, c.numeric, true));
    if (at < first) {
      first = at;
      found = c.code;
    }
  }
  return found;
}

const char* CallProgressWord(CallProgress code) {
  switch (code) {
    case CallProgress::Busy:
      return "BUSY";
    case CallProgress::NoAnswer:
      return "NO ANSWER";
    case CallProgress::NoDialtone:
      return "NO DIALTONE";
    case CallProgress::None:
      break;
  }
  return "";
}

std::string CallProgressHeadline(CallProgress code, unsigned afterMs) {
  const char* what = "";
  const char* advice = "";
  switch (code) {
    case CallProgress::Busy:
      what = "Line busy";
      advice = "the number is in use; try again later, or check the number";
      break;
    case CallProgress::NoAnswer:
      what = "No answer";
      advice = "the far end rang but did not pick up; check that it is set to answer";
      break;
    case CallProgress::NoDialtone:
      what = "No dial tone";
      advice = "check the phone line to the modem";
      break;
    case CallProgress::None:
      return {};
  }
  return std::string(what) + " (the modem said " + CallProgressWord(code) + " after " +
         std::to_string((afterMs + 500) / 1000) + " s): " + advice;
}

}  // namespace modem
