// The whole program, end to end on the virtual clock, against cameras that
// misbehave: one that is silent, one whose line garbles every byte both
// ways, one that answers every read with 0xFF bytes, one that sends bursts
// of stray bytes between its answers, and one that drops off the line in
// the middle of a tracking run. Start-up and every command must end within
// the time their bounded polls allow, show what a failed exchange gives
// (the greeting's complaint, zeros, "timeout on relay"), and Q must still
// end the program.
//
// Also here: the line download against a camera that answers every line
// properly for ever, with a line step that would make the 8-bit line
// counter go round (found by the line decoder's fuzz target).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "guider/st4_guider.h"
#include "pc/text_console.h"
#include "st4sim/packet_parser.h"
#include "st4sim/simulator.h"
#include "tests/support/bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::Rig;

const std::string kReady = "\n\n OK, now in guider mode, select command\n";
const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";
const std::string kClear = "\x1b[2J\x1b[H";

// ---- the line between the PC and the simulated camera, with a fault on it ----------------

enum class Fault {
  kNone,     // a clean line (the camera may still be configured silent or faulty)
  kGarble,   // every byte garbled, both ways, as a receiver at the wrong speed sees it
  kStray,    // after each complete answer, a burst of bytes nobody asked for
  kDropOff,  // the camera goes off the line for good at `dropAt`
  kEcho,     // no camera: the line sends back every byte the PC sends (a loop-back plug)
};

// Bytes that look like the start of a read reply, an acknowledgement and a
// line echo: what would do the most harm if a packet took them for its reply.
const std::vector<std::uint8_t> kStrayBurst = {0x02, 0x06, 0x40, 0xFF, 0x02, 0x01, 0x00, 0x06};

class FaultyLine : public pc::FarEnd {
 public:
  FaultyLine(pc::Clock& clock, Fault fault, const st4sim::SimConfig& config = {})
      : clock_(clock), fault_(fault), sim_(clock, config), parser_([this](const st4sim::Packet& p) {
          if (p.kind == st4sim::Packet::Kind::kWrite) answers_.push_back(1);
          if (p.kind == st4sim::Packet::Kind::kRead) answers_.push_back(p.count + 3);
          if (p.kind == st4sim::Packet::Kind::kLine && ++lineCommands >= lineLimit) dropAt = clock_.now();
        }) {
    sim_.setOutput([this](std::uint8_t b) { toPc(b); });
  }

  void fromPc(std::uint8_t byte, const pc::LineSettings& pcSide) override {
    if (gone()) return;
    if (fault_ == Fault::kEcho) {
      if (uart_) uart_->deliver(byte);
      return;
    }
    // Only what the camera can make out gets an answer.
    if (pcSide.sameFraming(sim_.ownSettings())) {
      parser_.feed(byte, clock_.now());
    } else {
      parser_.reset();
    }
    sim_.fromPc(fault_ == Fault::kGarble ? st4sim::garble(byte) : byte, pcSide);
  }
  void settingsChanged(const pc::LineSettings& pcSide) override { sim_.settingsChanged(pcSide); }
  void disconnect() override {
    sim_.disconnect();
    pc::FarEnd::disconnect();
  }

  st4sim::Camera& camera() { return sim_.camera(); }
  double dropAt = INFINITY;
  // The camera also drops off once it has been asked for this many lines.
  int lineLimit = INT_MAX;
  int lineCommands = 0;

 private:
  bool gone() const { return clock_.now() >= dropAt; }

  void toPc(std::uint8_t byte) {
    if (gone() || !uart_) return;
    uart_->deliver(fault_ == Fault::kGarble ? st4sim::garble(byte) : byte);
    // The burst comes with the answer's last byte, before the PC can send
    // anything again: it lies in the queue when the next packet starts.
    if (fault_ == Fault::kStray && !answers_.empty() && --answers_.front() == 0) {
      answers_.pop_front();
      for (std::uint8_t b : kStrayBurst) uart_->deliver(b);
    }
  }

  pc::Clock& clock_;
  Fault fault_;
  st4sim::Simulator sim_;
  st4sim::PacketParser parser_;
  std::deque<int> answers_;  // bytes still to come of each answer
};

