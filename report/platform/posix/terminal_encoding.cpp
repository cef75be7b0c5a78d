#include "terminal_encoding.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif

namespace report::platform {

keys::TerminalDecoder::Encoding terminalEncoding() {
  using Encoding = keys::TerminalDecoder::Encoding;
  // A locale object of its own rather than setlocale(), which would change the program's.
  const locale_t none{};
  const locale_t named = newlocale(LC_CTYPE_MASK, "", none);
  if (named == none) {
    // A locale that is not installed tells nothing of the terminal. UTF-8 is the reading
    // that loses least: a single byte that could begin UTF-8 is still its own key once the
    // escape wait has passed, while a single-byte reading of UTF-8 would leave the rest of a
    // character to be typed at the shell.
    return Encoding::kUtf8;
  }
  // Asked through uselocale(): a static glibc answers nl_langinfo_l() from the C locale.
  const locale_t previous = uselocale(named);
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  uselocale(previous);
  freelocale(named);
  return utf8 ? Encoding::kUtf8 : Encoding::kSingleByte;
}

}  // namespace report::platform
