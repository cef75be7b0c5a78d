#pragma once

#include "report/keys/terminal_decoder.h"

namespace report::platform {

// A decoder for what the terminal sends beyond ASCII, in the encoding of the locale that the
// environment names for character types: LC_ALL, then LC_CTYPE, then LANG, the first that is
// set and not empty. Where the name tells the codeset, no locale is loaded. The program's own
// locale, in which the report is written, is left as it is.
keys::TerminalDecoder terminalDecoder();

}  // namespace report::platform
