// Feeds arbitrary bytes to the terminal decoder, in UTF-8 or single-byte as the first byte
// says, with the escape wait running out wherever the input's low bit says, and checks what
// must always hold. Then builds a report from the same input (a CSI or SS3 sequence of any
// parameters, intermediates and final, a string ended by BEL or ST, a normal mouse report or
// one in UTF-8, or a bracketed paste) and checks that it ends exactly once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/keys/key_event.h"
#include "report/keys/terminal_decoder.h"

namespace {

using report::keys::TerminalDecoder;
using Status = TerminalDecoder::Status;
namespace vk = report::keys::vk;
namespace key_state = report::keys::key_state;

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The key press in progress: its bytes after its ESC prefixes, and every byte since the
// last result.
struct Press {
  std::size_t length = 0;
  std::string bytes;
};

void checkResult(const TerminalDecoder& decoder, const TerminalDecoder::Result& result,
                 Press& press) {
  if (result.status == Status::kNeedMore) {
    check(!decoder.idle() && !result.again);
    return;
  }
  check(decoder.idle());
  // A key never takes more bytes than the longest key press; anything longer was no key, or
  // a paste, which is one key press however long.
  check(result.status == Status::kIgnored ||
        (result.key.keyDown && (press.length <= TerminalDecoder::kMaxLength ||
                                press.bytes.find(kPasteStart) != std::string::npos)));
  press = {};
}

// A string or a focus report ends with no result when the next key press starts, at an ESC
// or right after it: count that press's bytes from its ESC.
TerminalDecoder::Result feedOne(TerminalDecoder& decoder, unsigned char byte, Press& press) {
  press.length = byte == 0x1B ? 1 : press.length + 1;
  press.bytes += static_cast<char>(byte);
  return decoder.feed(byte);
}

// A byte handed back begins the next key press, which it can never hand back again.
void feedChecked(TerminalDecoder& decoder, unsigned char byte, Press& press) {
  const TerminalDecoder::Result result = feedOne(decoder, byte, press);
  checkResult(decoder, result, press);
  if (result.again) {
    const TerminalDecoder::Result again = feedOne(decoder, byte, press);
    check(!again.again);
    checkResult(decoder, again, press);
  }
}

// Keys that are read as themselves whatever came before them, once the wait has run out.
struct KnownKey {
  std::string_view bytes;
  std::uint16_t virtualKey;
  std::uint32_t state;
};
constexpr KnownKey kKnownKeys[] = {
    {"\x1b[A", vk::kUp, 0},
    // pterm's Shift+keypad 5, the Linux console's keypad 5 without NumLock
    {"\x1b[G", vk::kNumpad0 + 5, key_state::kShift},
    // hterm's Alt+F11 and Alt+F12
    {"\x1b[42~", vk::kF1 + 10, key_state::kLeftAlt},
    {"\x1b[43~", vk::kF1 + 11, key_state::kLeftAlt},
    // pterm's Ctrl+Up, the same as Up in application cursor mode
    {"\x1bOA", vk::kUp, 0},
};

void checkKnownKeys(TerminalDecoder& decoder) {
  for (const KnownKey& known : kKnownKeys) {
    for (std::size_t i = 0; i + 1 < known.bytes.size(); ++i) {
      check(decoder.feed(static_cast<unsigned char>(known.bytes[i])).status == Status::kNeedMore);
    }
    const auto result = decoder.feed(static_cast<unsigned char>(known.bytes.back()));
    check(result.status == Status::kKey && result.key.virtualKeyCode == known.virtualKey &&
          result.key.controlKeyState == known.state);
  }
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

void appendUtf8(std::string& text, unsigned value) {
  if (value < 0x80) {
    text += static_cast<char>(value);
  } else {
    text += static_cast<char>(0xC0 | (value >> 6));
    text += static_cast<char>(0x80 | (value & 0x3F));
  }
}

enum class Kind { kSequence, kString, kMouse, kUtf8Mouse, kPaste };

struct Report {
  Kind kind;
  std::string bytes;
  std::string pasted;
};

Report buildReport(Source& source) {
  Report built{static_cast<Kind>(source.take() % 5), "\x1b", ""};
  std::string& report = built.bytes;
  switch (built.kind) {
    case Kind::kSequence: {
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
    case Kind::kString: {
      report += kStringIntroducers[source.take() % std::size(kStringIntroducers)];
      for (int count = source.take(); count > 0 && !source.empty(); --count) {
        const char byte = static_cast<char>(source.take());
        report += byte == '\x07' || byte == '\x1b' ? 'a' : byte;
      }
      report += (source.take() & 1) != 0 ? "\x07" : "\x1b\\";
      break;
    }
    case Kind::kMouse:
      report += "[M";
      for (int count = 0; count < 3; ++count) {
        report += static_cast<char>(source.take());
      }
      break;
    case Kind::kUtf8Mouse:
      // xterm's mode 1005: each value 32 and up, past 127 as two bytes of UTF-8.
      report += "[M";
      for (int count = 0; count < 3; ++count) {
        const unsigned high = source.take();
        appendUtf8(report, 32 + ((high << 8) | source.take()) % (0x800 - 32));
      }
      break;
    case Kind::kPaste:
      // Any text without a ~, so that the end cannot come early; ESC [ 201 may.
      for (int count = source.take(); count > 0 && !source.empty(); --count) {
        const char byte = static_cast<char>(source.take());
        built.pasted += byte == '~' ? 'a' : byte;
      }
      report = std::string(kPasteStart) + built.pasted + std::string(kPasteEnd);
      break;
  }
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TerminalDecoder decoder(size > 0 && (data[0] & 0x80) != 0 ? TerminalDecoder::Encoding::kSingleByte
                                                            : TerminalDecoder::Encoding::kUtf8);
  Press press;
  // Of each pair of bytes the second is fed, and an odd first one lets the escape wait run
  // out before it, as the reader does only inside a key press.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    if ((data[i] & 1) != 0 && !decoder.idle()) {
      checkResult(decoder, decoder.expire(), press);
    }
    feedChecked(decoder, data[i + 1], press);
  }
  // At the end of input the wait always runs out, and then nothing may be left pending.
  const auto result = decoder.expire();
  check(decoder.idle() && !result.again);
  check(result.status != Status::kNeedMore || press.length == 0);
  // Whatever came before, a key after the wait is read as itself.
  checkKnownKeys(decoder);

  Source source(data, size);
  const Report built = buildReport(source);
  const std::string& report = built.bytes;
  int endings = 0;
  bool key = false;
  for (const char byte : report) {
    const auto fed = decoder.feed(static_cast<unsigned char>(byte));
    check(!fed.again);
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
  // A paste is the key of its first character, if it has one.
  check(built.kind != Kind::kPaste || key == !built.pasted.empty());
  return 0;
}