// The screen, with the process time of every command line: the time
// between two of them is what the command in between took.
class TimedScreen : public pc::OutputSink {
 public:
  explicit TimedScreen(pc::Clock& clock) : clock_(clock) {}
  void out(const char* data, std::size_t n) override {
    std::string chunk(data, n);
    text += chunk;
    if (chunk == kCommandLine) commandLines.push_back(clock_.now());
  }
  void err(const char* data, std::size_t n) override { errText.append(data, n); }

  std::string text, errText;
  std::vector<double> commandLines;

 private:
  pc::Clock& clock_;
};

// A session in a folder of its own with a guider.cfg (500 mm, orientation
// 1), so that start-up greets the camera.
class Misbehaving : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.enter());
    ASSERT_TRUE(dir_.write("guider.cfg", "guide scope\n500 1\n"));
  }
  void TearDown() override {
    if (line_) rig_->machine().detachCom1();
  }

  // A fresh machine with the faulty line on COM1 and the timed screen.
  FaultyLine& attach(Fault fault, const st4sim::SimConfig& config = {}) {
    if (rig_) {
      rig_->machine().detachCom1();
      line_.reset();
      rig_.reset();
    }
    rig_ = std::make_unique<Rig>(static_cast<pc::FarEnd*>(nullptr));
    line_ = std::make_unique<FaultyLine>(rig_->clock(), fault, config);
    rig_->machine().attachCom1(line_.get());
    auto screen = std::make_unique<TimedScreen>(rig_->clock());
    screen_ = screen.get();
    rig_->machine().console().setOutput(std::move(screen));
    return *line_;
  }

  // What each key's command printed: the text between the command line
  // before it and the one after it ("\nfini....\n" for the last, Q).
  std::vector<std::string> commandOutputs() const {
    std::vector<std::string> parts;
    std::string text = screen_->text.substr(screen_->text.find(kCommandLine));
    for (std::size_t at = 0; at < text.size();) {
      EXPECT_EQ(text.compare(at, kCommandLine.size(), kCommandLine), 0) << text.substr(at);
      at += kCommandLine.size();
      std::size_t next = text.find(kCommandLine, at);
      parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next == std::string::npos ? text.size() : next;
    }
    return parts;
  }

  // The start-up's configuration lines and the ready line (or its absence):
  // between the banner and the first command line.
  std::string startupOutput() const {
    const std::string& t = screen_->text;
    std::size_t from = t.find(kClear + "Zorvath....\n");
    std::size_t to = t.find(kCommandLine);
    if (from == std::string::npos || to == std::string::npos) return "(no start-up)";
    from += kClear.size() + 12;
    return t.substr(from, to - from);
  }

  testing_support::TempDir dir_{"misbehaving"};
  std::unique_ptr<Rig> rig_;
  std::unique_ptr<FaultyLine> line_;
  TimedScreen* screen_ = nullptr;
};

// ---- bounds --------------------------------------------------------------------------------

// The longest one reply byte is waited for (25,001 polls of 4 us), with room
// for the byte's own time on the wire. A read of n bytes waits for at most
// n + 3 reply bytes, a write for one.
constexpr double kByteWait = 0.11;
constexpr double replyWait(int n) { return (n + 3) * kByteWait; }
constexpr double kWriteRetry = 4 * kByteWait + 0.1 + 3 * replyWait(2);
constexpr double kBank0Retry = 6 * kByteWait + 0.1 + 5 * replyWait(2);
constexpr double kControlBit = replyWait(1) + kWriteRetry;
constexpr double kGreet = kControlBit + 50 * (0.02 + replyWait(1));
// A camera that answers "busy" all along holds a 5 s move's poll for the
// move's length and 2 s, and one poll more at most.
constexpr double kRelayMove = replyWait(3) + kWriteRetry + 5.0 + guider::kPollGraceSeconds + 0.01 +
                              replyWait(1) + guider::kRelayPollPauseSeconds;
constexpr double kLinkSlow = kWriteRetry + replyWait(1);
constexpr double kStartup = 2 * kLinkSlow + 2 * kGreet + 2 * replyWait(1);

// A relay move against a camera that answers none of its polls: the line's
// 2 s of silence end it, a poll's time-outs past that at most.
constexpr double kQuietRelayMove =
    replyWait(3) + kWriteRetry + guider::kQuietLineSeconds + 0.01 + replyWait(1);
constexpr double kQuietAlignment = 2 * replyWait(3) + 2 * kQuietRelayMove + kControlBit + 6.0;

