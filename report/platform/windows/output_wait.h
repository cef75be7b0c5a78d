#pragma once

namespace report::platform {

// Standard output's writes block until done here: there is nothing to wait for after one.
inline bool waitUntilOutputWritable() {
  return false;
}

}  // namespace report::platform
