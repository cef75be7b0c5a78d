#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "report/console_input.h"
#include "report/keys/terminal_decoder.h"

namespace report {

// A terminal that has sent these bytes and nothing more, read as the console reads a
// terminal: the decoder turns them into records, the escape wait runs out when they end,
// and after that a read fails, which ends a wait with -1.
class ScriptedTerminal final : public ConsoleInput {
 public:
  explicit ScriptedTerminal(std::string bytes, keys::TerminalDecoder::Encoding encoding =
                                                   keys::TerminalDecoder::Encoding::kUtf8)
      : bytes_(std::move(bytes)), decoder_(encoding) {}

  bool getMode(ConsoleMode& mode) override {
    mode = 1;
    return true;
  }
  bool setMode(ConsoleMode) override { return true; }
  bool readRecord(InputRecord& record) override {
    for (;;) {
      keys::TerminalDecoder::Result result;
      if (next_ < bytes_.size()) {
        result = decoder_.feed(static_cast<unsigned char>(bytes_[next_++]));
      } else if (!decoder_.idle()) {
        result = decoder_.expire();
      } else {
        exhausted_ = true;
        return false;
      }
      if (result.again) {
        --next_;
      }
      if (result.status != keys::TerminalDecoder::Status::kNeedMore) {
        record = result.status == keys::TerminalDecoder::Status::kKey
                     ? InputRecord{true, result.key}
                     : InputRecord{};
        return true;
      }
    }
  }
  std::size_t unread() const { return bytes_.size() - next_; }
  // Whether a read found nothing left: a wait's -1 then means no key, not the byte 0xFF.
  bool exhausted() const { return exhausted_; }

 private:
  std::string bytes_;
  bool exhausted_ = false;
  std::size_t next_ = 0;
  keys::TerminalDecoder decoder_;
};

}  // namespace report
