#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "report/console_input.h"
#include "report/keys/key_reader.h"
#include "report/keys/terminal_decoder.h"

namespace report {

// A terminal that has sent these bytes and nothing more, read by the program's own loop:
// the bytes come at once, the escape wait runs out when they end (on a clock of its own,
// which only the waits move), and after that a read fails, which ends a wait with -1.
// A stop can be put before a byte: the wait before it runs out while the process is stopped,
// and the process is continued.
class ScriptedTerminal final : public ConsoleInput, private keys::ByteSource {
 public:
  explicit ScriptedTerminal(std::string bytes, keys::TerminalDecoder::Encoding encoding =
                                                   keys::TerminalDecoder::Encoding::kUtf8)
      : ScriptedTerminal(std::move(bytes), keys::TerminalDecoder(encoding)) {}
  ScriptedTerminal(std::string bytes, keys::TerminalDecoder decoder)
      : bytes_(std::move(bytes)), reader_(decoder) {}

  // A stop of this long before the byte at offset, then a continue.
  void stopBefore(std::size_t offset, std::chrono::milliseconds length) {
    stopAt_ = offset;
    stopLength_ = length;
  }
  // The escape wait runs out before the byte at offset, as when the terminal sent the rest
  // late.
  void gapBefore(std::size_t offset) { gapAt_ = offset; }

  bool getMode(ConsoleMode& mode) override {
    mode = 1;
    return true;
  }
  bool setMode(ConsoleMode) override { return true; }
  bool readRecord(InputRecord& record) override {
    const std::optional<keys::Decoded> decoded = reader_.next(*this);
    if (!decoded) {
      return false;
    }
    record = decoded->isKey ? InputRecord{true, decoded->key} : InputRecord{};
    return true;
  }
  // What no read has taken: the reader's bytes in hand are the next key press's.
  std::size_t unread() const { return bytes_.size() - next_ + reader_.inHand(); }
  // Whether a read found nothing left: a wait's -1 then means no key, not the byte 0xFF.
  bool exhausted() const { return exhausted_; }
  // How often the escape wait ran out.
  int expiries() const { return expiries_; }

 private:
  Wait waitReadable(std::optional<Clock::time_point> deadline) override {
    if (next_ == stopAt_) {
      stopAt_ = std::string::npos;
      now_ += stopLength_;
      ++continues_;
      if (deadline && now_ >= *deadline) {
        return Wait::kTimedOut;
      }
    }
    if (next_ < bytes_.size() && next_ != gapAt_) {
      return Wait::kReady;
    }
    if (!deadline) {
      exhausted_ = true;
      return Wait::kFailed;
    }
    gapAt_ = std::string::npos;
    now_ = std::max(now_, *deadline);
    ++expiries_;
    return Wait::kTimedOut;
  }
  std::optional<std::size_t> read(std::span<unsigned char> into) override {
    std::size_t count = 0;
    while (count < into.size() && next_ < bytes_.size() && (count == 0 || next_ != stopAt_) &&
           (count == 0 || next_ != gapAt_)) {
      into[count++] = static_cast<unsigned char>(bytes_[next_++]);
    }
    if (count == 0) {
      exhausted_ = true;
      return std::nullopt;
    }
    return count;
  }
  Clock::time_point now() const override { return now_; }
  std::uint32_t continues() const override { return continues_; }

  std::string bytes_;
  bool exhausted_ = false;
  std::size_t next_ = 0;
  std::size_t stopAt_ = std::string::npos;
  std::chrono::milliseconds stopLength_{};
  std::size_t gapAt_ = std::string::npos;
  Clock::time_point now_{};
  std::uint32_t continues_ = 0;
  int expiries_ = 0;
  keys::KeyReader reader_;
};

}  // namespace report
