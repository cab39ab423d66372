// The simulated camera's picture and its line download: the frame an
// exposure ends with, the column window at 0x32-0x33, and the answer to a
// line command pair, coded when that is shorter than the raw pixels.
#include <cstddef>

#include "guider/st4_wire.h"
#include "st4sim/camera.h"
#include "st4sim/line_codec.h"

namespace st4sim {

namespace {

constexpr std::size_t kFrameBytes = static_cast<std::size_t>(guider::kImageBytes);
constexpr std::uint8_t kEscape = 8;

// One pixel's codes after `previous`: a difference that fits, else an escape.
void appendCodes(std::vector<std::uint8_t>& codes, std::uint8_t previous, std::uint8_t pixel) {
  const int d = static_cast<std::int8_t>(static_cast<std::uint8_t>(pixel - previous));
  if (d >= -7 && d <= 7) {
    codes.push_back(static_cast<std::uint8_t>(d & 0x0F));
  } else {
    codes.push_back(kEscape);
    codes.push_back(static_cast<std::uint8_t>(pixel & 0x0F));
    codes.push_back(static_cast<std::uint8_t>(pixel >> 4));
  }
}

}  // namespace

std::vector<std::uint8_t> encodeLine(const std::uint8_t* pixels, std::size_t width) {
  std::vector<std::uint8_t> data;
  if (width < 2) return data;
  std::vector<std::uint8_t> codes;
  codes.reserve(3 * width);
  bool lastPlain = false;
  for (std::size_t i = 1; i < width; ++i) {
    const std::size_t before = codes.size();
    appendCodes(codes, pixels[i - 1], pixels[i]);
    lastPlain = codes.size() - before == 1;
  }

  // The receiver stops after the pixel that holds the low half of the last
  // data byte. With an odd number of codes that is the last code; with an
  // even number ending in a plain difference it would be the one before, and
  // the last pixel would be lost. Every pixel costs an odd number of codes,
  // so the parity is fixed by the width: the last pixel is then sent as an
  // escape, whose three codes straddle the low half of the last byte.
  if (codes.size() % 2 == 0 && lastPlain) {
    codes.pop_back();
    codes.push_back(kEscape);
    codes.push_back(static_cast<std::uint8_t>(pixels[width - 1] & 0x0F));
    codes.push_back(static_cast<std::uint8_t>(pixels[width - 1] >> 4));
  }

  data.reserve(1 + (codes.size() + 1) / 2);
  data.push_back(pixels[0]);
  for (std::size_t i = 0; i < codes.size(); i += 2) {
    const std::uint8_t high = i + 1 < codes.size() ? codes[i + 1] : 0;
    data.push_back(static_cast<std::uint8_t>(codes[i] | (high << 4)));
  }
  return data;
}

std::vector<std::uint8_t> decodeLine(const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t> pixels;
  if (n == 0) return pixels;
  pixels.reserve(2 * n);
  std::uint8_t value = data[0];
  pixels.push_back(value);
  // The receiver's reader: a byte is fetched for a low half, and the line
  // ends between pixels once every byte has been fetched.
  std::size_t next = 1;
  std::size_t left = n - 1;
  std::uint8_t byte = 0;
  bool highHalfNext = false;
  auto code = [&]() -> std::uint8_t {
    if (highHalfNext) {
      highHalfNext = false;
      return static_cast<std::uint8_t>(byte >> 4);
    }
    byte = data[next++];
    --left;
    highHalfNext = true;
    return static_cast<std::uint8_t>(byte & 0x0F);
  };
  while (left != 0) {
    const std::uint8_t c = code();
    if (c == kEscape) {
      if (left == 0) break;  // its value codes would lie beyond the data
      value = code();
      value = static_cast<std::uint8_t>(value | (code() << 4));
    } else {
      value = static_cast<std::uint8_t>(c < kEscape ? value + c : value + c - 16);
    }
    pixels.push_back(value);
  }
  return pixels;
}

std::vector<std::uint8_t> lineExchange(std::uint8_t line, const std::uint8_t* pixels,
                                       std::size_t width) {
  std::vector<std::uint8_t> reply;
  const std::vector<std::uint8_t> code = encodeLine(pixels, width);
  const bool coded = !code.empty() && code.size() < width;
  reply.reserve(3 + (coded ? code.size() : width));
  reply.push_back(static_cast<std::uint8_t>(guider::kLineCommand + line));
  if (coded) {
    reply.push_back(static_cast<std::uint8_t>(code.size()));
    reply.insert(reply.end(), code.begin(), code.end());
  } else {
    reply.push_back(static_cast<std::uint8_t>(width));
    reply.insert(reply.end(), pixels, pixels + width);
  }
  // The receiver does not look at the trailer; the camera puts the low byte
  // of the data's sum there, which a log of the line can be checked with.
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < reply.size(); ++i) sum = static_cast<std::uint8_t>(sum + reply[i]);
  reply.push_back(sum);
  return reply;
}

void Camera::captureFrame(double seconds) {
  sky_.render(frame_, seconds);
  frame_.resize(kFrameBytes, 0);  // a shorter rendering reads as black
}

std::vector<std::uint8_t> Camera::lineReply(std::uint8_t line) {
  if (line >= guider::kChipLines) return {};
  // Asked before any exposure: the picture of the default one.
  if (frame_.size() != kFrameBytes) captureFrame();
  const int first = peek(1, guider::kColumnWindow);
  const int width = peek(1, guider::kWindowWidth);
  // No window has been set (the camera wakes with 0 there, and the driver
  // never asks for an empty one): a command pair now can only be line noise,
  // such as a packet sent at the wrong speed, and answering it would put a
  // line on the wire in the middle of the PC's packets.
  if (width == 0) return {};
  // Columns past the chip's edge read as 0 rather than as the next line.
  std::uint8_t pixels[256] = {};
  const std::uint8_t* row = frame_.data() + static_cast<std::size_t>(line) * guider::kChipColumns;
  for (int c = 0; c < width && first + c < guider::kChipColumns; ++c) pixels[c] = row[first + c];
  return lineExchange(line, pixels, static_cast<std::size_t>(width));
}

}  // namespace st4sim
