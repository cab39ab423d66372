// The image line download against a scripted camera: the window packet, the
// order and pacing of the line commands, raw and coded lines, the echo test,
// and what is stored when a line's data are too many or too few; and how many
// lines the download tells its caller it stored whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "serial/serial_line.h"
#include "tests/support/bytes.h"
#include "tests/support/rig.h"
#include "tests/support/scripted_camera.h"

using testing_support::Rig;
using testing_support::ScriptedCamera;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint8_t kUntouched = 0x55;  // what the buffer holds before a download

// A camera that acknowledges every write, answers reads with zeros, and
// answers line commands from a table (no entry: silence).
class LineReadout : public ::testing::Test {
 protected:
  LineReadout() : rig(nullptr), camera(rig.clock()) {
    camera.setResponder([this](const st4sim::Packet& p) -> Bytes {
      switch (p.kind) {
        case st4sim::Packet::Kind::kWrite:
          return guider::encodeAcknowledge();
        case st4sim::Packet::Kind::kRead:
          return guider::encodeReadReply(Bytes(p.count, 0));
        case st4sim::Packet::Kind::kLine:
          requested.push_back(p.line);
          if (auto it = lines.find(p.line); it != lines.end()) return it->second;
          return {};
      }
      return {};
    });
    rig.machine().attachCom1(&camera);
    guider = guider::St4Guider::create();
    std::fill(guider->image.get(), guider->image.get() + guider::kImageBytes, kUntouched);
    rig.clearWire();
    rig.clearOutput();
    camera.packets.clear();
  }
  ~LineReadout() override {
    guider::St4Guider::destroy(guider);
    rig.machine().detachCom1();
  }

  // The camera's answer for `line`: echo, count, data, trailer.
  static Bytes exchange(std::uint8_t line, std::uint8_t count, const Bytes& data,
                        std::uint8_t trailer = 0xA7) {
    // Reserved first: GCC 12 at -O2 takes an insert into the two-byte
    // vector of an initialiser list for a write past its end.
    Bytes r;
    r.reserve(data.size() + 3);
    r.push_back(static_cast<std::uint8_t>(0x40 + line));
    r.push_back(count);
    r.insert(r.end(), data.begin(), data.end());
    r.push_back(trailer);
    return r;
  }
  static Bytes rawLine(std::uint8_t line, std::size_t width, std::uint8_t first) {
    Bytes data;
    for (std::size_t i = 0; i < width; ++i) data.push_back(static_cast<std::uint8_t>(first + i));
    return exchange(line, static_cast<std::uint8_t>(width), data);
  }
  Bytes stored(int line, int column, int n) const {
    const std::uint8_t* at = guider->image.get() + line * guider::kChipColumns + column;
    return Bytes(at, at + n);
  }
  // The bytes the PC sent after the window packet.
  Bytes commandsSent() const {
    Bytes s = rig.sent();
    return s.size() > 8 ? Bytes(s.begin() + 8, s.end()) : Bytes{};
  }

  Rig rig;
  ScriptedCamera camera;
  guider::St4Guider* guider = nullptr;
  std::map<std::uint8_t, Bytes> lines;
  std::vector<std::uint8_t> requested;
};

TEST_F(LineReadout, FirstLineAtEndLineSendsOnlyTheWindow) {
  const guider::LineDownload got = guider->readImageLines(7, 10, 7, 19, 1);
  EXPECT_EQ(got.wholeLines, 0);
  EXPECT_BYTES((Bytes{0x01, 0x05, 0x01, 0x32, 0x00, 0x0A, 0x0A, 0x4D}), rig.sent());
  EXPECT_TRUE(requested.empty());
  EXPECT_EQ(got.end, guider::LineDownload::End::kComplete);
  EXPECT_EQ(got.status(), 0);
}

struct LineOrderCase {
  const char* name;
  std::int16_t firstLine, endLine, lineStep;
  std::vector<std::uint8_t> lines;
};

class LineOrder : public LineReadout, public ::testing::WithParamInterface<LineOrderCase> {};

TEST_P(LineOrder, EachCommandPairFollowsThePreviousTrailer) {
  const LineOrderCase& c = GetParam();
  for (std::uint8_t l : c.lines) lines[l] = rawLine(l, 10, static_cast<std::uint8_t>(l * 16));
  // Every line asked for came whole.
  EXPECT_EQ(guider->readImageLines(c.firstLine, 10, c.endLine, 19, c.lineStep).wholeLines,
            static_cast<std::int16_t>(c.lines.size()));

  Bytes expected;
  for (std::uint8_t l : c.lines)
    expected.insert(expected.end(), {std::uint8_t(0x40 + l), std::uint8_t(0x40 + l)});
  EXPECT_BYTES(expected, commandsSent());
  EXPECT_EQ(requested, c.lines);

  // On the wire: window, ack, then per line two commands and its whole reply
  // (13 bytes) before the next command goes out.
  std::string directions;
  for (const auto& w : rig.wire()) directions += w.dir;
  std::string want = std::string(8, '>') + "<";
  for (std::size_t i = 0; i < c.lines.size(); ++i) want += ">>" + std::string(13, '<');
  EXPECT_EQ(directions, want);
  for (std::uint8_t l : c.lines)
    EXPECT_EQ(stored(l, 10, 1)[0], static_cast<std::uint8_t>(l * 16)) << "line " << int(l);
}

