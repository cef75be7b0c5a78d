#pragma once

// The console, the line end and the output wait of the platform this is built for: one
// folder each, which the build compiles and this names.
#ifdef _WIN32
#include "report/platform/windows/line_end.h"
#include "report/platform/windows/output_wait.h"
#include "report/platform/windows/system_console.h"
#else
#include "report/platform/posix/line_end.h"
#include "report/platform/posix/output_wait.h"
#include "report/platform/posix/system_console.h"
#endif
