// Feeds arbitrary bytes to the terminal decoder, with the escape wait running out wherever
// the input's low bit says, and checks what must always hold. Then builds a report from the
// same input (a CSI or SS3 sequence of any parameters, intermediates and final, a string
// ended by BEL or ST, or a normal mouse report) and checks that it ends exactly once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report/keys/terminal_decoder.h"

namespace {

using report::keys::TerminalDecoder;
using Status = TerminalDecoder::Status;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void checkResult(const TerminalDecoder& decoder, const TerminalDecoder::Result& result,
                 std::size_t& length) {
  if (result.status == Status::kNeedMore) {
    check(!decoder.idle());
    return;
  }
  check(decoder.idle());
  // A key never takes more bytes than the longest key press; anything longer was no key.
  check(result.status == Status::kIgnored ||
        (result.key.keyDown && length <= TerminalDecoder::kMaxLength));
  length = 0;
}

// The input's bytes, one at a time, as the bytes of some class.
class Source {
 public:
  Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return next_ == size_; }
  std::uint8_t take() { return empty() ? 0 : data_[next_++]; }
  char in(unsigned char first, unsigned char last) {
    return static_cast<char>(first + take() % (last - first + 1));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

constexpr char kStringIntroducers[] = {']', 'P', '_', '^', 'X'};

// rxvt's CSI number $ is a key by itself, whatever a final after it would have made.
bool startsWithRxvtDollar(const std::string& report) {
  if (report.rfind("\x1b[", 0) != 0) {
    return false;
  }
  std::size_t i = 2;
  while (i < report.size() && report[i] >= '0' && report[i] <= '9') {
    ++i;
  }
  return i > 2 && i < report.size() && report[i] == '$';
}

std::string buildReport(Source& source) {
  std::string report = "\x1b";
  switch (source.take() % 3) {
    case 0: {
      report += (source.take() & 1) != 0 ? "O" : "[";
      for (int count = source.take() % 40; count > 0; --count) {
        report += source.in(0x30, 0x3F);
      }
      for (int count = source.take() % 4; count > 0; --count) {
        report += source.in(0x20, 0x2F);
      }
      report += source.in(0x40, 0x7E);
      break;
    }
    case 1: {
      report += kStringIntroducers[source.take() % std::size(kStringIntroducers)];
      for (int count = source.take(); count > 0 && !source.empty(); --count) {
        const char byte = static_cast<char>(source.take());
        report += byte == '\x07' || byte == '\x1b' ? 'a' : byte;
      }
      report += (source.take() & 1) != 0 ? "\x07" : "\x1b\\";
      break;
    }
    default:
      report += "[M";
      for (int count = 0; count < 3; ++count) {
        report += static_cast<char>(source.take());
      }
  }
  return report;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TerminalDecoder decoder;
  std::size_t length = 0;  // bytes of the key press in progress, after its ESC prefixes
  // Of each pair of bytes the second is fed, and an odd first one lets the escape wait run
  // out before it, as the reader does only inside a key press.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    if ((data[i] & 1) != 0 && !decoder.idle()) {
      checkResult(decoder, decoder.expire(), length);
    }
    // A string or a focus report ends with no result when the next key press starts, at
    // an ESC or right after it: count that press's bytes from its ESC.
    length = data[i + 1] == 0x1B ? 1 : length + 1;
    checkResult(decoder, decoder.feed(data[i + 1]), length);
  }
  // At the end of input the wait always runs out, and then nothing may be left pending.
  const auto result = decoder.expire();
  check(decoder.idle());
  check(result.status != Status::kNeedMore || length == 0);
  // Whatever came before, a key after the wait is read as itself.
  for (const char byte : std::string("\x1b[")) {
    check(decoder.feed(static_cast<unsigned char>(byte)).status == Status::kNeedMore);
  }
  const auto up = decoder.feed('A');
  check(up.status == Status::kKey && up.key.virtualKeyCode == 0x26);

  Source source(data, size);
  const std::string report = buildReport(source);
  int endings = 0;
  bool key = false;
  for (const char byte : report) {
    const auto fed = decoder.feed(static_cast<unsigned char>(byte));
    endings += fed.status != Status::kNeedMore;
    key = key || fed.status == Status::kKey;
  }
  if (!decoder.idle()) {
    const auto expired = decoder.expire();
    endings += expired.status != Status::kNeedMore;
    key = key || expired.status == Status::kKey;
  }
  check(decoder.idle());
  // Read whole: none of it is typed after it ends. Strings and mouse reports are no keys.
  check(endings == 1 || startsWithRxvtDollar(report));
  check(!key || report[1] == '[' || report[1] == 'O');
  return 0;
}
