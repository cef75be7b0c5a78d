#include "recorded_presses.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sstream>

#include "fixture_lines.h"

#include "report/key_wait.h"
#include "scripted_terminal.h"

namespace recorded {

std::optional<Codes> expectedCodes(std::string_view keyName, std::string_view stateName) {
  const bios_chart::Key* key = bios_chart::find(keyName);
  const std::size_t state = bios_chart::stateIndex(stateName);
  if (key == nullptr || state == kStateCount) {
    return std::nullopt;
  }
  return key->codes[state];
}

namespace {

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

std::vector<Press> readFixture(const std::string& path) {
  std::vector<Press> presses;
  for (const fixture::Line& line : fixture::read(path)) {
    const std::vector<std::string>& words = line.words;
    if (words.size() < 3 || words.size() > 4 || (words.size() == 4 && words[3] != "ambiguous")) {
      fixture::reject(path, line, "KEY STATE HEX [ambiguous]");
    }
    const std::string& hex = words[2];
    presses.push_back({.key = words[0],
                       .state = words[1],
                       .hex = hex,
                       .bytes = hex == "none" ? std::string() : fromHex(hex),
                       .markedAmbiguous = words.size() == 4,
                       .line = line.number});
  }
  return presses;
}

std::string describe(const Codes& codes) {
  if (codes.empty()) {
    return "nothing";
  }
  std::ostringstream out;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    out << (i == 0 ? "" : ",") << codes[i];
  }
  return out.str();
}

Replay replay(const std::string& bytes) {
  report::ScriptedTerminal terminal(bytes);
  report::KeyWait wait(terminal);
  Replay result;
  // -1 is also the code of the character 0xFF; nothing is when the bytes ran out.
  const int first = wait.waitForKey();
  if (!terminal.exhausted()) {
    result.codes.push_back(first);
    if (first == 0) {
      result.codes.push_back(wait.waitForKey());
    }
  }
  result.unread = terminal.unread();
  return result;
}

namespace {

// Bytes that keys with different codes send, in one terminal or another, and the one reading
// the decoder gives them wherever they come from: a control character is the key whose own
// byte it is, or Ctrl with the key of the character 0x40 above it; a character is the key
// that types it without Shift.
struct SharedBytes {
  std::string_view bytes;
  Codes codes;
};
const SharedBytes kSharedBytes[] = {
    {std::string_view("\x00", 1), {0, 3}},  // Ctrl+2, Ctrl+Space, Ctrl+`
    {"\x08", {8}},                          // Ctrl+H, Ctrl+Backspace (alone in xterm's
                                            // modifyOtherKeys, where Ctrl+H is CSI 27)
    {"\x09", {9}},                          // Tab, Ctrl+I, Ctrl+Tab
    {"\x0d", {13}},                         // Enter, Ctrl+M, Ctrl+Enter
    {"\x1b", {27}},                         // Esc, Ctrl+[, Ctrl+3
    {"\x1c", {28}},                         // Ctrl+\, Ctrl+4
    {"\x1d", {29}},                         // Ctrl+], Ctrl+5
    {"\x1e", {30}},                         // Ctrl+6, Ctrl+KP6 (konsole, qterminal, st)
    {"\x1f", {31}},                         // Ctrl+-, Ctrl+7, Ctrl+/
    {"\x7f", {8}},                          // Backspace, Ctrl+8
    {"'", {39}},
    {"*", {42}},
    {"+", {43}},
    {",", {44}},
    {"-", {45}},
    {".", {46}},
    {"/", {47}},
    {"0", {48}},
    {"1", {49}},
    {"2", {50}},
    {"3", {51}},
    {"4", {52}},
    {"5", {53}},
    {"6", {54}},
    {"7", {55}},
    {"8", {56}},
    {"9", {57}},
    {";", {59}},
    {"=", {61}},
    {"`", {96}},
    // Alt with a digit or with - . / of the main keys, not of the keypad
    {"\x1b-", {0, 130}},
    {"\x1b.", {0, 52}},
    {"\x1b/", {0, 53}},
    {"\x1b"
     "0",
     {0, 129}},
    {"\x1b"
     "1",
     {0, 120}},
    {"\x1b"
     "2",
     {0, 121}},
    {"\x1b"
     "3",
     {0, 122}},
    {"\x1b"
     "4",
     {0, 123}},
    {"\x1b"
     "5",
     {0, 124}},
    {"\x1b"
     "6",
     {0, 125}},
    {"\x1b"
     "7",
     {0, 126}},
    {"\x1b"
     "8",
     {0, 127}},
    {"\x1b"
     "9",
     {0, 128}},
    // eterm's Shift with the keypad, xterm's application keypad without it: NumLock on
    {"\x1bOp", {48}},
    {"\x1bOq", {49}},
    {"\x1bOr", {50}},
    {"\x1bOs", {51}},
    {"\x1bOt", {52}},
    {"\x1bOu", {53}},
    {"\x1bOv", {54}},
    {"\x1bOw", {55}},
    {"\x1bOx", {56}},
    {"\x1bOy", {57}},
    {"\x1bOn", {46}},
    // st: the key alone, and with the modifiers its key table has no form of its own for
    {"\x1b[H", {0, 71}},
    {"\x1b[4~", {0, 79}},
    {"\x1b[5~", {0, 73}},
    {"\x1b[6~", {0, 81}},
    {"\x1b[4h", {0, 82}},
    {"\x1b[P", {0, 83}},
    // the Linux console: Alt with a keypad digit types the character of that code when Alt
    // goes up, a control character that Ctrl with a letter sends too
    {"\x01", {1}},
    {"\x02", {2}},
    {"\x03", {3}},
    {"\x04", {4}},
    {"\x05", {5}},
    {"\x06", {6}},
    {"\x07", {7}},
    // the Linux console: the key alone, and with the modifiers its keymap has no form of
    // its own for
    {"\x1b[1~", {0, 71}},
    {"\x1b[2~", {0, 82}},
    {"\x1b[3~", {0, 83}},
    {"\x1b[A", {0, 72}},
    {"\x1b[B", {0, 80}},
    {"\x1b[C", {0, 77}},
    {"\x1b[D", {0, 75}},
    {"\x1b[[A", {0, 59}},
    {"\x1b[[B", {0, 60}},
    {"\x1b[[C", {0, 61}},
    {"\x1b[[D", {0, 62}},
    {"\x1b[[E", {0, 63}},
    {"\x1b[17~", {0, 64}},
    {"\x1b[18~", {0, 65}},
    {"\x1b[19~", {0, 66}},
    {"\x1b[20~", {0, 67}},
    {"\x1b[21~", {0, 68}},
    // rxvt's F11 and F12, which it also sends for Shift with F1 and F2
    {"\x1b[23~", {0, 133}},
    {"\x1b[24~", {0, 134}},
    // pterm: the editing keys and F1 to F10 as they are alone, with the modifiers it has no
    // form of its own for (it sends Shift+F1 to F10 as F11 to F20)
    {"\x1b[1~", {0, 71}},
    {"\x1b[2~", {0, 82}},
    {"\x1b[3~", {0, 83}},
    {"\x1b[11~", {0, 59}},
    {"\x1b[12~", {0, 60}},
    {"\x1b[13~", {0, 61}},
    {"\x1b[14~", {0, 62}},
    {"\x1b[15~", {0, 63}},
    {"\x1b[17~", {0, 64}},
    {"\x1b[18~", {0, 65}},
    {"\x1b[19~", {0, 66}},
    {"\x1b[20~", {0, 67}},
    {"\x1b[21~", {0, 68}},
    // the Linux console's F1 to F5, and X11R6 xterm's F1 to F4, as pterm has them
    {"\x1b[[A", {0, 59}},
    {"\x1b[[B", {0, 60}},
    {"\x1b[[C", {0, 61}},
    {"\x1b[[D", {0, 62}},
    {"\x1b[[E", {0, 63}},
    {"\x1bOP", {0, 59}},
    {"\x1bOQ", {0, 60}},
    {"\x1bOR", {0, 61}},
    {"\x1bOS", {0, 62}},
    // rxvt's Shift with F3 to F10 (its F13 to F20), which hterm sends for Alt with them
    {"\x1b[25~", {0, 86}},
    {"\x1b[26~", {0, 87}},
    {"\x1b[28~", {0, 88}},
    {"\x1b[29~", {0, 89}},
    {"\x1b[31~", {0, 90}},
    {"\x1b[32~", {0, 91}},
    {"\x1b[33~", {0, 92}},
    {"\x1b[34~", {0, 93}},
    // Alt+[, which hterm also sends for Alt with a keypad key
    {"\x1b[", {0, 26}},
    // the arrows in xterm's application cursor mode, which pterm sends for Ctrl with them
    {"\x1bOA", {0, 72}},
    {"\x1bOB", {0, 80}},
    {"\x1bOC", {0, 77}},
    {"\x1bOD", {0, 75}},
};

}  // namespace

const Codes* sharedReading(const std::string& bytes) {
  for (const SharedBytes& shared : kSharedBytes) {
    if (shared.bytes == bytes) {
      return &shared.codes;
    }
  }
  return nullptr;
}

std::optional<Codes> eightBitMeta(const Press& press, const std::vector<Press>& presses) {
  if (press.state != "alt") {
    return std::nullopt;
  }
  for (const Press& plain : presses) {
    if (plain.key == press.key && plain.state == "plain" && plain.bytes.size() == 1) {
      const auto meta = static_cast<unsigned char>(plain.bytes[0] | 0x80);
      const std::string utf8{static_cast<char>(0xC0 | (meta >> 6)),
                             static_cast<char>(0x80 | (meta & 0x3F))};
      if (press.bytes == utf8 || press.bytes == std::string(1, static_cast<char>(meta))) {
        return Codes{static_cast<std::int8_t>(meta)};
      }
    }
  }
  return std::nullopt;
}

Codes expectedReading(const Press& press, const std::vector<Press>& presses) {
  if (const std::optional<Codes> meta = eightBitMeta(press, presses)) {
    return *meta;
  }
  if (const Codes* shared = sharedReading(press.bytes)) {
    return *shared;
  }
  return expectedCodes(press.key, press.state).value_or(Codes{});
}

}  // namespace recorded
