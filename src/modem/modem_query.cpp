#include "modem/modem_query.h"

#include "modem/call_control.h"
#include "modem/session.h"
#include "platform/printable.h"

namespace modem {

namespace {

constexpr unsigned kQueryWaitMs = 3000;

// The lines of `text` (CR, LF or both between them), blank ones left out.
std::vector<std::string> ReplyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The reply without the modem's echo of `command` and the blank lines.
std::string Reply(const std::string& command, const std::string& text) {
  std::vector<std::string> lines = ReplyLines(text);
  if (!lines.empty() && lines.front() == command) lines.erase(lines.begin());
  std::string reply;
  for (const std::string& line : lines) reply += (reply.empty() ? "" : "\n") + line;
  return reply;
}

}  // namespace

const std::vector<std::string>& QueryCommands() {
  static const std::vector<std::string> commands = {"ATI0", "ATI1",   "ATI2",   "ATI3",
                                                    "ATI4", "ATI5",   "ATI6",   "ATI7",
                                                    "AT&V", "AT+GMI", "AT+GMM", "AT+GMR"};
  return commands;
}

const char* QueryHowName(QueryAnswer::How how) {
  switch (how) {
    case QueryAnswer::How::Answered:
      return "answered";
    case QueryAnswer::How::Refused:
      return "refused";
    case QueryAnswer::How::NoReply:
      break;
  }
  return "no reply";
}

Outcome QueryModem(Session& s) {
  s.ClearLog();
  if (!EnsureDetected(s)) return Outcome::Failed(kNoModemHeadline);
  s.Step("Query Modem");
  s.Log("Querying the modem's identity and settings");
  s.OpenPort();
  std::vector<QueryAnswer> answers;
  int answered = 0, refused = 0;
  for (const std::string& command : QueryCommands()) {
    const WaitResult r = s.SendCommand(command, kQueryWaitMs);
    if (r.how == WaitEnd::Exit) break;  // a stop: what did not come is no answer
    QueryAnswer answer;
    answer.command = command;
    if (r.ok) {
      answer.how = QueryAnswer::How::Answered;
      answer.reply = Reply(command, r.replyText);
      ++answered;
      const std::vector<std::string> lines = ReplyLines(answer.reply);
      if (lines.size() == 1) {
        s.Log(command + ": " + platform::Printable(lines.front()));
      } else {
        s.Log(command + ":" + (lines.empty() ? " (nothing but OK)" : ""));
        for (const std::string& line : lines) s.Log("  " + platform::Printable(line));
      }
    } else if (r.Got(kError)) {
      answer.how = QueryAnswer::How::Refused;
      ++refused;
      s.Log(command + ": refused (ERROR)");
    } else {
      s.Log(command + ": no reply within " + std::to_string(kQueryWaitMs / 1000) + " s");
    }
    if (command == "ATI3" && answer.how == QueryAnswer::How::Answered) s.KeepIdentity(answer.reply);
    answers.push_back(std::move(answer));
  }
  s.ClosePort();
  s.KeepQuery(answers);
  const int asked = static_cast<int>(answers.size());
  const std::string tally = std::to_string(answered) + " of " + std::to_string(asked) +
                            " queries answered, " + std::to_string(refused) + " refused";
  s.Log("Query Modem: " + tally);
  s.FinishReport();
  if (answered == 0) return Outcome::Failed("The modem answered none of the queries");
  return Outcome::Passed("Modem queried: " + tally);
}

}  // namespace modem
