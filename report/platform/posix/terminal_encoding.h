#pragma once

#include "report/keys/terminal_decoder.h"

namespace report::platform {

// What the terminal sends for a character beyond ASCII, from the locale that the environment
// names for character types (LC_ALL, then LC_CTYPE, then LANG), as the C library reads it.
// The program's own locale, in which the report is written, is left as it is.
keys::TerminalDecoder::Encoding terminalEncoding();

}  // namespace report::platform
