#include "modem/replies.h"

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

}  // namespace modem
