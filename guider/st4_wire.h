// The ST-4's serial protocol as both ends of the line speak it: the packet
// framing, the device memory the packets address, the bits the camera acts
// on, the chip's size, and the encoder of the camera's replies to read and
// write packets. The driver (guider/) and the simulated camera (st4sim/)
// both take their vocabulary from here, so the two cannot drift apart.
//
//   write   0x01, n + 3, bank, address low, address high, n data bytes, check
//   read    0x02, n, bank, address low, address high, check
//   line    0x40 + line (0-164), sent twice
//   answers 0x06 to a write; 0x02, n, n data bytes, check to a read
//
// A request's check byte is the low 8 bits of the sum of the bytes before
// it. So is the simulated camera's reply's (encodeReadReply); another
// camera may end its replies otherwise, and the driver learns how.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace guider {

// ---- the chip -----------------------------------------------------------------------
constexpr int kChipColumns = 192;
constexpr int kChipLines = 165;
constexpr int kImageBytes = kChipColumns * kChipLines;  // 31680
// Arcseconds per pixel times millimetres of focal length: the pixel's size
// seen through the optics (3034 / 500 mm is 6.068"/pixel).
constexpr double kScaleTimesFocalLength = 3034.0;
// The record's resolution, whole "/pixel, before guider.cfg gives a focal length.
constexpr std::int16_t kStartingResolution = 6;
// Arcseconds per pixel for a focal length in millimetres, unrounded; the
// starting resolution when there is no focal length (0 or below) to work from.
constexpr double imageScale(std::int16_t focalLength) {
  return focalLength > 0 ? kScaleTimesFocalLength / focalLength : kStartingResolution;
}

// ---- framing --------------------------------------------------------------------------
constexpr std::uint8_t kWritePacket = 0x01;
constexpr std::uint8_t kReadPacket = 0x02;  // also the first byte of a read's reply
constexpr std::uint8_t kAcknowledge = 0x06;
// Line L is asked for with 0x40 + L (twice); the camera's answer starts with
// the same byte as its echo.
constexpr std::uint8_t kLineCommand = 0x40;
constexpr std::uint8_t kLastLineCommand = kLineCommand + (kChipLines - 1);
// A write packet's count byte covers bank and address besides the data.
constexpr std::uint8_t kWriteHeaderBytes = 3;
constexpr std::uint8_t kBank0 = 0;
constexpr std::uint8_t kBank1 = 1;

// ---- device memory (bank 1 unless said otherwise) ----------------------------------------
constexpr std::uint16_t kModeByte = 0x2E;
constexpr std::uint16_t kControlByte = 0x2F;
constexpr std::uint16_t kTimeLow = 0x30;   // hundredths of a second, low byte first
constexpr std::uint16_t kTimeHigh = 0x31;
constexpr std::uint16_t kColumnWindow = 0x32;  // first column, width
constexpr std::uint16_t kWindowWidth = 0x33;
constexpr std::uint16_t kRegister35 = 0x35;
constexpr std::uint16_t kFirmwareVersion = 0x37;
constexpr std::uint16_t kLinkSpeed = 0x38;
constexpr std::uint16_t kCommandByte = 0x3A;
constexpr std::uint16_t kMaxPixel = 0x49;  // value, x, y
constexpr std::uint16_t kMaxPixelX = kMaxPixel + 1;
constexpr std::uint16_t kMaxPixelY = kMaxPixel + 2;
constexpr std::uint16_t kGuideStarBank0 = 0x7E7C;  // bank 0: y, then x
constexpr std::uint16_t kGuideStarXBank0 = kGuideStarBank0 + 1;

// Link-speed selector values.
constexpr std::uint8_t kLinkSpeed9600 = 250;
constexpr std::uint8_t kLinkSpeed57600 = 255;

// Control byte bits.
constexpr std::uint8_t kRelayDirectionMask = 0x03;  // direction code of a relay move
constexpr std::uint8_t kRelayBusy = 0x04;           // set to start a move, cleared at its end
constexpr std::uint8_t kControlBit4 = 0x10;
constexpr std::uint8_t kGreetingBit = 0x20;  // set to greet, cleared by the camera's answer
constexpr std::uint8_t kControlBit6 = 0x40;
constexpr std::uint8_t kControlBit7 = 0x80;

// Mode byte bits.
constexpr std::uint8_t kModeStartExposure = 0x20;  // written set, starts an exposure
constexpr std::uint8_t kModeBit6 = 0x40;
constexpr std::uint8_t kModeBusy = 0x30;  // either bit set: the exposure is still running

// Command byte: 1 starts a star search; the camera puts 0 there at its end.
constexpr std::uint8_t kStartStarSearch = 1;

// ---- the camera's answers -----------------------------------------------------------------
// The low 8 bits of the sum of `n` bytes.
std::uint8_t checkByte(const std::uint8_t* bytes, std::size_t n);

// The answer to a write packet: the acknowledgement alone.
std::vector<std::uint8_t> encodeAcknowledge();

// The answer to a read packet: 0x02, the count, the data, the check byte.
std::vector<std::uint8_t> encodeReadReply(const std::vector<std::uint8_t>& data);
// The same with the count byte given apart from the data: a reply whose data
// ran short of what its count announces.
std::vector<std::uint8_t> encodeReadReply(std::uint8_t count, const std::vector<std::uint8_t>& data);

}  // namespace guider
