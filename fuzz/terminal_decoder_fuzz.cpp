// Sends arbitrary bytes through the program's read loop and terminal decoder, in UTF-8,
// single-byte or a legacy multi-byte encoding (EUC-JP, by the tests' reader) as the first
// byte says, with the escape wait running out wherever the input's low bit says, and checks
// what must always hold. Then builds a report from the same input (a CSI or SS3 sequence of
// any parameters, intermediates and final, a string ended by BEL or ST, a normal mouse report
// or one in UTF-8, or a bracketed paste) and checks that it ends exactly once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/keys/key_event.h"
#include "report/keys/key_reader.h"
#include "report/keys/terminal_decoder.h"
#include "tests/euc_jp.h"

namespace {

using report::keys::KeyReader;
using report::keys::TerminalDecoder;
namespace vk = report::keys::vk;
namespace key_state = report::keys::key_state;

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Bytes as a terminal sends them, for the program's own read loop: each byte is there at
// once, except where a gap is put before it, and then the escape wait runs out first. Where
// a stop is put before a byte, the process is stopped for a second there, and continued. The
// clock moves only when a wait runs out or the process is stopped.
class Script final : public report::keys::ByteSource {
 public:
  void add(unsigned char byte, bool gapBefore, bool stopBefore = false) {
    if (gapBefore) {
      gaps_.push_back(bytes_.size());
    }
    if (stopBefore) {
      stops_.push_back(bytes_.size());
    }
    bytes_ += static_cast<char>(byte);
  }
  void add(std::string_view bytes) { bytes_ += bytes; }

  Wait waitReadable(std::optional<Clock::time_point> deadline) override {
    if (stop_ < stops_.size() && stops_[stop_] == next_) {
      ++stop_;
      now_ = std::max(now_, deadline.value_or(now_)) + std::chrono::seconds(1);
      ++continues_;
      if (deadline) {
        return Wait::kTimedOut;
      }
    }
    if (next_ < bytes_.size() && !gapHere()) {
      return Wait::kReady;
    }
    if (!deadline) {
      return next_ < bytes_.size() ? Wait::kReady : Wait::kFailed;  // no gap between keys
    }
    if (gapHere()) {
      ++gap_;
    }
    now_ = *deadline;
    ++expiries_;
    return Wait::kTimedOut;
  }
  std::optional<std::size_t> read(std::span<unsigned char> into) override {
    if (gapHere()) {
      ++gap_;  // between key presses a gap is no wait
    }
    while (stop_ < stops_.size() && stops_[stop_] <= next_) {
      ++stop_;  // nor a stop
    }
    std::size_t count = 0;
    while (count < into.size() && next_ < bytes_.size() && (count == 0 || !gapHere())) {
      into[count++] = static_cast<unsigned char>(bytes_[next_++]);
    }
    return count;
  }
  Clock::time_point now() const override { return now_; }
  std::uint32_t continues() const override { return continues_; }

  const std::string& bytes() const { return bytes_; }
  std::size_t taken() const { return next_; }
  int expiries() const { return expiries_; }

 private:
  bool gapHere() const { return gap_ < gaps_.size() && gaps_[gap_] == next_; }

  std::string bytes_;
  std::vector<std::size_t> gaps_;
  std::size_t gap_ = 0;
  std::vector<std::size_t> stops_;
  std::size_t stop_ = 0;
  std::uint32_t continues_ = 0;
  std::size_t next_ = 0;
  Clock::time_point now_{};
  int expiries_ = 0;
};

// Reads every key press of a script, and checks each as it ends: a key never takes more
// bytes than the longest key press (counted from its last ESC, as a string or a focus report
// ends with no result when the next key press starts), unless it is a paste, which is one
// key press however long.
struct Ending {
  bool key = false;
  report::keys::KeyEvent event;
  std::size_t end = 0;  // bytes read up to it
  friend bool operator==(const Ending&, const Ending&) = default;
};
std::vector<Ending> readAll(KeyReader& reader, Script& script) {
  std::vector<Ending> endings;
  std::size_t start = 0;
  while (const std::optional<report::keys::Decoded> decoded = reader.next(script)) {
    const std::size_t end = script.taken() - reader.inHand();
    check(end >= start);
    const std::string_view press = std::string_view(script.bytes()).substr(start, end - start);
    const std::size_t lastEsc = press.rfind('\x1b');
    const std::size_t length =
        lastEsc == std::string_view::npos ? press.size() : press.size() - lastEsc;
    check(!decoded->isKey ||
          (decoded->key.keyDown && (length <= TerminalDecoder::kMaxLength ||
                                    press.find(kPasteStart) != std::string_view::npos)));
    endings.push_back({decoded->isKey, decoded->key, end});
    start = end;
  }
  // At the end of input the wait always runs out, and then nothing may be left pending.
  check(reader.idle() && script.taken() == script.bytes().size());
  return endings;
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

void checkKnownKeys(KeyReader& reader) {
  for (const KnownKey& known : kKnownKeys) {
    Script script;
    script.add(known.bytes);
    const std::optional<report::keys::Decoded> decoded = reader.next(script);
    check(decoded && decoded->isKey && decoded->key.virtualKeyCode == known.virtualKey &&
          decoded->key.controlKeyState == known.state);
    // at its last byte, with no wait run out
    check(script.expiries() == 0 && script.taken() == known.bytes.size() && reader.idle());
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

// The first byte's high bit is single-byte, the next one EUC-JP, neither UTF-8.
TerminalDecoder decoderFor(std::uint8_t first) {
  if ((first & 0x80) != 0) {
    return TerminalDecoder(TerminalDecoder::Encoding::kSingleByte);
  }
  if ((first & 0x40) != 0) {
    return TerminalDecoder(TerminalDecoder::Encoding::kMultiByte, euc_jp::read);
  }
  return TerminalDecoder(TerminalDecoder::Encoding::kUtf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TerminalDecoder decoder = decoderFor(size > 0 ? data[0] : 0);
  KeyReader reader(decoder);
  // Of each pair of bytes the second is sent, and an odd first one lets the escape wait run
  // out before it, as the reader does only inside a key press. The same again with a stop
  // where the first one's second bit is set: a stop changes nothing of what is read.
  Script script;
  Script stopped;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    script.add(data[i + 1], (data[i] & 1) != 0);
    stopped.add(data[i + 1], (data[i] & 1) != 0, (data[i] & 2) != 0);
  }
  const std::vector<Ending> read = readAll(reader, script);
  KeyReader again(decoder);
  check(readAll(again, stopped) == read);
  // Whatever came before, a key after the wait is read as itself.
  checkKnownKeys(reader);

  Source source(data, size);
  const Report built = buildReport(source);
  const std::string& report = built.bytes;
  Script sent;
  sent.add(report);
  const std::vector<Ending> endings = readAll(reader, sent);
  const bool key = std::any_of(endings.begin(), endings.end(), [](Ending e) { return e.key; });
  // Read whole: none of it is typed after it ends. Strings and mouse reports are no keys.
  check(endings.size() == 1 || startsWithRxvtDollar(report));
  check(!key || report[1] == '[' || report[1] == 'O');
  // A paste is the key of its first character, if it has one.
  check(built.kind != Kind::kPaste || key == !built.pasted.empty());
  return 0;
}
