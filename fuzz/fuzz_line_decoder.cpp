// The image line download alone: window, line commands, echoes, counts and
// data of the fuzzer's choosing.
//
// Three ways to answer, picked by the input's last byte:
//   coded    a good camera: each line is the fuzzer's pixels put through the
//            camera's own encoder; afterwards the buffer must hold exactly
//            those pixels in the window and nothing anywhere else.
//   raw      the fuzzer writes the line exchange itself (echo right or
//            wrong, any count, any data, cut short anywhere), with any
//            arguments at all, in range or not.
//   endless  a camera that answers every line properly for ever, with any
//            arguments: the download must still end.
// The image buffer is the record's own, allocated at its exact size, so
// AddressSanitizer sees a byte stored past its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "guider/st4_guider.h"
#include "st4sim/line_codec.h"

namespace {

using fuzz_support::fail;
using st4sim::Packet;

constexpr std::uint8_t kUntouched = 0xA5;
// The line counter has 256 values: a download that asks for more lines
// than that has gone round and would go on for ever.
constexpr int kMostLineCommands = 256;

enum class Mode { kCoded, kRaw, kEndless };

class LineCamera : public fuzz_support::PacketFarEnd {
 public:
  LineCamera(pc::Clock& clock, Mode mode, std::vector<std::uint8_t> stream, int width)
      : PacketFarEnd(clock), mode_(mode), stream_(std::move(stream)), width_(width) {}

  // The pixels each line was sent with (coded mode), in request order.
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> sentLines;
  int lineCommands = 0;

 protected:
  void onPacket(const Packet& p) override {
    if (p.kind == Packet::Kind::kWrite) {
      send(guider::encodeAcknowledge());  // the window
      return;
    }
    if (p.kind != Packet::Kind::kLine) return;
    if (++lineCommands > kMostLineCommands) fail("readImageLines", "the download does not end");
    const std::uint8_t echo = static_cast<std::uint8_t>(guider::kLineCommand + p.line);
    if (mode_ == Mode::kRaw) {
      if (at_ >= stream_.size()) return;  // fallen silent
      std::uint8_t tag = stream_[at_++];
      std::vector<std::uint8_t> reply;
      if (tag & 0x80) {
        reply.push_back(echo);
      } else if (at_ < stream_.size()) {
        reply.push_back(stream_[at_++]);
      }
      std::size_t n = at_ < stream_.size() ? stream_[at_++] : 0;
      for (; n > 0 && at_ < stream_.size(); --n) reply.push_back(stream_[at_++]);
      send(reply);
      return;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_), 0);
    if (mode_ == Mode::kCoded)
      for (std::uint8_t& px : pixels) px = at_ < stream_.size() ? stream_[at_++] : 0;
    sentLines.emplace_back(p.line, pixels);
    send(st4sim::lineExchange(p.line, pixels.data(), pixels.size()));
  }

 private:
  Mode mode_;
  std::vector<std::uint8_t> stream_;
  std::size_t at_ = 0;
  int width_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Mode mode = static_cast<Mode>(in.ConsumeIntegralInRange<int>(0, 2));
  std::int16_t firstLine, firstColumn, endLine, lastColumn, lineStep;
  if (mode == Mode::kCoded) {
    // The ranges the caller keeps to; coded lines need two pixels or more
    // to be coded at all, but a one-column window goes raw and is checked
    // the same way.
    firstColumn = in.ConsumeIntegralInRange<std::int16_t>(0, 191);
    lastColumn = in.ConsumeIntegralInRange<std::int16_t>(firstColumn, 191);
    firstLine = in.ConsumeIntegralInRange<std::int16_t>(0, 164);
    endLine = in.ConsumeIntegralInRange<std::int16_t>(firstLine, 165);
    lineStep = in.ConsumeIntegralInRange<std::int16_t>(1, static_cast<std::int16_t>(256 - endLine));
  } else {
    firstLine = in.ConsumeIntegral<std::int16_t>();
    firstColumn = in.ConsumeIntegral<std::int16_t>();
    endLine = in.ConsumeIntegral<std::int16_t>();
    lastColumn = in.ConsumeIntegral<std::int16_t>();
    lineStep = in.ConsumeIntegral<std::int16_t>();
  }
  const int width = lastColumn - firstColumn + 1;
  std::vector<std::uint8_t> stream = in.ConsumeRemainingBytes<std::uint8_t>();

  fuzz_support::FuzzPc machine(nullptr);
  // An endless camera answers each line with a window's worth of pixels; a
  // window beyond what the camera can hold (0x33 is one byte) is cut to it.
  int sentWidth = width < 1 ? 1 : (width > 255 ? 255 : width);
  LineCamera camera(machine.clock(), mode, std::move(stream), sentWidth);
  machine.machine().attachCom1(&camera);
  guider::St4Guider* g = guider::St4Guider::create();
  if (!g) fail("create", "no record");
  std::uint8_t* image = g->imageBuffer();
  std::fill(image, image + guider::kImageBytes, kUntouched);

  const guider::LineDownload got = g->readImageLines(firstLine, firstColumn, endLine, lastColumn, lineStep);

  if (mode == Mode::kCoded) {
    if (got.status() != 0)
      fail("readImageLines", "a good camera's download reports " + std::to_string(got.status()));
    std::vector<std::uint8_t> expected(guider::kImageBytes, kUntouched);
    int expectedLine = firstLine;
    for (const auto& [line, pixels] : camera.sentLines) {
      if (line != expectedLine) fail("readImageLines", "line " + std::to_string(line) + " asked out of turn");
      expectedLine += lineStep;
      for (int c = 0; c < width; ++c) expected[line * guider::kChipColumns + firstColumn + c] = pixels[c];
    }
    if (expectedLine < endLine) fail("readImageLines", "stopped before its end line");
    for (int i = 0; i < guider::kImageBytes; ++i) {
      if (image[i] != expected[i])
        fail("readImageLines", "byte " + std::to_string(i) + " is " + std::to_string(image[i]) +
                                   ", sent " + std::to_string(expected[i]));
    }
  }

  guider::St4Guider::destroy(g);
  machine.machine().detachCom1();
  return 0;
}
