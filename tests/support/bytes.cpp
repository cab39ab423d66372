/*
 * Compares two byte vectors and, on a mismatch, builds a failure message with both sides dumped in
 * hex. The common prefix is checked before the lengths, so a wrong byte is reported in preference
 * to a wrong length.
 */
#include "tests/support/bytes.h"

#include <cstdio>

namespace testing_support {

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The space goes before each byte but the first: 01 and AB give "01 AB". A space, two digits
    // and the terminator just fill buf.
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    s += buf;
  }
  return s;
}

::testing::AssertionResult BytesEqual(const std::vector<std::uint8_t>& expected,
                                      const std::vector<std::uint8_t>& actual) {
  std::size_t n = expected.size() < actual.size() ? expected.size() : actual.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (expected[i] != actual[i]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "byte %zu differs: expected %02X, got %02X", i, expected[i],
                    actual[i]);
      return ::testing::AssertionFailure()
             << buf << "\n  expected: " << hex(expected) << "\n  actual:   " << hex(actual);
    }
  }
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure()
           << "lengths differ: expected " << expected.size() << " bytes, got " << actual.size()
           << " (first " << n << " agree)\n  expected: " << hex(expected)
           << "\n  actual:   " << hex(actual);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
