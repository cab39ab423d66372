// Byte-sequence comparison for wire tests: names the first byte that differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

std::string hex(const std::vector<std::uint8_t>& bytes);

::testing::AssertionResult BytesEqual(const std::vector<std::uint8_t>& expected,
                                      const std::vector<std::uint8_t>& actual);

}  // namespace testing_support

#define EXPECT_BYTES(expected, actual) EXPECT_TRUE(::testing_support::BytesEqual(expected, actual))
#define ASSERT_BYTES(expected, actual) ASSERT_TRUE(::testing_support::BytesEqual(expected, actual))
