/*
 * Turns line bytes and commands into Telnet byte sequences, and takes a received stream apart
 * again. The append functions only add to the end of the caller's buffer, so several commands can
 * be gathered before sending. The decoder is a byte-by-byte state machine whose state outlives
 * each feed() call, so a command may be split anywhere between two network reads.
 */
#include "host/com1/telnet.h"

namespace host::telnet {

void appendData(Bytes& out, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(data[i]);
    if (data[i] == kIac) out.push_back(kIac);
  }
}

void appendOption(Bytes& out, std::uint8_t verb, std::uint8_t option) {
  out.insert(out.end(), {kIac, verb, option});
}

void appendComPort(Bytes& out, std::uint8_t code, const Bytes& value) {
  out.insert(out.end(), {kIac, kSb, kOptComPort, code});
  // Only the value is escaped: a 0xFF in it would otherwise read as the start of IAC SE and end
  // the command early.
  appendData(out, value.data(), value.size());
  out.insert(out.end(), {kIac, kSe});
}

std::uint8_t parityValue(char parity) {
  switch (parity) {
    case 'O': return kParityOdd;
    case 'E': return kParityEven;
    case 'M': return kParityMark;
    case 'S': return kParitySpace;
    default: return kParityNone;
  }
}

void Decoder::feed(const std::uint8_t* in, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = in[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else if (handler_.data) {
          handler_.data(b);
        }
        break;
      case State::kIac:
        if (b == kIac) {
          if (handler_.data) handler_.data(b);
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          // WILL, WONT, DO and DONT are the consecutive codes 251 to 254; the verb is kept because
          // its option may come in the next feed().
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          sb_.clear();
          state_ = State::kSb;
        } else {
          // NOP, GA, DM, AYT, a stray SE...: nothing for a serial line.
          state_ = State::kData;
        }
        break;
      case State::kOption:
        if (handler_.option) handler_.option(verb_, b);
        state_ = State::kData;
        break;
      case State::kSb:
        sbOption_ = b;
        state_ = State::kSbData;
        break;
      case State::kSbData:
        // Bytes past the limit are dropped, but the scan for IAC goes on, so the end is still
        // found.
        if (b == kIac) {
          state_ = State::kSbIac;
        } else if (sb_.size() < kMaxSubnegotiation) {
          sb_.push_back(b);
        }
        break;
      case State::kSbIac:
        if (b == kIac) {
          if (sb_.size() < kMaxSubnegotiation) sb_.push_back(b);
          state_ = State::kSbData;
        } else {
          // IAC SE ends it; any other command inside one ends it as well
          // (a broken peer), so no data is swallowed as subnegotiation.
          if (handler_.subnegotiation) handler_.subnegotiation(sbOption_, sb_);
          sb_.clear();
          state_ = State::kData;
          if (b != kSe) {
            state_ = State::kIac;
            // IAC SB 44 1 IAC WILL 3 gives the subnegotiation, then option(WILL, 3). At i = 0 the
            // unsigned index wraps and the loop's ++i brings it back to 0.
            --i;  // read the command again as one outside the subnegotiation
          }
        }
        break;
    }
  }
}

}  // namespace host::telnet