INSTANTIATE_TEST_SUITE_P(, LineOrder,
                         ::testing::Values(LineOrderCase{"EveryLine", 0, 3, 1, {0, 1, 2}},
                                           LineOrderCase{"EverySecond", 0, 5, 2, {0, 2, 4}},
                                           LineOrderCase{"ToTheLastLine", 160, 165, 4, {160, 164}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineReadout, RawLineTakesExactlyTheWindowWhateverTheCount) {
  for (std::uint8_t count : {10, 200}) {
    SCOPED_TRACE(count);
    std::fill(guider->image.get(), guider->image.get() + guider::kImageBytes, kUntouched);
    Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    lines[2] = exchange(2, count, data);
    lines[3] =
        exchange(3, count, Bytes(10, 0x33));  // line 3 is only read right if line 2's trailer was
    const guider::LineDownload got = guider->readImageLines(2, 10, 4, 19, 1);

    EXPECT_EQ(rig.out(), "");
    EXPECT_EQ(got.status(), 0);
    EXPECT_BYTES(data, stored(2, 10, 10));
    EXPECT_BYTES(Bytes(10, 0x33), stored(3, 10, 10));
    EXPECT_EQ(stored(2, 9, 1)[0], kUntouched);
    EXPECT_EQ(stored(2, 20, 1)[0], kUntouched);
  }
}

struct CodedCase {
  const char* name;
  std::uint8_t count;
  Bytes data;
  Bytes pixels;
};

class CodedLine : public LineReadout, public ::testing::WithParamInterface<CodedCase> {};

TEST_P(CodedLine, DecodesThenReadsTheTrailer) {
  const CodedCase& c = GetParam();
  lines[5] = exchange(5, c.count, c.data);
  lines[6] = rawLine(6, 10, 0x90);
  const guider::LineDownload got = guider->readImageLines(5, 10, 7, 19, 1);

  EXPECT_EQ(rig.out(), "");
  EXPECT_EQ(got.status(), 0);
  EXPECT_BYTES(c.pixels, stored(5, 10, static_cast<int>(c.pixels.size())));
  EXPECT_EQ(stored(5, 10 + static_cast<int>(c.pixels.size()), 1)[0], kUntouched);
  EXPECT_EQ(stored(6, 10, 1)[0], 0x90);
}

INSTANTIATE_TEST_SUITE_P(
    , CodedLine,
    ::testing::Values(
        CodedCase{"HighHalfOfLastByteUnused", 3, {0x64, 0x21, 0x0F}, {100, 101, 103, 102}},
        CodedCase{"Escape", 3, {0x20, 0x58, 0x0C}, {32, 197}},
        CodedCase{"EscapeEndingInLastByte", 3, {0x20, 0x81, 0x3C}, {32, 33, 60}},
        CodedCase{"CountOne", 1, {0x9A}, {0x9A}}, CodedCase{"WrapUp", 2, {250, 0x07}, {250, 1}},
        CodedCase{"WrapDown", 2, {3, 0x0C}, {3, 255}},
        // The choices for data that run out: nothing more is stored.
        CodedCase{"CountZero", 0, {}, {}},
        CodedCase{"EscapeInLowHalfOfLastByte", 3, {0x20, 0x31, 0x08}, {32, 33, 36}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineReadout, CodedSurplusGoesOnIntoTheBufferAndStopsAtItsEnd) {
  // 11 data bytes give 20 pixels for a window of 12 columns (180-191).
  Bytes data{10};
  for (int i = 0; i < 10; ++i) data.push_back(0x11);
  Bytes pixels;
  for (int i = 0; i < 20; ++i) pixels.push_back(static_cast<std::uint8_t>(10 + i));
  lines[163] = exchange(163, 11, data);
  lines[164] = exchange(164, 11, data);
  const guider::LineDownload got = guider->readImageLines(163, 180, 165, 191, 1);

  EXPECT_EQ(got.status(), 0);  // no byte missing: the stream stayed in step
  // Line 163's surplus lands in the first 8 pixels of line 164 until line
  // 164 itself overwrites them ...
  EXPECT_BYTES(Bytes(pixels.begin(), pixels.begin() + 12), stored(163, 180, 12));
  EXPECT_BYTES(Bytes(pixels.begin(), pixels.begin() + 12), stored(164, 180, 12));
  EXPECT_BYTES(Bytes(pixels.begin() + 12, pixels.end()), stored(164, 0, 8));
  // ... and line 164's surplus, past the buffer, is dropped after decoding:
  // the download ends once its trailer has arrived.
  EXPECT_GE(rig.clock().now(), rig.wire().back().t);
  EXPECT_EQ(rig.wire().back().dir, '<');
}

TEST_F(LineReadout, TimedOutCountEndsTheLineAndTheDownloadGoesOn) {
  lines[1] = {0x41};  // the echo and nothing else
  lines[2] = rawLine(2, 10, 0x20);
  // Line 2 is stored too, but the first line stored whole is not there.
  const guider::LineDownload got = guider->readImageLines(1, 10, 3, 19, 1);
  EXPECT_EQ(got.wholeLines, 0);

  EXPECT_EQ(rig.out(), "");
  EXPECT_EQ(got.end, guider::LineDownload::End::kBytesMissed);
  EXPECT_EQ(got.missedBytes, 2);  // the count and the trailer
  EXPECT_EQ(got.status(), 2);
  EXPECT_EQ(stored(1, 10, 1)[0], kUntouched);
  EXPECT_EQ(stored(2, 10, 1)[0], 0x20);
}

TEST_F(LineReadout, WrongEchoEndsTheDownloadAndEmptiesTheQueue) {
  lines[8] = rawLine(8, 10, 0x80);
  lines[9] = rawLine(9, 10, 0x90);
  camera.setResponder([this](const st4sim::Packet& p) -> Bytes {
    if (p.kind == st4sim::Packet::Kind::kLine && p.line == 10) {
      // The whole answer arrives at once, so bytes wait behind the bad echo.
      camera.sendWhole();
      return {0x4B, 0x0A, 0x01, 0x02, 0x03};
    }
    if (p.kind == st4sim::Packet::Kind::kLine) return lines[p.line];
    return p.kind == st4sim::Packet::Kind::kWrite ? guider::encodeAcknowledge()
                                                  : guider::encodeReadReply(Bytes(p.count, 0));
  });
  const guider::LineDownload got = guider->readImageLines(8, 10, 13, 19, 1);
  EXPECT_EQ(got.wholeLines, 2);  // lines 8 and 9

  EXPECT_EQ(rig.out(), "Bad get line 10 75\n");
  EXPECT_EQ(got.end, guider::LineDownload::End::kBadEcho);
  EXPECT_EQ(got.status(), guider::kStatusFailed);
  EXPECT_EQ(rig.received().back(), 0x03);               // everything arrived ...
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);  // ... and was thrown away
  EXPECT_BYTES((Bytes{0x48, 0x48, 0x49, 0x49, 0x4A, 0x4A}), commandsSent());
  EXPECT_EQ(stored(8, 10, 1)[0], 0x80);
  EXPECT_EQ(stored(9, 10, 1)[0], 0x90);
  EXPECT_EQ(stored(10, 10, 1)[0], kUntouched);
}

TEST_F(LineReadout, AStopAskedBetweenLinesEndsTheDownloadBeforeTheNextCommand) {
  for (std::uint8_t l = 0; l < 5; ++l) lines[l] = rawLine(l, 10, static_cast<std::uint8_t>(0x10 * (l + 1)));
  int asked = 0;
  guider::LineHooks stop;
  stop.stopAsked = [&] { return ++asked == 3; };  // before line 2
  const guider::LineDownload got = guider->readImageLines(0, 10, 5, 19, 1, stop);

  EXPECT_EQ(requested, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_BYTES((Bytes{0x40, 0x40, 0x41, 0x41}), commandsSent());
  EXPECT_EQ(got.status(), guider::kStatusFailed);
  EXPECT_EQ(got.end, guider::LineDownload::End::kStopped);
  EXPECT_EQ(got.wholeLines, 2);
  EXPECT_EQ(rig.out(), "");  // the one who stopped it says so
  EXPECT_EQ(stored(1, 10, 1)[0], 0x20);
  EXPECT_EQ(stored(2, 10, 1)[0], kUntouched);

  // Without a stop the next download runs whole and is not marked stopped.
  const guider::LineDownload again = guider->readImageLines(0, 10, 5, 19, 1);
  EXPECT_EQ(again.status(), 0);
  EXPECT_EQ(again.end, guider::LineDownload::End::kComplete);
}

TEST_F(LineReadout, WithoutImageBufferNothingIsAsked) {
  guider->image.reset();
  const guider::LineDownload got = guider->readImageLines(0, 0, 165, 191, 1);
  EXPECT_EQ(got.wholeLines, 0);
  EXPECT_EQ(rig.out(), "No image buffer\n");
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(got.end, guider::LineDownload::End::kNoBuffer);
  EXPECT_EQ(got.status(), guider::kStatusFailed);
}

}  // namespace
