#pragma once

namespace report::platform {

// Blocks until standard output can take more, after a write to it would have blocked: its
// open file description is non-blocking, which another program sharing it may have set and
// which stays theirs to change. False when it cannot be waited on.
bool waitUntilOutputWritable();

}  // namespace report::platform
