#include "tests/support/console_doubles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace testing_support {

namespace {

// What a pipe hands over at most in one read.
constexpr std::size_t kPipeBatch = 64 * 1024;

}  // namespace

void CaptureSink::err(const char* data, std::size_t n) {
  errText.append(data, n);
  if (mirrorErr) {
    std::fwrite(data, 1, n, stderr);
    std::fflush(stderr);
  }
}

void ScriptedInput::typeAt(double t, const std::string& bytes) {
  // In time order, whatever order they were typed in; the same time keeps typing order.
  auto at = std::upper_bound(chunks_.begin(), chunks_.end(), t,
                             [](double when, const Chunk& c) { return when < c.t; });
  chunks_.insert(at, {t, bytes});
  // A key press is something that happens: a virtual wait ends at it, so the
  // bytes are there for whatever looks at the input then (a Ctrl-C).
  clock_.at(t, [] {});
}

bool ScriptedInput::pull(std::deque<std::uint8_t>& into) {
  // At most one batch per call, as a pipe hands over what fits its buffer.
  double now = clock_.now();
  std::size_t room = kPipeBatch;
  while (!chunks_.empty() && chunks_.front().t <= now && room > 0) {
    const std::string& bytes = chunks_.front().bytes;
    std::size_t n = std::min(room, bytes.size() - at_);
    for (std::size_t i = 0; i < n; ++i) into.push_back(static_cast<std::uint8_t>(bytes[at_ + i]));
    at_ += n;
    room -= n;
    if (at_ == bytes.size()) {
      chunks_.pop_front();
      at_ = 0;
    }
  }
  return !chunks_.empty();
}

void ScriptedInput::wait(pc::Clock& clock, double deadline) {
  double until = chunks_.empty() ? deadline : std::fmin(deadline, chunks_.front().t);
  clock.waitUntil(until);
}

}  // namespace testing_support
