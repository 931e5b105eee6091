#include "modem/data_link_test.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modem/call_control.h"
#include "modem/data_frames.h"
#include "modem/log_level.h"
#include "platform/clock.h"
#include "protocol/data_test.h"

namespace modem {

namespace {

std::string Seconds(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

std::string Count(std::uint64_t n) { return std::to_string(n); }

std::uint64_t Lost(const DataLinkFindings& f) { return f.frames.lost + f.capacityLost; }

// The bytes a second the link carried, the lower of both ways.
double Capacity(const DataLinkFindings& f) {
  return std::min(f.upBytesPerSecond, f.downBytesPerSecond);
}

// Takes the data sink off the session however the test ends.
struct SinkInstalled {
  Session& s;
  ~SinkInstalled() { s.SetDataSink({}); }
};

}  // namespace

const DataLinkOptions& DefaultDataLinkOptions() {
  static const DataLinkOptions options;
  return options;
}

Outcome DataLinkVerdict(const DataLinkFindings& f, const DataLinkOptions& o) {
  if (!f.farEndTookTest) return Outcome::Failed("The far end does not take the data test");
  if (f.callEnd == DataCallEnd::kDropped)
    return Outcome::Failed("The call dropped after " + Count(f.callSeconds) + " s");
  if (f.frames.unexpected > 0) {
    return Outcome::Failed(Count(f.frames.unexpected) +
                           " frames came back with a sequence number that was never sent");
  }
  if (f.frames.duplicated > 0)
    return Outcome::Failed(Count(f.frames.duplicated) + " frames came back twice");
  if (f.bytesEchoed > f.bytesSent) {
    return Outcome::Failed("The far end sent " + Count(f.bytesEchoed - f.bytesSent) +
                           " bytes more than it was sent");
  }
  const std::uint64_t damaged = f.frames.damaged + f.capacityDamaged;
  if (damaged > 0) {
    return Outcome::Failed(Count(damaged) + " of " + Count(f.frames.sent + f.capacityFrames) +
                           " frames damaged: switch error correction on");
  }
  if (Lost(f) > 0) {
    const bool lostOut = f.farReceived && *f.farReceived < f.bytesSent;
    if (lostOut && !f.ctsHeldBack) {
      return Outcome::Failed(
          "Data lost while the port was faster than the line: switch hardware flow control on or "
          "lower the port speed");
    }
    std::string where;
    if (f.farReceived) where = lostOut ? " on the way out" : " on the way back";
    return Outcome::Failed(Count(Lost(f)) + " of " + Count(f.frames.sent + f.capacityFrames) +
                           " frames lost" + where);
  }
  if (f.frames.intact == 0) return Outcome::Failed("No frame came back");
  if (f.rtt.medianMs > o.rttLimitMs) {
    return Outcome::Failed("Round trip of " + Seconds(f.rtt.medianMs) +
                           ": corrections would arrive too late");
  }
  if (f.longestGapMs > o.gapLimitMs)
    return Outcome::Failed("Longest gap " + Seconds(f.longestGapMs) + ": too long for corrections");
  const double capacity = Capacity(f);
  if (f.capacityRan && capacity < static_cast<double>(f.frameBytes)) {
    return Outcome::Failed("The link carries " + Count(static_cast<std::uint64_t>(capacity)) +
                           " bytes a second, less than the corrections' " + Count(f.frameBytes));
  }
  std::string headline = "Carries 1 Hz corrections";
  if (f.capacityRan && capacity > 0) {
    const auto headroom =
        static_cast<int>(std::lround(100.0 * (1.0 - static_cast<double>(f.frameBytes) / capacity)));
    headline += " of up to " + Count(static_cast<std::uint64_t>(capacity)) + " bytes (" +
                std::to_string(headroom) + " % headroom)";
  }
  return Outcome::Passed(headline + "; longest gap " + Seconds(f.longestGapMs));
}

std::vector<std::string> DataLinkLines(const DataLinkFindings& f) {
  std::vector<std::string> lines;
  if (!f.farEndTookTest) {
    lines.push_back("Data test: the far end does not take the data test");
    return lines;
  }
  const FrameCounts& c = f.frames;
  lines.push_back("Data test: " + Count(c.sent) + " frames sent, " + Count(c.intact) + " intact, " +
                  Count(c.damaged) + " damaged, " + Count(c.lost) + " lost, " +
                  Count(c.outOfOrder) + " out of order");
  if (c.duplicated > 0 || c.unexpected > 0) {
    lines.push_back("Data test: " + Count(c.duplicated) + " frames came back twice, " +
                    Count(c.unexpected) + " with a sequence number never sent");
  }
  if (f.rtt.count > 0) {
    lines.push_back("Data test: round trip min " + Count(f.rtt.minMs) + " ms, median " +
                    Count(f.rtt.medianMs) + " ms, 95 % " + Count(f.rtt.p95Ms) + " ms, max " +
                    Count(f.rtt.maxMs) + " ms");
  }
  lines.push_back("Data test: longest gap between intact frames " + Seconds(f.longestGapMs));
  if (f.capacityRan) {
    lines.push_back("Data test: capacity " + Count(static_cast<std::uint64_t>(f.upBytesPerSecond)) +
                    " bytes/s out, " + Count(static_cast<std::uint64_t>(f.downBytesPerSecond)) +
                    " bytes/s back, window " + Count(f.windowBytes) + " bytes, " +
                    Count(f.capacityFrames) + " frames, " + Count(f.capacityDamaged) +
                    " frames damaged, " + Count(f.capacityLost) + " lost");
  }
  lines.push_back(f.ctsHeldBack ? "Data test: CTS held data back"
                                : "Data test: CTS never held data back");
  lines.push_back("Data test: " + Count(static_cast<std::uint64_t>(f.retrains)) +
                  " pauses of the echo (retrains), " +
                  Count(static_cast<std::uint64_t>(f.cdDrops)) + " carrier drops");
  std::string counts =
      "Data test: " + Count(f.bytesSent) + " bytes sent, " + Count(f.bytesEchoed) + " came back";
  if (f.farReceived && f.farEchoed) {
    counts +=
        "; the far end received " + Count(*f.farReceived) + " and echoed " + Count(*f.farEchoed);
  } else {
    counts += "; the far end gave no counts";
  }
  lines.push_back(counts);
  lines.push_back(f.callEnd == DataCallEnd::kDropped
                      ? "Data test: the call dropped after " + Count(f.callSeconds) + " s"
                      : "Data test: the call ended with our hang up");
  return lines;
}

std::uint32_t DataLinkTest::Now() const {
  return static_cast<std::uint32_t>(platform::clock::NowMs() - startMs_);
}

bool DataLinkTest::Poll() {
  if (!s_.PollData(o_.pollMs)) return false;
  const std::uint64_t now = platform::clock::NowMs();
  if (!rx_.empty()) {
    lastRxMs_ = now;
    inPause_ = false;
  }
  const bool outstanding = f_.bytesSent > f_.bytesEchoed;
  if (outstanding && !inPause_ && now - lastRxMs_ > o_.pauseMs + f_.rtt.medianMs) {
    inPause_ = true;
    ++f_.retrains;
  }
  if (outstanding && !s_.ReadCTS()) f_.ctsHeldBack = true;
  if ((s_.ResponseFlags() & kNoCarrier) != 0 || (cdAtStart_ && !s_.ReadCD())) {
    if (!CallDropped()) ++f_.cdDrops;
    f_.callEnd = DataCallEnd::kDropped;
  }
  return true;
}

bool DataLinkTest::Request() {
  s_.Step("Data test request");
  s_.Write(std::string(protocol::kDataTestRequest));
  std::string seen;
  const std::uint64_t until = platform::clock::NowMs() + o_.readyTimeoutMs;
  while (platform::clock::NowMs() < until) {
    if (!Poll()) return false;
    seen += rx_;
    rx_.clear();
    const std::size_t at = seen.find(protocol::kDataTestReady);
    if (at != std::string::npos) {
      f_.farEndTookTest = true;
      // What follows READY is already the echo (there is none yet).
      return true;
    }
    // A far end that floods holds no READY further back than its length.
    if (seen.size() > 256) seen.erase(0, seen.size() - 64);
    if (CallDropped()) return true;
  }
  return true;
}

bool DataLinkTest::Stream() {
  const std::vector<SizeProfile>& profiles = SizeProfiles();
  const SizeProfile& profile = profiles[std::min(s_.DataProfile, profiles.size() - 1)];
  f_.profile = profile.name;
  f_.frameBytes = profile.frameBytes;
  const auto frames =
      static_cast<std::uint32_t>(std::max(1.0, std::round(std::max(0.0, s_.DataMinutes) * 60.0)));
  f_.streamMs = frames * 1000;
  s_.Step("Correction stream");
  s_.Log("Data test: " + Count(frames) + " frames of " + Count(profile.frameBytes) +
         " bytes, one a second (" + profile.name + ")");
  FrameTally& tally = stream_;
  const std::uint32_t begin = Now();
  std::uint32_t next = 0;
  std::uint32_t lastSend = begin;
  std::uint64_t lastStatusSecond = 0;
  auto event = [&](DataFrameEvent::Kind kind, std::uint32_t seq) {
    const FrameCounts c = tally.Counts();
    const std::uint32_t now = Now();
    const std::uint32_t end = begin + f_.streamMs;
    // The frame still on its way is not lost yet.
    const std::uint64_t missing = c.sent - c.intact;
    const std::uint64_t onItsWay = now - lastSend < f_.rtt.maxMs + 500 ? 1 : 0;
    s_.ReportDataFrame({kind, seq, platform::clock::NowMs(), c.intact,
                        missing - std::min(missing, onItsWay), tally.LastRttMs(),
                        tally.CurrentGapMs(now), now < end ? end - now : 0});
  };
  for (;;) {
    const std::uint32_t now = Now();
    if (next < frames && now >= begin + next * 1000) {
      const std::string frame = BuildFrame(next, now, profile.frameBytes);
      s_.Write(frame);
      f_.bytesSent += frame.size();
      tally.Sent(now);
      lastSend = now;
      event(DataFrameEvent::Kind::kSent, next);
      ++next;
    }
    if (!Poll()) return false;
    f_.bytesEchoed += rx_.size();
    const std::uint32_t at = Now();
    const std::vector<ScannedFrame> found = scan_.Feed(rx_);
    for (const ScannedFrame& frame : found) {
      tally.Found(frame, at);
      if (frame.kind == ScannedFrame::Kind::kIntact)
        event(DataFrameEvent::Kind::kIntact, frame.seq);
      else if (frame.kind == ScannedFrame::Kind::kDamaged)
        event(DataFrameEvent::Kind::kDamaged, 0);
    }
    rx_.clear();
    // The summary sorts every round trip so far: only when one came.
    if (!found.empty()) f_.rtt = tally.Rtt();
    if (at / 1000 != lastStatusSecond) {  // the status's clock moves once a second at least
      lastStatusSecond = at / 1000;
      event(DataFrameEvent::Kind::kSent, next > 0 ? next - 1 : 0);
    }
    if (CallDropped()) break;
    if (next < frames) continue;
    if (tally.Counts().intact == frames) break;
    if (at - lastSend > o_.drainMs + f_.rtt.maxMs) break;
  }
  TakeStreamFigures();
  return true;
}

void DataLinkTest::TakeStreamFigures() {
  f_.frames = stream_.Counts();
  f_.frameFates = stream_.Fates();
  f_.rtt = stream_.Rtt();
  f_.longestGapMs = stream_.LongestGapMs();
}

bool DataLinkTest::Capacity() {
  s_.Step("Capacity");
  f_.windowBytes =
      std::clamp<std::size_t>(static_cast<std::size_t>(f_.rtt.medianMs) * o_.windowBytesPerRttMs,
                              o_.minWindowBytes, o_.maxWindowBytes);
  // Numbered on from the stream's: a stream frame echoed this late is the
  // stream's, with its long round trip, and its bytes are not the capacity's.
  FrameTally tally(stream_.NextSeq());
  std::uint64_t written = 0, echoed = 0, forgiven = 0, received = 0;
  std::uint64_t writtenAtFirstEcho = 0, echoedAtFirstEcho = 0;
  std::optional<std::uint32_t> firstEcho;
  const std::uint32_t begin = Now();
  const std::uint32_t end = begin + o_.capacityMs;
  // The echo's silence counts from this phase's first write at the
  // earliest: a stream that ended waiting for a lost frame is no stall here.
  const std::uint64_t phaseStartMs = platform::clock::NowMs();
  const unsigned stallMs = std::max(2000u, 3 * f_.rtt.medianMs);
  std::uint64_t writtenAtEnd = 0, echoedAtEnd = 0;
  bool sending = true;
  for (;;) {
    const std::uint32_t now = Now();
    if (sending && now >= end) {
      sending = false;
      writtenAtEnd = written, echoedAtEnd = echoed;
    }
    while (sending && written - echoed - forgiven + o_.capacityFrameBytes <= f_.windowBytes) {
      const std::string frame = BuildFrame(tally.NextSeq(), now, o_.capacityFrameBytes);
      s_.Write(frame);
      written += frame.size();
      tally.Sent(now);
    }
    if (!Poll()) return false;
    const std::uint32_t at = Now();
    std::uint64_t own = rx_.size();
    received += rx_.size();
    for (const ScannedFrame& found : scan_.Feed(rx_)) {
      if (tally.Earlier(found)) {
        stream_.Found(found, at);
        own -= std::min<std::uint64_t>(own, found.bytes);
        continue;
      }
      // The rate is timed from the first of our frames that came back: what
      // came with it and before it is not counted.
      if (!firstEcho && found.kind != ScannedFrame::Kind::kForeign) firstEcho = at;
      tally.Found(found, at);
    }
    echoed += own;
    if (firstEcho && *firstEcho == at && echoedAtFirstEcho == 0)
      writtenAtFirstEcho = written, echoedAtFirstEcho = echoed;
    rx_.clear();
    // What stays out that long is not coming back: it leaves the window.
    if (echoed + forgiven < written &&
        platform::clock::NowMs() - std::max(lastRxMs_, phaseStartMs) > stallMs)
      forgiven = written - echoed;
    if (forgiven > written - std::min(written, echoed))
      forgiven = written - std::min(written, echoed);
    if (CallDropped()) break;
    if (sending) continue;
    if (echoed + forgiven >= written) break;
    if (at - end > o_.drainMs) break;
  }
  if (sending) writtenAtEnd = written, echoedAtEnd = echoed;
  f_.bytesSent += written;
  f_.bytesEchoed += received;
  const FrameCounts c = tally.Counts();
  f_.capacityFrames = c.sent;
  f_.capacityDamaged = c.damaged;
  f_.capacityLost = c.lost;
  TakeStreamFigures();
  f_.frames.unexpected += c.unexpected;
  f_.frames.duplicated += c.duplicated;
  if (firstEcho && end > *firstEcho && !CallDropped()) {
    const double seconds = static_cast<double>(end - *firstEcho) / 1000.0;
    f_.upBytesPerSecond = static_cast<double>(writtenAtEnd - writtenAtFirstEcho) / seconds;
    f_.downBytesPerSecond = static_cast<double>(echoedAtEnd - echoedAtFirstEcho) / seconds;
    f_.capacityRan = true;
  }
  return true;
}

bool DataLinkTest::End() {
  s_.Step("End of data test");
  s_.Write(std::string(protocol::kDataTestEnd));
  std::string tail;
  // The echo of what is still on its way comes first: the time-out runs
  // from the last byte that came, up to a bound.
  const std::uint64_t bound = platform::clock::NowMs() + o_.doneBoundMs;
  std::uint64_t until = platform::clock::NowMs() + o_.doneTimeoutMs;
  while (platform::clock::NowMs() < std::min(until, bound) && !CallDropped()) {
    if (!Poll()) return false;
    if (!rx_.empty()) until = platform::clock::NowMs() + o_.doneTimeoutMs;
    tail += rx_;
    rx_.clear();
    const std::size_t at = tail.rfind(protocol::kDataTestDone);
    if (at != std::string::npos) {
      const std::size_t eol = tail.find("\r\n", at);
      if (eol != std::string::npos) {
        if (const auto counts = protocol::ParseDataTestDone(tail.substr(at, eol + 2 - at))) {
          f_.farReceived = counts->received;
          f_.farEchoed = counts->echoed;
        }
        return true;
      }
    }
    if (tail.size() > 512) tail.erase(0, tail.size() - 128);
  }
  return true;
}

Outcome DataLinkTest::Run() {
  // A data test may run an hour: a stop keeps its log as its report.
  s_.KeepReportWhenCutShort();
  s_.ClearLog();
  if (!EnsureDetected(s_)) return Outcome::Failed(kNoModemHeadline);
  s_.OpenPort();
  s_.Pause(100);
  s_.Step("Dial");
  const WaitResult dial = DialServer(s_);
  if (!dial) return Outcome::Failed("Did not connect");
  startMs_ = platform::clock::NowMs();
  lastRxMs_ = startMs_;
  const std::uint64_t connectMs = startMs_ > 1500 ? startMs_ - 1500 : 0;  // before the pause
  if (!dial.Got(kWelcome)) {
    s_.Step("Hang up");
    HangUp(s_);
    return Outcome::Failed("Connected but got no Welcome");
  }
  cdAtStart_ = s_.ReadCD();
  {
    SinkInstalled sink{s_};
    s_.SetDataSink([this](std::string_view bytes) { rx_.append(bytes); });
    if (!Request()) return {};
    if (f_.farEndTookTest && !CallDropped()) {
      s_.Log("Data test: the far end is ready");
      if (!Stream()) return {};
      if (!CallDropped() && !Capacity()) return {};
      if (!CallDropped() && !End()) return {};
    }
  }
  if (CallDropped()) {
    f_.callSeconds = (platform::clock::NowMs() - connectMs) / 1000;
  } else {
    s_.Step("Hang up");
    HangUp(s_);
  }
  for (const std::string& line : DataLinkLines(f_)) s_.Log(line);
  s_.ReportDataFindings(f_);
  s_.FinishReport();
  return DataLinkVerdict(f_, o_);
}

}  // namespace modem
