#include "terminal_encoding.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif

#include <cstdlib>
#include <cwchar>
#include <initializer_list>
#include <string_view>

namespace report::platform {

namespace {

using Decoder = keys::TerminalDecoder;
using Encoding = Decoder::Encoding;
using Kind = Decoder::CharacterStep::Kind;

// The name of the locale for character types, as the C library picks it; null for none.
const char* localeName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return nullptr;
}

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether the name alone says UTF-8. No name, C and POSIX do: the C library calls them ASCII,
// but what a terminal sends them today is UTF-8, and a lone byte beyond ASCII (from a terminal
// in ISO-8859-1) is still a key by itself once the escape wait has passed. So does a name
// whose codeset, after the dot and before any @modifier, is UTF-8.
bool namesUtf8(const char* name) {
  if (name == nullptr) {
    return true;
  }
  std::string_view rest(name);
  if (rest == "C" || rest == "POSIX") {
    return true;
  }
  // Cut with remove_suffix and remove_prefix, which cannot throw: substr() could, and would
  // bring the C++ runtime's exceptions in.
  if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
    rest.remove_suffix(rest.size() - at);
  }
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  std::string_view codeset = rest;
  codeset.remove_prefix(dot + 1);
  return sameLetters(codeset, "UTF-8") || sameLetters(codeset, "utf8");
}

// The locale of a multi-byte encoding, loaded once and kept for the run: the decoder asks it
// about every character.
locale_t characterLocale{};

// The code point of a wide character: wchar_t is one where the C library says so. Elsewhere
// only ASCII is known, and anything beyond it is a character that Latin-1 lacks.
std::uint32_t codePoint(wchar_t wide) {
#ifdef __STDC_ISO_10646__
  return static_cast<std::uint32_t>(wide);
#else
  constexpr std::uint32_t kReplacement = 0xFFFD;
  return wide >= 0 && wide < 0x80 ? static_cast<std::uint32_t>(wide) : kReplacement;
#endif
}

// The locale's own reading of the bytes of one character so far, from its first. Through
// uselocale() for this thread alone, so that the program's locale stays as it was.
Decoder::CharacterStep readInLocale(std::span<const unsigned char> bytes) {
  const locale_t previous = uselocale(characterLocale);
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t read =
      std::mbrtowc(&wide, reinterpret_cast<const char*>(bytes.data()), bytes.size(), &state);
  uselocale(previous);
  if (read == static_cast<std::size_t>(-2)) {
    return {Kind::kMore};
  }
  if (read != bytes.size()) {
    return {Kind::kInvalid};  // no character, or one that ended before the last byte
  }
  return {Kind::kComplete, codePoint(wide)};
}

}  // namespace

keys::TerminalDecoder terminalDecoder() {
  if (namesUtf8(localeName())) {
    return Decoder(Encoding::kUtf8);
  }
  // A locale object of its own rather than setlocale(), which would change the program's.
  const locale_t none{};
  const locale_t named = newlocale(LC_CTYPE_MASK, "", none);
  if (named == none) {
    // A locale that is not installed tells nothing of the terminal. UTF-8 is the reading
    // that loses least: a single byte that could begin UTF-8 is still its own key once the
    // escape wait has passed, while a single-byte reading of UTF-8 would leave the rest of a
    // character to be typed at the shell.
    return Decoder(Encoding::kUtf8);
  }
  // Asked through uselocale(): a static glibc answers nl_langinfo_l() from the C locale.
  const locale_t previous = uselocale(named);
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  const bool multiByte = !utf8 && MB_CUR_MAX > 1;
  uselocale(previous);
  if (multiByte) {
    characterLocale = named;
    return Decoder(Encoding::kMultiByte, readInLocale);
  }
  freelocale(named);
  return Decoder(utf8 ? Encoding::kUtf8 : Encoding::kSingleByte);
}

}  // namespace report::platform
