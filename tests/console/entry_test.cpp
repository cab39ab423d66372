// The operator's entries: the numbers a prompt reads from the console's
// line buffer, their separators and decimal comma, the further prompt, and
// what an entry leaves for the next one.
#include "console/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "pc/text_console.h"
#include "pc/machine.h"
#include "tests/support/console_doubles.h"
#include "tests/support/rig.h"

using console::Entry;
using console::ReadFailure;
using testing_support::Rig;

namespace {

TEST(Entries, NumbersAreReadAcrossLinesAndAFailureLeavesTheText) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().type("   42\n\n-7\t3.25\nabc 9\n5\n");
  long i = 0;
  float f = 0;
  {
    Entry entry;
    EXPECT_TRUE(entry.readWhole(i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(entry.readWhole(i));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(entry.readDecimal(f));
    EXPECT_FLOAT_EQ(f, 3.25f);
    i = 99;
    EXPECT_FALSE(entry.readWhole(i));  // "abc" is no number
    EXPECT_EQ(i, 99);
    EXPECT_EQ(entry.failure(), ReadFailure::kNotANumber);
    EXPECT_FALSE(entry.readDecimal(f));  // and is still there
    EXPECT_EQ(entry.failure(), ReadFailure::kNotANumber);
    EXPECT_FALSE(rig.machine().console().inputEnded());
  }  // drops "abc 9"
  Entry next;
  EXPECT_TRUE(next.readWhole(i));
  EXPECT_EQ(i, 5);
  EXPECT_FALSE(next.readWhole(i));
  EXPECT_EQ(next.failure(), ReadFailure::kEndOfInput);
  EXPECT_TRUE(rig.machine().console().inputEnded());
}

TEST(Entries, DecimalFormsAsPercentF) {
  const struct {
    const char* text;
    bool ok;
    float value;
  } cases[] = {{"6.5", true, 6.5f}, {"-2.", true, -2.0f}, {".5", true, 0.5f},
               {"+4", true, 4.0f},   {"1e3", true, 1000.0f}, {"2.5E-1", true, 0.25f},
               {"7e", true, 7.0f},   {".", false, 0},       {"-", false, 0},
               {"x1", false, 0}};
  for (const auto& c : cases) {
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    rig.keys().type(std::string(c.text) + "\n");
    float f = -123.0f;
    Entry entry;
    EXPECT_EQ(entry.readDecimal(f), c.ok) << c.text;
    if (c.ok) {
      EXPECT_FLOAT_EQ(f, c.value) << c.text;
    } else {
      EXPECT_FLOAT_EQ(f, -123.0f) << c.text;
    }
  }
}

struct EntryCase {
  const char* name;
  std::string typed;
  bool ok;                // both numbers read
  double first, second;   // their values
  ReadFailure failure;    // why not, otherwise
};

class TwoNumberEntry : public ::testing::TestWithParam<EntryCase> {};

// A decimal and a whole number as L once read them; the next line must
// come through untouched whatever the entry left.
TEST_P(TwoNumberEntry, ReadsItsNumbersAndDropsTheRestOfItsLastLine) {
  const EntryCase& c = GetParam();
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  rig.keys().type(c.typed + "77 88\n");
  float f = -1;
  long i = -1;
  bool ok = false;
  ReadFailure why = ReadFailure::kNone;
  {
    Entry entry;
    ok = entry.readDecimal(f) && entry.readWhole(i);
    why = entry.failure();
  }
  EXPECT_EQ(ok, c.ok);
  if (c.ok) {
    EXPECT_FLOAT_EQ(f, static_cast<float>(c.first));
    EXPECT_EQ(i, static_cast<long>(c.second));
  } else {
    EXPECT_EQ(why, c.failure);
  }
  // The next entry starts on the next line.
  Entry next;
  long a = 0, b = 0;
  EXPECT_TRUE(next.readWhole(a) && next.readWhole(b));
  EXPECT_EQ(a, 77);
  EXPECT_EQ(b, 88);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TwoNumberEntry,
    ::testing::Values(
        EntryCase{"Blank", "6.5 235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"Tab", "6.5\t235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"Comma", "6.5,235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"CommaWithBlanks", " 6.5 ,\t235 \n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"CommaEndsTheFirstLine", "6.5,\n235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"TwoLines", "6.5\n235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"EmptyLineAfterTheFirstNumber", "6.5\n\n235\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"CarriageReturns", "6.5 235\r\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"FractionWhereAWholeNumberIsWanted", "6.5 235.7\n", false, 0, 0, ReadFailure::kNotWhole},
        EntryCase{"NumbersTooManyDropped", "6.5 235 100 80\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"LeftoverOnTheSecondLineDropped", "6.5\n235 100 80\n", true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"DecimalCommaIsASeparator", "6,5 235\n", true, 6, 5, ReadFailure::kNone},
        EntryCase{"EmptyLine", "\n", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"BlanksOnly", " \t \r\n", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"CtrlD", "\x04", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"CtrlDAfterTheFirstNumber", "6.5\x04", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"CtrlDOnTheSecondLine", "6.5\n\x04", false, 0, 0, ReadFailure::kNothingEntered},
        EntryCase{"TwoCommas", "6.5,,235\n", false, 0, 0, ReadFailure::kNotANumber},
        EntryCase{"LeadingComma", ",6.5 235\n", false, 0, 0, ReadFailure::kNotANumber},
        EntryCase{"Letters", "abc 6.5 235\n", false, 0, 0, ReadFailure::kNotANumber},
        EntryCase{"LineOfTheLongestLength", std::string(pc::kMaxLineLength - 7, ' ') + "6.5 235\n",
                  true, 6.5, 235, ReadFailure::kNone},
        EntryCase{"LineOneTooLong", std::string(pc::kMaxLineLength - 6, ' ') + "6.5 235\n",
                  false, 0, 0, ReadFailure::kLineTooLong},
        EntryCase{"SecondLineTooLong", "6.5\n" + std::string(pc::kMaxLineLength + 1, '2') + "\n",
                  false, 0, 0, ReadFailure::kLineTooLong}),
    [](const ::testing::TestParamInfo<EntryCase>& i) { return std::string(i.param.name); });

// Two numbers read as L reads them, a decimal comma allowed: a comma between
// digits is a decimal comma only where a blank and the next number follow
// it, or where an earlier number had one and the line ends.
TEST(Entries, DecimalCommaWhereTheLineCanTellIt) {
  const struct {
    const char* typed;
    bool ok;
    float first, second;
    ReadFailure failure;
  } cases[] = {
      {"6,5 235\n", true, 6.5f, 235, ReadFailure::kNone},
      {"6,5\t 235\n", true, 6.5f, 235, ReadFailure::kNone},
      {"-6,25 -10\n", true, -6.25f, -10, ReadFailure::kNone},
      {"6,5 235,5\n", true, 6.5f, 235.5f, ReadFailure::kNone},
      {"6,5 .5\n", true, 6.5f, 0.5f, ReadFailure::kNone},
      {"6.5,235\n", true, 6.5f, 235, ReadFailure::kNone},
      {"6,5\n", true, 6, 5, ReadFailure::kNone},
      {"6.5 235,5\n", true, 6.5f, 235, ReadFailure::kNone},  // no decimal comma before: the rest is dropped
      {"6,5,235\n", false, 0, 0, ReadFailure::kAmbiguousComma},
      {"6,5,\n", false, 0, 0, ReadFailure::kAmbiguousComma},
      {"6,5 x\n", true, 6, 5, ReadFailure::kNone},  // no number after the blank: a separator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    rig.keys().type(std::string(c.typed) + "77\n");
    float a = -1, b = -1;
    bool ok = false;
    ReadFailure why = ReadFailure::kNone;
    {
      Entry entry("", Entry::Comma::kDecimal);
      ok = entry.readDecimal(a) && entry.readDecimal(b);
      why = entry.failure();
    }
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_FLOAT_EQ(a, c.first);
      EXPECT_FLOAT_EQ(b, c.second);
    } else {
      EXPECT_EQ(why, c.failure);
    }
    long next = 0;
    Entry nextEntry;
    ASSERT_TRUE(nextEntry.readWhole(next));  // the entry's line is gone whatever came of it
    EXPECT_EQ(next, 77);
  }
}

// The further prompt comes each time a line is awaited for a missing
// number, and not when no more input can come.
TEST(Entries, AnEntryAsksForTheNumberItStillMisses) {
  const struct {
    const char* typed;
    int asked;
  } cases[] = {{"1 2\n", 0}, {"1\n2\n", 1}, {"1,\n2\n", 1}, {"1\n\n \n2\n", 3}, {"1\n", 0}, {"\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    rig.keys().type(c.typed);
    long a = 0, b = 0;
    {
      Entry entry("--> and y:\n");
      (void)(entry.readWhole(a) && entry.readWhole(b));
    }
    std::string asked;
    for (int i = 0; i < c.asked; ++i) asked += "--> and y:\n";
    EXPECT_EQ(rig.out(), asked);
  }
}

TEST(Entries, TheEndOfTheInputEndsAnEntry) {
  for (const char* typed : {"", "6.5", "6.5\n"}) {
    SCOPED_TRACE(typed);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    rig.keys().type(typed);
    float f = 0;
    long i = 0;
    Entry entry;
    EXPECT_FALSE(entry.readDecimal(f) && entry.readWhole(i));
    EXPECT_EQ(entry.failure(), ReadFailure::kEndOfInput);
    EXPECT_TRUE(rig.machine().console().inputEnded());
  }
}

// What stands after the numbers read: another number or a word is more
// on the line; blanks, a line break and one comma are not.
TEST(Entries, MoreOnTheLineAfterItsNumbers) {
  const struct {
    const char* typed;
    bool more;
  } cases[] = {{"1 2\n", false}, {"1 2 \t\r\n", false}, {"1 2,\n", false}, {"1 2 3\n", true},
               {"1 2 y\n", true}, {"1 2,,\n", true},    {"1\n2 3\n", true}, {"1\n2\n3\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Rig rig(static_cast<pc::FarEnd*>(nullptr));
    rig.keys().type(c.typed);
    long a = 0, b = 0;
    Entry entry;
    ASSERT_TRUE(entry.readWhole(a) && entry.readWhole(b));
    EXPECT_EQ(entry.moreOnLine(), c.more);
  }
}

// Input that arrives as a pipe hands it over, a batch at a time; it reports
// the most the console held for input whenever it is asked for more.
class FloodInput : public testing_support::ScriptedInput {
 public:
  FloodInput(pc::Clock& clock, const pc::Console& console) : testing_support::ScriptedInput(clock), console_(console) {}
  bool pull(std::deque<std::uint8_t>& into) override {
    peak = std::max(peak, console_.bufferedBytes());
    bool more = testing_support::ScriptedInput::pull(into);
    peak = std::max(peak, console_.bufferedBytes());
    return more;
  }
  std::size_t peak = 0;

 private:
  const pc::Console& console_;
};

TEST(Entries, ATenMegabyteLineIsRefusedWithBoundedMemory) {
  constexpr std::size_t kTenMegabytes = 10u << 20;
  constexpr std::size_t kBound = 16u << 20;
  // Numbers at the front and the back, so that no cut of the line could
  // read as an entry either.
  std::string flood = "6.5 2" + std::string(kTenMegabytes, '3') + " 100\n";
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  pc::Console& screen = rig.machine().console();
  auto input = std::make_unique<FloodInput>(rig.clock(), screen);
  FloodInput* in = input.get();
  input->type(flood + "1 90\n");
  screen.setInput(std::move(input));
  float f = 0;
  long i = 0;
  {
    Entry entry;
    EXPECT_FALSE(entry.readDecimal(f) && entry.readWhole(i));
    EXPECT_EQ(entry.failure(), ReadFailure::kLineTooLong);
  }
  EXPECT_LT(in->peak, kBound);
  EXPECT_LT(screen.bufferedBytes(), kBound);
  // The line after the flood is read as it was typed.
  Entry next;
  EXPECT_TRUE(next.readDecimal(f) && next.readWhole(i));
  EXPECT_FLOAT_EQ(f, 1.0f);
  EXPECT_EQ(i, 90);
}

}  // namespace
