#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "report/keys/terminal_decoder.h"

// EUC-JP, for the decoder's multi-byte path where no locale is loaded: the encoding's byte
// structure whole, and the code points of a few characters.
//   ASCII, one byte; the C1 controls 0x80-0x9F other than SS2 and SS3, one byte;
//   JIS X 0208, two bytes 0xA1-0xFE 0xA1-0xFE;
//   JIS X 0201 katakana, SS2 0x8E and one byte 0xA1-0xDF, U+FF61 up;
//   JIS X 0212, SS3 0x8F and two bytes 0xA1-0xFE;
// any other byte where it comes is no character. The code points are those of the JIS
// mappings, as glibc's mbrtowc() in a ja_JP.EUC-JP locale built by localedef and its iconv
// both give them. A code of the right shape that is not listed is taken as one that no
// character has, as the C library takes the codes left empty.
namespace euc_jp {

struct Character {
  std::array<unsigned char, 3> bytes;  // trailing zeros for a shorter one
  std::uint32_t codePoint;
};
inline constexpr Character kCharacters[] = {
    {{0xA1, 0xA1, 0}, 0x3000},     // ideographic space
    {{0xA1, 0xDF, 0}, 0x00D7},     // multiplication sign, in Latin-1
    {{0xA1, 0xE0, 0}, 0x00F7},     // division sign, in Latin-1
    {{0xA4, 0xA2, 0}, 0x3042},     // hiragana a
    {{0xA4, 0xA4, 0}, 0x3044},     // hiragana i
    {{0xC6, 0xFC, 0}, 0x65E5},     // the ideograph "day"
    {{0xCB, 0xDC, 0}, 0x672C},     // the ideograph "book"
    {{0x8F, 0xAB, 0xA1}, 0x00E1},  // a acute, of JIS X 0212
    {{0x8F, 0xAB, 0xB1}, 0x00E9},  // e acute, of JIS X 0212
    {{0x8F, 0xB0, 0xA1}, 0x4E02},  // an ideograph of JIS X 0212
};

inline constexpr unsigned char kSs2 = 0x8E;
inline constexpr unsigned char kSs3 = 0x8F;

constexpr bool inGraphicSet(unsigned char byte) {
  return byte >= 0xA1 && byte <= 0xFE;
}

// A TerminalDecoder::CharacterReader.
inline report::keys::TerminalDecoder::CharacterStep read(std::span<const unsigned char> bytes) {
  using Kind = report::keys::TerminalDecoder::CharacterStep::Kind;
  const unsigned char lead = bytes[0];
  if (lead < 0xA0 && lead != kSs2 && lead != kSs3) {
    return {Kind::kComplete, lead};
  }
  std::size_t length = 0;
  if (lead == kSs2) {
    length = 2;
    if (bytes.size() > 1 && (bytes[1] < 0xA1 || bytes[1] > 0xDF)) {
      return {Kind::kInvalid};
    }
  } else if (lead == kSs3 || inGraphicSet(lead)) {
    length = lead == kSs3 ? 3 : 2;
    if (!std::all_of(bytes.begin() + 1, bytes.end(), inGraphicSet)) {
      return {Kind::kInvalid};
    }
  } else {
    return {Kind::kInvalid};  // 0xA0 and 0xFF
  }
  if (bytes.size() < length) {
    return {Kind::kMore};
  }
  if (bytes.size() > length) {
    return {Kind::kInvalid};
  }
  if (lead == kSs2) {
    return {Kind::kComplete, 0xFF61u + (bytes[1] - 0xA1u)};
  }
  for (const Character& character : kCharacters) {
    if (std::equal(bytes.begin(), bytes.end(), character.bytes.begin()) &&
        (length == character.bytes.size() || character.bytes[length] == 0)) {
      return {Kind::kComplete, character.codePoint};
    }
  }
  return {Kind::kInvalid};
}

}  // namespace euc_jp
