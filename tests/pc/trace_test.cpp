// The COM1 byte trace: one line per burst of bytes in one direction,
// "SECONDS DIR HEX...", with six decimals, '>' to the camera, '<' from it and
// upper-case hexadecimal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/services.h"
#include "serial/serial_line.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using testing_support::Rig;

namespace {

// "SECONDS DIR HEX...": digits, a point, six decimals, a blank, '>' or '<',
// then one or more " HH" in upper case.
bool wellFormed(const std::string& l) {
  std::size_t i = 0;
  while (i < l.size() && l[i] >= '0' && l[i] <= '9') ++i;
  if (i == 0 || i >= l.size() || l[i] != '.') return false;
  for (int d = 0; d < 6; ++d)
    if (++i >= l.size() || l[i] < '0' || l[i] > '9') return false;
  if (++i + 1 >= l.size() || l[i] != ' ' || (l[i + 1] != '>' && l[i + 1] != '<')) return false;
  std::string hex = l.substr(i + 2);
  if (hex.empty() || hex.size() % 3 != 0) return false;
  for (std::size_t k = 0; k < hex.size(); k += 3) {
    if (hex[k] != ' ') return false;
    for (char c : {hex[k + 1], hex[k + 2]})
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::vector<std::string> lines() const {
    std::ifstream f(path_);
    std::vector<std::string> v;
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
  }
  testing_support::TempDir dir_{"trace"};
  std::string path_ = dir_.file("trace.txt");
};

TEST_F(TraceTest, OneLinePerBurstWithTimeDirectionAndHex) {
  Rig rig;
  std::string error;
  ASSERT_TRUE(rig.machine().openTrace(path_, &error)) << error;
  ASSERT_EQ(serialOpen(), 0);
  // A read of the firmware byte: 6 bytes out, 4 back.
  for (std::uint8_t b : {0x02, 0x01, 0x01, 0x37, 0x00, 0x3B}) serialPutByte(b);
  pc::sleepSeconds(0.05);
  serialPutByte(0xAB);
  serialPutByte(0xCD);
  rig.machine().flushTrace();

  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "0.000000 > 02 01 01 37 00 3B");
  for (const std::string& l : got) EXPECT_TRUE(wellFormed(l)) << l;
  EXPECT_FALSE(wellFormed("0.00001 > 02"));
  EXPECT_FALSE(wellFormed("0.000010 > 0a"));
  EXPECT_FALSE(wellFormed("0.000010 = 02"));
  // The answer starts after the six characters have arrived, the camera's
  // turnaround and its own first character, all at 9600 baud.
  char when[32];
  std::snprintf(when, sizeof when, "%.6f < 02 01 ", 7 * 11.0 / 9600 + 0.0005);
  EXPECT_EQ(got[1].rfind(when, 0), 0u) << got[1];
  EXPECT_EQ(got[1].size(), std::string(when).size() + 5);  // one data byte and the check byte
  EXPECT_EQ(got[2], "0.050000 > AB CD");
}

TEST_F(TraceTest, UnopenableFileIsReported) {
  Rig rig;
  std::string error;
  EXPECT_FALSE(rig.machine().openTrace(dir_.file("no/such/folder/trace.txt"), &error));
  EXPECT_NE(error.find("cannot open trace file"), std::string::npos);
}

}  // namespace
