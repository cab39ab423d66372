// Cameras whose read replies end otherwise than the simulated camera's
// (with the data bytes' sum, with 0, with junk), end to end: start-up, G,
// P and S show what they show against the simulated camera itself, and
// the start-up block says how the camera's replies end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "tests/support/program_run.h"
#include "tests/support/reply_ending_line.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using testing_support::ReplyEndingLine;
using testing_support::Rig;
using Ending = ReplyEndingLine::Ending;

namespace {

const std::string kReplyLine = "\tReply check byte: ";

// The whole session's screen against the camera behind `ending`, with the
// start-up block's line on the reply check byte taken out into `said`.
std::string session(Ending ending, std::string& said) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  ReplyEndingLine line(rig.clock(), ending);
  rig.machine().attachCom1(&line);
  rig.keys().type("GPS10 20\nGQ");
  EXPECT_EQ(testing_support::runProgram(), 0);
  rig.machine().detachCom1();
  std::string out = rig.out();
  said.clear();
  const std::size_t at = out.find(kReplyLine);
  if (at != std::string::npos) {
    const std::size_t end = out.find('\n', at) + 1;
    said = out.substr(at, end - at);
    out.erase(at, end - at);
  }
  return out;
}

TEST(ReplyEndings, EveryCameraPassesStartUpGPAndSAsTheSimulatedOne) {
  testing_support::TempDir dir("reply_endings");
  ASSERT_TRUE(dir.enter());
  ASSERT_TRUE(dir.write("guider.cfg", "guide scope\n500 1\n"));
  std::string said;
  const std::string reference = session(Ending::asSent, said);
  EXPECT_EQ(said, kReplyLine + "sum of all bytes before it, as in requests\n");
  // What the simulated camera's session showed: the greeting answered, the
  // readings and the new reference position.
  EXPECT_EQ(reference.find("did not work"), std::string::npos) << reference;
  EXPECT_EQ(reference.find("not answering"), std::string::npos) << reference;
  EXPECT_NE(reference.find("MaxPixel (Real): Value:"), std::string::npos) << reference;
  EXPECT_NE(reference.find("Guidestar at X:10, Y:20\n"), std::string::npos) << reference;

  const struct {
    const char* name;
    Ending ending;
    const char* rule;
  } cases[] = {
      {"data's sum", Ending::dataSum, "sum of the data bytes\n"},
      {"always 0", Ending::zero, "none (replies held to their count and length)\n"},
      {"junk", Ending::junk, "none (replies held to their count and length)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session(c.ending, said), reference);
    EXPECT_EQ(said, kReplyLine + c.rule);
  }
}

}  // namespace
