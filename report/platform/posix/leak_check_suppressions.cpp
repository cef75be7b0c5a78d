// Built into the programs only under AddressSanitizer (see report/CMakeLists.txt).
//
// glibc's newlocale() keeps the list of folders it splits LOCPATH into, and never frees it:
// with LOCPATH set, every locale loaded by name leaves that allocation behind. It is the C
// library's, made once a run here, so the leak check passes over it and nothing else. The
// allocating frame is named as well as newlocale(): glibc has no frame pointers, so the fast
// unwinder that LeakSanitizer uses by default stops at the frame that called malloc.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n"
         "leak:__newlocale\n";
}
