// The fixtures of presses recorded in real terminals, and the codes each press should give.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bios_chart.h"

namespace recorded {

// The codes a key wait returns: one code, 0 and a scan code, or none.
using bios_chart::Codes;

struct Press {
  std::string key;
  std::string state;
  std::string hex;
  std::string bytes;  // empty when the terminal sent nothing
  bool markedAmbiguous = false;
  int line = 0;
};

// Every key of the chart is recorded plain, with Shift, with Ctrl and with Alt, in this order.
using bios_chart::kStateCount;
using bios_chart::kStateNames;

// The presses of a fixture, in its order; throws std::runtime_error on a line it cannot read.
std::vector<Press> readFixture(const std::string& path);

// The BIOS chart's codes for the key in the state, by the fixtures' names.
std::optional<Codes> expectedCodes(std::string_view keyName, std::string_view stateName);

// The reading that bytes sent by keys with different codes get wherever they come from.
const Codes* sharedReading(const std::string& bytes);

// 8-bit meta: Alt sets the high bit of the key's one byte, and the terminal sends that
// character in UTF-8 (xterm) or as the bare byte (terminology's Alt+Tab and Alt+Space).
// The wait gives the character, as a signed byte.
std::optional<Codes> eightBitMeta(const Press& press, const std::vector<Press>& presses);

// What the decoder should give for the press's bytes: its key's codes, or the one reading
// of bytes that other keys send too.
Codes expectedReading(const Press& press, const std::vector<Press>& presses);

std::string describe(const Codes& codes);

// What the key wait gives for these bytes from a terminal, read through the decoder as the
// console reads them: a code, 0 and a scan code, or nothing when the bytes ran out; and how
// many of the bytes it left unread.
struct Replay {
  Codes codes;
  std::size_t unread = 0;
};
Replay replay(const std::string& bytes);

}  // namespace recorded
