// Drives the receive handler's recognition and the literal whole-buffer
// algorithm with the same bytes, split into the same receive events, with the
// same starts of waits in between; any difference in the flags, ReplyText or
// ReceiveBuffer is a fault.
//
// Input: byte 0 bit 0 chooses whether "RING\r\n" is recognised, bit 1 a short
// buffer bound (64 bytes, so that inputs reach it) instead of the usual one. Then a run of
// operations: a byte below 0xF0 is an event of (byte & 0x3F) bytes taken from
// what follows (fewer at the end of the input); 0xF0..0xFF starts a wait:
// bit 0 clears the flags, bit 1 the buffer, bit 2 also ReplyText.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "modem/exchange.h"
#include "tests/modem/reference_receiver.h"

namespace {

unsigned ReferenceFlags(const modem::reference::Receiver& r) {
  return (r.GotOk ? modem::kOk : 0u) | (r.GotError ? modem::kError : 0u) |
         (r.GotConnect ? modem::kConnect : 0u) | (r.GotNoCarrier ? modem::kNoCarrier : 0u) |
         (r.GotWelcome ? modem::kWelcome : 0u) | (r.GotRing ? modem::kRing : 0u);
}

void Check(const modem::ExchangeState& s, const modem::reference::Receiver& r) {
  if (s.Flags() != ReferenceFlags(r)) __builtin_trap();
  if (s.ReplyText != r.ReplyText) __builtin_trap();
  if (s.ReceiveBuffer() != std::string_view(r.ReceiveBuffer)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool ring = (data[0] & 1) != 0;
  const std::size_t keep = (data[0] & 2) != 0 ? 64 : modem::kReceiveKeep;
  modem::ExchangeState state(ring, keep);
  modem::reference::Receiver ref;
  ref.recognisesRing = ring;
  ref.keep = keep;
  if (state.RecognisesRing() != ring) __builtin_trap();

  for (std::size_t i = 1; i < size;) {
    const std::uint8_t op = data[i++];
    if (op >= 0xF0) {
      if (op & 1) {
        state.ClearFlags();
        ref.GotOk = ref.GotError = ref.GotConnect = ref.GotNoCarrier = ref.GotWelcome =
            ref.GotRing = false;
      }
      if (op & 2) {
        const bool alsoReplyText = (op & 4) != 0;
        state.ClearBuffer(alsoReplyText);
        ref.ReceiveBuffer.clear();
        if (alsoReplyText) ref.ReplyText.clear();
      }
    } else {
      std::size_t n = op & 0x3F;
      if (n > size - i) n = size - i;
      const std::string bytes(reinterpret_cast<const char*>(data + i), n);
      i += n;
      state.Receive(bytes);
      ref.Receive(bytes);
    }
    Check(state, ref);
    if (state.TimedOut) __builtin_trap();  // only a wait's timer sets it
  }
  return 0;
}