const std::map<char, double> kCommandBound = {
    {'G', replyWait(2)},
    {'P', replyWait(3)},
    {'F', replyWait(3)},
    {'M', replyWait(1)},
    {'I', kControlBit},
    {'O', kControlBit + 2 * replyWait(1)},  // and the key's reads before and after
    {'T', kControlBit + 2 * replyWait(1)},
    {'R', kBank0Retry},
    {'S', kBank0Retry},
    {'A', 2 * replyWait(3) + 2 * kRelayMove + kControlBit + 6.0},  // and its 6 s of waits

    {'Q', kLinkSlow},
};

// Every command once (S with a position on the chip), then Q.
const std::string kKeys = "GPFMIOTRAS10 20\nQ";
const std::string kCommands = "GPFMIOTRASQ";

std::string maxPixel(int value, int x, int y) {
  char text[160];
  std::snprintf(text, sizeof text, "MaxPixel (Real): Value:%d  X:%d  Y:%d\nMaxPixel (Perc): Value:%d  X:%d  Y:%d\n\n",
                value, x, y, value * 100 / 255, x * 100 / 191, y * 100 / 164);
  return text;
}

constexpr int kEchoed = -2;

// What start-up shows when neither greeting was answered: the firmware
// line when the version read came complete (`version`), else that no
// camera answered (kEchoed: and that the line echoes) and no ready line.
std::string setUpBlock(int version) {
  const std::string block = "Config: GuideFl(mm):500 \n\tResolution: 6 arcsec per pixel \n\tOrientation:1\n";
  const std::string hello = "Hello did not work !!\nHello did not work !!\n";
  if (version == kEchoed)
    return hello +
           "no camera answered on COM1: the line sends back what it is sent\n"
           "  (a loop-back plug, a modem, a serial server set to echo); check what is on COM1\n" +
           block + "\n\n";
  if (version < 0)
    return hello + "no camera answered on COM1;\n  check the cable and the camera's power\n" + block + "\n\n";
  return hello + "ST4 Firmware Version:" + std::to_string(version) + "\n" + block +
         "\tReply check byte: sum of all bytes before it, as in requests\n" + kReady;
}

std::string alignment(const std::string& reading, const std::string& relay, const std::string& verdict) {
  return "Align CCD with Scope Axis.. assume Y axis = UP/Down = DEC.\nStarting Values...\n" + reading + relay +
         "Result Values...\n" + reading + relay + verdict;
}

struct FailingCamera {
  const char* name;
  Fault fault;
  bool silent;
  int readFill;  // -1: reads answer the camera's memory
  std::string startup;
  std::map<char, std::string> results;  // by command key
  // Whether the camera answers the relay polls (busy for ever, so both
  // moves poll until their time is up) or answers none of them.
  bool answersRelayPolls = false;
};

// A silent camera and a garbling line look the same from the PC: no reply
// ever starts properly, so every read leaves its zeroed buffer and every
// relay poll its busy bit.
std::map<char, std::string> nothingComesBack() {
  return {{'G', "camera not answering\n"},
          {'P', "camera not answering\n"},
          {'F', "camera not answering\n"},
          {'M', "camera not answering\n"},
          {'I', "greeting bit not set: camera not answering\n"},
          {'O', "control bit 7 not set: camera not answering\n"},
          {'T', "control bit 4 not set: camera not answering\n"},
          {'R', "guide star not put back to X:50, Y:50: camera not answering\n"},
          // The move's control byte never read: no move out, none back.
          {'A', "Align CCD with Scope Axis.. assume Y axis = UP/Down = DEC.\nStarting Values...\n"
                "camera not answering\ncontrol byte not read: relay not moved\n"
                "Result Values...\ncamera not answering\n"
                "No verdict: the camera did not report the star's position.\n\n"},
          {'S', "--> enter new guidestar x,y\nnew guidestar entered. x:10. y:20.\n"
                "guide star not set: camera not answering (R tries again)\n"},
          {'Q', "\nfini....\n"}};
}

