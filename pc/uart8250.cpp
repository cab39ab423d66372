/*
 * Turns register reads and writes into line traffic and an interrupt level. A byte written to THR
 * goes straight to the far end, while one handed to deliver() waits in a one-byte buffer until it
 * is read. Changes to the buffer or the enable bits end in updateIrq(), and changes to speed,
 * format or modem lines end in settingsMayHaveChanged(); both pass on only real changes.
 */
#include "pc/uart8250.h"

#include <cstdio>

namespace pc {

LineSettings LineSettings::from(std::uint16_t divisor, std::uint8_t lcr, std::uint8_t mcr) {
  LineSettings s;
  s.divisor = divisor;
  // Divisor 12 gives 9600 baud; 0 is caught first because it cannot be divided by.
  s.baud = divisor == 0 ? 0 : static_cast<std::int32_t>(kUartClockDivisorBase / divisor);
  s.dataBits = 5 + (lcr & kLcrWordMask);
  s.stopBits = (lcr & kLcrStop2) ? 2 : 1;  // 1.5 for 5-bit words; counted as 2 here
  if (!(lcr & kLcrParity)) {
    s.parity = 'N';
  } else if (lcr & kLcrStick) {
    // With stick parity the even bit picks the fixed level: set sends 0 (space), clear sends 1
    // (mark).
    s.parity = (lcr & kLcrEven) ? 'S' : 'M';
  } else {
    s.parity = (lcr & kLcrEven) ? 'E' : 'O';
  }
  s.dtr = (mcr & kMcrDtr) != 0;
  s.rts = (mcr & kMcrRts) != 0;
  return s;
}

int LineSettings::frameBits() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }

double LineSettings::frameSeconds() const {
  // A result of 0 means no usable speed; receivePaced() then falls back to its own frame time.
  if (baud <= 0) return 0.0;
  return static_cast<double>(frameBits()) / static_cast<double>(baud);
}

bool LineSettings::sameFraming(const LineSettings& o) const {
  return baud == o.baud && dataBits == o.dataBits && parity == o.parity && stopBits == o.stopBits;
}

std::string LineSettings::describe() const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d %d%c%d", static_cast<int>(baud), dataBits, parity, stopBits);
  return buf;
}

Uart8250::Uart8250() { lastSettings_ = settings(); }

LineSettings Uart8250::settings() const { return LineSettings::from(divisor(), lcr_, mcr_); }

std::uint8_t Uart8250::read(std::uint16_t offset) {
  bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset) {
    case kUartRbrThr:
      if (dlab) return dll_;
      {
        std::uint8_t b = rbr_;
        // Clearing data ready lets updateIrq() drop the line, so that the next byte raises it
        // again and the listener hears of it.
        lsr_ = static_cast<std::uint8_t>(lsr_ & ~kLsrDr);
        updateIrq();
        return b;
      }
    case kUartIer:
      return dlab ? dlm_ : ier_;
    case kUartIir:
      return ((ier_ & kIerRda) && (lsr_ & kLsrDr)) ? kIirRda : kIirNoInt;
    case kUartLcr:
      return lcr_;
    case kUartMcr:
      return mcr_;
    case kUartLsr: {
      std::uint8_t v = lsr_;
      // Only the returned copy is masked; lsr_ keeps its bits, so the transmitter reads as empty
      // again once it is no longer stuck.
      if (txStuck_) v = static_cast<std::uint8_t>(v & ~(kLsrThre | kLsrTemt));
      lsr_ = static_cast<std::uint8_t>(lsr_ & ~kLsrOe);  // OE clears on read
      return v;
    }
    case kUartMsr:
      return 0xB0;  // CTS, DSR and DCD asserted: a cable with a device on it
    case kUartScr:
      return scr_;
    default:
      return 0xFF;
  }
}

void Uart8250::write(std::uint16_t offset, std::uint8_t value) {
  bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset) {
    case kUartRbrThr:
      if (dlab) {
        dll_ = value;
        settingsMayHaveChanged();
        return;
      }
      if (txStuck_) return;  // a stuck transmitter loses what it is given
      if (txListener_) txListener_(value);
      if (farEnd_) farEnd_->fromPc(value, settings());
      return;
    case kUartIer:
      if (dlab) {
        dlm_ = value;
        settingsMayHaveChanged();
        return;
      }
      ier_ = value & 0x0F;
      updateIrq();
      return;
    case kUartLcr:
      lcr_ = value;
      settingsMayHaveChanged();
      return;
    case kUartMcr:
      mcr_ = value & 0x1F;
      updateIrq();
      settingsMayHaveChanged();
      return;
    case kUartScr:
      scr_ = value;
      return;
    default:
      return;  // IIR, LSR and MSR are read-only here
  }
}

void Uart8250::deliver(std::uint8_t byte) {
  // The unread byte is lost and the new one takes its place. If the interrupt line was already up
  // it stays up, so two bytes then give one rising edge.
  if (lsr_ & kLsrDr) {
    lsr_ |= kLsrOe;
    ++overruns_;
  }
  rbr_ = byte;
  lsr_ |= kLsrDr;
  if (rxListener_) rxListener_(byte);
  updateIrq();
}

void Uart8250::attach(FarEnd* farEnd) {
  farEnd_ = farEnd;
  if (farEnd_) farEnd_->connect(*this);
}

void Uart8250::updateIrq() {
  bool pending = (ier_ & kIerRda) && (lsr_ & kLsrDr);
  // On the PC the UART's INTRPT pin reaches the 8259 only through OUT2.
  bool line = pending && (mcr_ & kMcrOut2);
  // The listener is told of edges only, not of each recomputation.
  if (line == irqLine_) return;
  irqLine_ = line;
  if (irqListener_) irqListener_(line);
}

void Uart8250::settingsMayHaveChanged() {
  // While DLAB is set the divisor is half written; the far end hears of the
  // new speed once the line control is written back.
  if (lcr_ & kLcrDlab) return;
  LineSettings now = settings();
  if (now.sameFraming(lastSettings_) && now.dtr == lastSettings_.dtr && now.rts == lastSettings_.rts)
    return;
  // Stored before the call, so a register write made from inside settingsChanged() is compared
  // with the new settings.
  lastSettings_ = now;
  if (farEnd_) farEnd_->settingsChanged(now);
}

}  // namespace pc
