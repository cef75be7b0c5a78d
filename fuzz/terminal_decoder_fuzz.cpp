// Feeds arbitrary bytes to the terminal decoder, with the escape wait running out wherever
// the input's low bit says, and checks what must always hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "report/terminal_decoder.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void checkResult(const report::TerminalDecoder& decoder,
                 const report::TerminalDecoder::Result& result, std::size_t& length) {
  using Status = report::TerminalDecoder::Status;
  if (result.status == Status::kNeedMore) {
    check(!decoder.idle());
    check(length <= report::TerminalDecoder::kMaxLength);
    return;
  }
  check(decoder.idle());
  check(result.status == Status::kIgnored || result.key.keyDown);
  length = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  report::TerminalDecoder decoder;
  std::size_t length = 0;  // bytes of the key press in progress
  // Of each pair of bytes the second is fed, and an odd first one lets the escape wait run
  // out before it, as the reader does only inside a key press.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    if ((data[i] & 1) != 0 && !decoder.idle()) {
      checkResult(decoder, decoder.expire(), length);
    }
    ++length;
    checkResult(decoder, decoder.feed(data[i + 1]), length);
  }
  // At the end of input the wait always runs out, and then nothing may be left pending.
  const auto result = decoder.expire();
  check(decoder.idle());
  check(result.status != report::TerminalDecoder::Status::kNeedMore || length == 0);
  return 0;
}
