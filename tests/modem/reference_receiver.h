// The receive handler's algorithm written out literally: every event
// searches the whole buffer and erases from its front. Slow on long text,
// but plainly right; the real handler must agree with it byte for byte.
#pragma once

#include <cstddef>
#include <string>

namespace modem::reference {

struct Receiver {
  bool recognisesRing = false;
  std::size_t keep = 4096;  // ReceiveBuffer keeps its last `keep` bytes after each event
  bool GotOk = false, GotError = false, GotConnect = false, GotNoCarrier = false,
       GotWelcome = false, GotRing = false;
  std::string ReplyText, ReceiveBuffer;

  void Receive(const std::string& bytes) {
    ReceiveBuffer += bytes;
    auto mark = [&](bool& flag, const char* text) {
      if (!flag && ReceiveBuffer.find(text) != std::string::npos) flag = true;
    };
    mark(GotOk, "OK\r\n");
    mark(GotError, "ERROR\r\n");
    if (recognisesRing) mark(GotRing, "RING\r\n");
    mark(GotConnect, "CONNECT");
    mark(GotNoCarrier, "NO CARRIER\r\n");
    mark(GotWelcome, "Welcome");
    if (GotOk || GotError || GotConnect || GotNoCarrier || GotWelcome || GotRing) Take();
    if (ReceiveBuffer.size() > keep) ReceiveBuffer.erase(0, ReceiveBuffer.size() - keep);
  }

  void Take() {
    std::size_t p = ReceiveBuffer.find("OK\r\n");
    if (GotOk && p != std::string::npos) {
      if (p > 0) ReplyText = ReceiveBuffer.substr(0, p);
      ReceiveBuffer.erase(0, p + 4);
    }
    auto take = [&](bool flag, const std::string& text) {
      const std::size_t at = ReceiveBuffer.find(text);
      if (flag && at != std::string::npos) ReceiveBuffer.erase(0, at + text.size());
    };
    take(GotError, "ERROR\r\n");
    if (recognisesRing) take(GotRing, "RING\r\n");
    take(GotConnect, "CONNECT");
    take(GotNoCarrier, "NO CARRIER\r\n");
    take(GotWelcome, "Welcome");
  }
};

}  // namespace modem::reference
