#include "report/keys/key_reader.h"

namespace report::keys {

namespace {

using Clock = ByteSource::Clock;

// A wait rounds its time up to a millisecond and wakes a little late. One that ended this much
// after its deadline, with a continue meanwhile, was stopped, not left to run out.
constexpr std::chrono::milliseconds kLateByAStop{5};

}  // namespace

// Inside a paste, while whole reads come, the next read goes first and the wait only when it
// finds nothing: a megabyte of paste costs a read a few bytes, not a wait and a read a byte.
bool KeyReader::refill(ByteSource& source) {
  const std::optional<std::size_t> count =
      source.read(std::span(buffer_).first(decoder_.safeReadLength()));
  if (!count) {
    return false;
  }
  begin_ = 0;
  end_ = *count;
  filledLast_ = end_ > 1 && end_ == decoder_.safeReadLength();
  return true;
}

std::optional<Decoded> KeyReader::next(ByteSource& source) {
  Clock::time_point deadline = source.now() + kEscapeWait;
  std::uint32_t continues = source.continues();
  for (;;) {
    if (begin_ == end_) {
      if (filledLast_ && decoder_.safeReadLength() > 1) {
        if (!refill(source)) {
          return std::nullopt;
        }
        if (begin_ != end_) {
          deadline = source.now() + kEscapeWait;
          continue;
        }
      }
      filledLast_ = false;
      const bool idle = decoder_.idle();
      const ByteSource::Wait wait =
          source.waitReadable(idle ? std::nullopt : std::optional(deadline));
      if (wait == ByteSource::Wait::kFailed) {
        return std::nullopt;
      }
      if (wait == ByteSource::Wait::kTimedOut) {
        if (idle) {
          continue;
        }
        // Time spent stopped is not the terminal's: the missing bytes get a whole wait from
        // the continue. A continue that came in time, as in a storm of them, changes nothing.
        const Clock::time_point now = source.now();
        if (source.continues() != continues && now >= deadline + kLateByAStop) {
          continues = source.continues();
          deadline = now + kEscapeWait;
          continue;
        }
        const TerminalDecoder::Result result = decoder_.expire();
        if (result.status == TerminalDecoder::Status::kNeedMore) {
          continue;
        }
        return Decoded{result.status == TerminalDecoder::Status::kKey, result.key};
      }
      if (!refill(source)) {
        return std::nullopt;
      }
      if (begin_ == end_) {
        continue;
      }
      deadline = source.now() + kEscapeWait;
      continues = source.continues();
    }
    const TerminalDecoder::Result result = decoder_.feed(buffer_[begin_]);
    if (!result.again) {
      ++begin_;
    }
    if (result.status != TerminalDecoder::Status::kNeedMore) {
      return Decoded{result.status == TerminalDecoder::Status::kKey, result.key};
    }
  }
}

}  // namespace report::keys