// Every read answered with 0xFF bytes, every write acknowledged: numbers
// that did come, shown as they came.
std::map<char, std::string> allOnes() {
  std::map<char, std::string> r;
  r['G'] = "Guidestar at X:255, Y:255\n";
  r['P'] = maxPixel(255, 255, 255);  // 100 %, 133 %, 155 %
  r['F'] = "Format Flag:0xff  Exposure ls:0xff  Exposure ms:0xff\n";
  r['M'] = "Mode Flag:0xff\n";
  r['I'] = "greeting bit set (the camera clears it when it answers)\n";
  r['O'] = "control bit 7 set: control byte 0xff before, 0xff after\n";
  r['T'] = "control bit 4 set: control byte 0xff before, 0xff after\n";
  r['R'] = "guide star back at X:50, Y:50\n";
  // Bit 2 reads set for ever: both moves use their whole budget, and the
  // star's readings are no measurement of a move that never ended.
  r['A'] = alignment(maxPixel(255, 255, 255), "timeout on relay\n",
                     "No verdict: the camera did not report the end of the declination move.\n\n");
  r['S'] = "--> enter new guidestar x,y\nnew guidestar entered. x:10. y:20.\n";
  r['Q'] = "\nfini....\n";
  return r;
}

void PrintTo(const FailingCamera& c, std::ostream* os) { *os << c.name; }

class FailingCameraSession : public Misbehaving, public ::testing::WithParamInterface<FailingCamera> {};

TEST_P(FailingCameraSession, EveryCommandEndsInTimeWithWhatAFailedExchangeGives) {
  const FailingCamera& c = GetParam();
  st4sim::SimConfig config;
  config.silent = c.silent;
  FaultyLine& line = attach(c.fault, config);
  line.camera().faults.readFill = c.readFill;
  rig_->keys().type(kKeys);

  EXPECT_EQ(testing_support::runProgram(), 0);

  EXPECT_EQ(startupOutput(), c.startup);
  std::vector<std::string> outputs = commandOutputs();
  ASSERT_EQ(outputs.size(), kCommands.size()) << screen_->text;
  const std::vector<double>& t = screen_->commandLines;
  ASSERT_EQ(t.size(), kCommands.size());
  EXPECT_LE(t[0], kStartup);
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    char key = kCommands[i];
    SCOPED_TRACE(std::string("command ") + key);
    EXPECT_EQ(outputs[i], c.results.at(key));
    double took = (i + 1 < t.size() ? t[i + 1] : rig_->clock().now()) - t[i];
    EXPECT_LE(took, kCommandBound.at(key));
    if (key == 'A' && c.answersRelayPolls) {
      // Each move polled for its length and 2 s, not for the 34,465 polls
      // its budget would have given it.
      EXPECT_GE(took, 2 * (5.0 + guider::kPollGraceSeconds));
    } else if (key == 'A') {
      // Seconds, not the hour the polls' time-outs would add up to.
      EXPECT_LE(took, kQuietAlignment);
    }
  }
  // Nothing on the error stream: the failures are the commands' own lines.
  EXPECT_EQ(screen_->errText, "");
}

INSTANTIATE_TEST_SUITE_P(
    , FailingCameraSession,
    ::testing::Values(FailingCamera{"Silent", Fault::kNone, true, -1, setUpBlock(-1), nothingComesBack()},
                      FailingCamera{"GarbledLine", Fault::kGarble, false, -1, setUpBlock(-1), nothingComesBack()},
                      // Every read's reply is its own request: no firmware,
                      // position or flag, however well its bytes sum.
                      FailingCamera{"EchoingLine", Fault::kEcho, true, -1, setUpBlock(kEchoed), nothingComesBack()},
                      FailingCamera{"ReadsAllOnes", Fault::kNone, false, 0xFF, setUpBlock(255), allOnes(), true}),
    [](const ::testing::TestParamInfo<FailingCamera>& info) { return std::string(info.param.name); });

// ---- stray bytes between the answers ---------------------------------------------------------

TEST_F(Misbehaving, StrayBytesBetweenAnswersChangeNothing) {
  // Every packet empties the receive queue before it goes out, so a burst
  // that came after the last answer is never taken for the next one: the
  // session is the same, byte for byte and to the microsecond, as on a
  // clean line. The keys include a tracking run stopped after a few steps.
  const std::string keys = "GPFMIOTRAS10 20\nRL6.5 235\nZ";
  std::string screens[2];
  std::vector<std::uint8_t> sent[2];
  double ended[2] = {};
  for (Fault fault : {Fault::kNone, Fault::kStray}) {
    int i = fault == Fault::kStray;
    attach(fault);
    rig_->keys().type(keys);
    rig_->keys().typeAt(8000.0, "Q");
    EXPECT_EQ(testing_support::runProgram(), 0);
    screens[i] = screen_->text;
    sent[i] = rig_->sent();
    ended[i] = rig_->clock().now();
  }
  EXPECT_EQ(screens[1], screens[0]);
  EXPECT_BYTES(sent[0], sent[1]);
  EXPECT_EQ(ended[1], ended[0]);
  // The clean session did what the keys asked: the greeting worked, the
  // run stepped.
  EXPECT_EQ(screens[0].find("Hello did not work"), std::string::npos);
  EXPECT_NE(screens[0].find("Current GuideStar at:"), std::string::npos);
}

