// Exits 0 when the C library, linked as the program is, reads EUC-JP's あ (A4 A2) as U+3042 in
// the ja_JP.EUC-JP locale of the folder $1. That reading needs the library's conversion
// modules, which it looks for where its own system keeps them: a build for another system
// (i386 run on an amd64 one, or under an emulator) may find none.
#include <locale.h>
#include <unistd.h>
#include <wchar.h>

#include <cstdlib>

int main(int argc, char* argv[]) {
  if (argc != 2 || setenv("LOCPATH", argv[1], 1) != 0) {
    _exit(2);
  }
  const locale_t locale = newlocale(LC_CTYPE_MASK, "ja_JP.EUC-JP", locale_t{});
  if (locale == locale_t{}) {
    _exit(1);
  }
  uselocale(locale);
  mbstate_t state{};
  wchar_t character = 0;
  const std::size_t length = mbrtowc(&character, "\xa4\xa2", 2, &state);
  // _exit: the C library keeps what newlocale took for good, which a leak check would count.
  _exit(length == 2 && character == 0x3042 ? 0 : 1);
}
