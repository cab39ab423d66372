// Telnet framing for a serial line carried over TCP (RFC 854 commands,
// RFC 2217's COM-PORT-OPTION): escaping data, building commands, and taking
// a received stream apart into data bytes and commands.
//
// The line's data may hold any byte; 0xFF (IAC) goes over the network
// doubled, and everything else that follows an IAC is a command for the
// connection, not for the camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace host::telnet {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kOptBinary = 0;
constexpr std::uint8_t kOptEcho = 1;
constexpr std::uint8_t kOptSuppressGoAhead = 3;
constexpr std::uint8_t kOptComPort = 44;

// COM-PORT-OPTION commands, client to server; the server's replies carry the
// same code plus kServerReply.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kServerReply = 100;

// SET-PARITY values.
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kParityOdd = 2;
constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kParityMark = 4;
constexpr std::uint8_t kParitySpace = 5;
// SET-STOPSIZE values.
constexpr std::uint8_t kStopOne = 1;
constexpr std::uint8_t kStopTwo = 2;
// SET-CONTROL values.
constexpr std::uint8_t kControlNoFlow = 1;
constexpr std::uint8_t kControlDtrOn = 8;
constexpr std::uint8_t kControlDtrOff = 9;
constexpr std::uint8_t kControlRtsOn = 11;
constexpr std::uint8_t kControlRtsOff = 12;

// Appends `n` data bytes to `out`, each 0xFF doubled.
void appendData(Bytes& out, const std::uint8_t* data, std::size_t n);

// IAC verb option.
void appendOption(Bytes& out, std::uint8_t verb, std::uint8_t option);

// IAC SB COM-PORT-OPTION code value... IAC SE, the value escaped.
void appendComPort(Bytes& out, std::uint8_t code, const Bytes& value);

// The SET-PARITY value for an 8250 parity letter ('N', 'O', 'E', 'M', 'S').
std::uint8_t parityValue(char parity);

// The receiving half: feed() takes whatever the network gave, in pieces of
// any size, and hands out the line's data bytes and the commands. A
// subnegotiation longer than kMaxSubnegotiation is cut there (no reply of
// COM-PORT-OPTION is anywhere near as long).
class Decoder {
 public:
  static constexpr std::size_t kMaxSubnegotiation = 64;

  struct Handler {
    std::function<void(std::uint8_t)> data;
    // WILL, WONT, DO or DONT, and the option.
    std::function<void(std::uint8_t, std::uint8_t)> option;
    // The option and its bytes, IAC IAC already undone.
    std::function<void(std::uint8_t, const Bytes&)> subnegotiation;
  };

  explicit Decoder(Handler handler) : handler_(std::move(handler)) {}
  void feed(const std::uint8_t* in, std::size_t n);

 private:
  enum class State { kData, kIac, kOption, kSb, kSbData, kSbIac };
  Handler handler_;
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t sbOption_ = 0;
  Bytes sb_;
};

}  // namespace host::telnet