// ---- a camera that drops off during a tracking run ---------------------------------------------

TEST_F(Misbehaving, CameraDroppingOffMidRunLeavesTheRunGoingAndQStillEndsIt) {
  FaultyLine& line = attach(Fault::kDropOff);
  line.dropAt = 400.0;
  // At 500 mm, fold 35: a step every 68.4 s, the first after 34 s.
  rig_->keys().type("L6.5 235\nZ");
  rig_->keys().typeAt(900.0, "Q");
  EXPECT_EQ(testing_support::runProgram(), 0);
  const std::string& text = screen_->text;

  // Steps before the drop show where the camera put the reference; those
  // after it say the camera is not answering, never the 0, 0 of a reply
  // that did not come (which would also warn of the chip's edge).
  std::vector<std::string> positions;
  const std::string mark = "Current GuideStar at: ";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
    positions.push_back(text.substr(at + mark.size(), text.find('\n', at) - at - mark.size()));
  ASSERT_GE(positions.size(), 10u) << text;
  EXPECT_EQ(positions.front(), "X: 97, Y: 83\a");
  const std::string lost = "camera not answering\a";
  std::size_t firstLost = 0;
  while (firstLost < positions.size() && positions[firstLost] != lost) ++firstLost;
  EXPECT_GE(firstLost, 6u);  // the steps due before 400 s came back
  for (std::size_t i = firstLost; i < positions.size(); ++i) EXPECT_EQ(positions[i], lost) << i;
  EXPECT_LT(firstLost, positions.size());
  EXPECT_EQ(text.find("WARNING: within 10 pixels of edge of chip"), std::string::npos);

  // The run stepped on after the drop, and its one-second cycles went on
  // to the key: a failed exchange costs a step cycle a second or two more.
  EXPECT_GE(positions.size() - firstLost, 5u);
  std::size_t cycles = 0;
  const std::string status = "Step Interval Time(sec): 68,  Elapsed Time:";
  for (std::size_t at = text.find(status); at != std::string::npos; at = text.find(status, at + 1)) ++cycles;
  EXPECT_GE(cycles, 850u);

  // Q ended the run and the program, whose shut-down met a silent line.
  const std::string end = "\n\n Comet Tracking Stopped ...\n" + kCommandLine + "\nfini....\n";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // The key came at 900 s; the cycle under way, its step against the
  // silent line, and the shut-down are all that may follow it.
  EXPECT_LE(rig_->clock().now(), 900.0 + 1.0 + kBank0Retry + replyWait(2) + kLinkSlow);
}

// ---- the line download against a camera that never stops answering ----------------------------

TEST_F(Misbehaving, ALineDownloadWhoseStepWouldGoRoundEndsWhereTheCounterWraps) {
  // Outside the ranges a caller keeps to: from line 17 in steps of 128 to an
  // end line of 200, the 8-bit counter runs 17, 145, then would wrap to 17
  // again and ask for the same lines for ever from a camera that answers.
  // (Should the download go round after all, the camera drops off after
  // eight lines, and the download ends at the missing echo.)
  FaultyLine& line = attach(Fault::kNone);
  line.lineLimit = 8;
  guider::St4Guider* g = guider::St4Guider::create();
  ASSERT_NE(g, nullptr);
  std::vector<int> asked;
  rig_->clearWire();
  const guider::LineDownload got = g->readImageLines(17, 0, 200, 9, 128);
  std::vector<std::uint8_t> sent = rig_->sent();
  for (std::size_t i = 0; i + 1 < sent.size(); ++i)
    if (sent[i] == sent[i + 1] && sent[i] >= 0x40) asked.push_back(sent[i++] - 0x40);
  EXPECT_EQ(asked, (std::vector<int>{17, 145}));
  EXPECT_EQ(got.status(), 0);
  guider::St4Guider::destroy(g);
}

}  // namespace
