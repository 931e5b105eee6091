// Feeds arbitrary bytes to the RFC 2217 parser and checks what must hold for
// any stream: no crash, events bounded by the input, the same events however
// the stream is split, and data framed by the encoder parsing back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rfc2217_protocol.h"

namespace {

namespace rfc = platform::rfc2217;

// Keeps the events as one flat byte record; data runs are merged so that the
// record does not depend on where the input was split.
class Record : public rfc::ParserEvents {
 public:
  void OnData(const std::uint8_t* data, std::size_t size) override {
    if (size == 0) std::abort();  // an empty run is a parser fault
    if (!inData_) log_.push_back('D');
    inData_ = true;
    log_.append(reinterpret_cast<const char*>(data), size);
    dataBytes_ += size;
  }
  void OnOption(std::uint8_t verb, std::uint8_t option) override {
    if (verb < rfc::telnet::kWill || verb > rfc::telnet::kDont) std::abort();
    inData_ = false;
    log_ += {'O', static_cast<char>(verb), static_cast<char>(option)};
  }
  void OnComPortCommand(std::uint8_t code, const std::uint8_t* value, std::size_t size) override {
    if (size > rfc::Parser::kMaxSubnegotiation) std::abort();
    inData_ = false;
    log_ += {'C', static_cast<char>(code)};
    log_ += std::to_string(size);
    log_.append(reinterpret_cast<const char*>(value), size);
  }
  void OnOtherCommand(std::uint8_t command) override {
    inData_ = false;
    log_ += {'X', static_cast<char>(command)};
  }
  const std::string& Log() const { return log_; }
  std::size_t DataBytes() const { return dataBytes_; }

 private:
  std::string log_;
  bool inData_ = false;
  std::size_t dataBytes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Whole.
  Record whole;
  rfc::Parser p1;
  p1.Feed(data, size, whole);
  if (whole.DataBytes() > size) std::abort();

  // Split in chunks whose lengths come from the input itself (1..8 bytes).
  Record split;
  rfc::Parser p2;
  for (std::size_t i = 0; i < size;) {
    const std::size_t n = std::min<std::size_t>(size - i, 1 + (data[i] & 7));
    p2.Feed(data + i, n, split);
    i += n;
  }
  if (split.Log() != whole.Log() || p2.Dropped() != p1.Dropped()) std::abort();

  // Reset forgets a partial sequence left at the end: the same stream then
  // gives the same events again.
  Record again;
  p1.Reset();
  p1.Feed(data, size, again);
  if (again.Log() != whole.Log()) std::abort();

  // Data framed by the encoder comes back as exactly that data.
  std::vector<std::uint8_t> framed;
  rfc::AppendData(framed, data, size);
  Record round;
  rfc::Parser p3;
  p3.Feed(framed.data(), framed.size(), round);
  const std::string expect =
      size ? "D" + std::string(reinterpret_cast<const char*>(data), size) : "";
  if (round.Log() != expect || p3.Dropped() != 0) std::abort();

  // A command with that data as its value: kept whole up to the bound.
  if (size > 0) {
    std::vector<std::uint8_t> cmd;
    rfc::AppendCommand(cmd, data[0], data + 1, size - 1);
    Record command;
    rfc::Parser p4;
    p4.Feed(cmd.data(), cmd.size(), command);
    if (size - 1 <= rfc::Parser::kMaxSubnegotiation) {
      std::string want = {'C', static_cast<char>(data[0])};
      want += std::to_string(size - 1);
      want.append(reinterpret_cast<const char*>(data + 1), size - 1);
      if (command.Log() != want) std::abort();
    } else if (!command.Log().empty() || p4.Dropped() != 1) {
      std::abort();
    }
  }
  return 0;
}
