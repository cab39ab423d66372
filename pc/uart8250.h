// A model of the 8250/16450 UART behind COM1, at register level.
//
// It keeps the datasheet's registers and their side effects: DLAB switching
// offsets 0 and 1 to the divisor latch, a read of RBR consuming the byte,
// IIR reporting "received data" while a byte waits, OUT2 gating the
// interrupt line. One function, updateIrq(), recomputes the interrupt line
// after every side effect.
//
// The far end of the line (the simulated camera, a host serial port, or a
// test's scripted device) sees bytes the program writes to THR together
// with the line settings in force, and hands received bytes in with
// deliver(). It is told whenever the divisor or line control changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pc {

// Register offsets from the base address.
constexpr std::uint16_t kUartRbrThr = 0;  // receive buffer / transmit holding; DLL with DLAB
constexpr std::uint16_t kUartIer = 1;     // interrupt enable; DLM with DLAB
constexpr std::uint16_t kUartIir = 2;     // interrupt identification (read)
constexpr std::uint16_t kUartLcr = 3;     // line control
constexpr std::uint16_t kUartMcr = 4;     // modem control
constexpr std::uint16_t kUartLsr = 5;     // line status
constexpr std::uint16_t kUartMsr = 6;     // modem status
constexpr std::uint16_t kUartScr = 7;     // scratch

constexpr std::uint8_t kIerRda = 0x01;     // interrupt on received data available
constexpr std::uint8_t kIerThre = 0x02;    // interrupt on THR empty (never asked for)
constexpr std::uint8_t kIirNoInt = 0x01;   // no interrupt pending
constexpr std::uint8_t kIirRda = 0x04;     // received data available
constexpr std::uint8_t kLcrWordMask = 0x03;  // data bits - 5
constexpr std::uint8_t kLcrStop2 = 0x04;   // two stop bits
constexpr std::uint8_t kLcrParity = 0x08;  // parity enable
constexpr std::uint8_t kLcrEven = 0x10;    // even parity
constexpr std::uint8_t kLcrStick = 0x20;   // stick parity
constexpr std::uint8_t kLcrBreak = 0x40;   // break control
constexpr std::uint8_t kLcrDlab = 0x80;    // divisor latch access
constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut1 = 0x04;
constexpr std::uint8_t kMcrOut2 = 0x08;    // gates INTRPT onto the bus (PC wiring)
constexpr std::uint8_t kMcrLoop = 0x10;
constexpr std::uint8_t kLsrDr = 0x01;      // data ready
constexpr std::uint8_t kLsrOe = 0x02;      // overrun error
constexpr std::uint8_t kLsrThre = 0x20;    // transmit holding register empty
constexpr std::uint8_t kLsrTemt = 0x40;    // transmitter empty

constexpr std::uint32_t kUartClockDivisorBase = 115200;  // 1.8432 MHz / 16

// What the line control and divisor mean on the wire.
struct LineSettings {
  std::uint16_t divisor = 0;
  std::int32_t baud = 0;   // 115200 / divisor; 0 when the divisor is 0
  int dataBits = 5;
  char parity = 'N';       // 'N', 'O', 'E', or 'M'/'S' for stick parity
  int stopBits = 1;
  bool dtr = false;
  bool rts = false;

  static LineSettings from(std::uint16_t divisor, std::uint8_t lcr, std::uint8_t mcr);
  // Seconds one character takes: start bit, data, parity, stop bits.
  double frameSeconds() const;
  int frameBits() const;
  // Same speed and character format (modem lines aside).
  bool sameFraming(const LineSettings& other) const;
  std::string describe() const;  // "9600 8E1"
};

class FarEnd;

class Uart8250 {
 public:
  Uart8250();

  std::uint8_t read(std::uint16_t offset);
  void write(std::uint16_t offset, std::uint8_t value);

  // The far end hands in one received character. A character arriving while
  // RBR still holds an unread one overwrites it and sets the overrun bit.
  void deliver(std::uint8_t byte);

  void attach(FarEnd* farEnd);
  FarEnd* farEnd() const { return farEnd_; }

  // The interrupt line as the 8259 sees it (after OUT2).
  bool irqLine() const { return irqLine_; }
  void setIrqListener(std::function<void(bool)> fn) { irqListener_ = std::move(fn); }

  LineSettings settings() const;

  // Observers for tests and the trace.
  std::uint8_t lcr() const { return lcr_; }
  std::uint8_t mcr() const { return mcr_; }
  std::uint8_t ier() const { return ier_; }
  std::uint16_t divisor() const { return static_cast<std::uint16_t>(dll_ | (dlm_ << 8)); }
  std::uint64_t overruns() const { return overruns_; }

  // A stuck transmitter (THRE never set), for the transmit time-out path.
  void setTransmitterStuck(bool stuck) { txStuck_ = stuck; }
  // Called with every byte the program transmits (the trace listens here).
  void setTransmitListener(std::function<void(std::uint8_t)> fn) { txListener_ = std::move(fn); }
  void setReceiveListener(std::function<void(std::uint8_t)> fn) { rxListener_ = std::move(fn); }

 private:
  void updateIrq();
  void settingsMayHaveChanged();

  std::uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, lsr_ = kLsrThre | kLsrTemt, scr_ = 0;
  std::uint8_t dll_ = 0, dlm_ = 0;
  bool irqLine_ = false;
  bool txStuck_ = false;
  std::uint64_t overruns_ = 0;
  LineSettings lastSettings_{};
  FarEnd* farEnd_ = nullptr;
  std::function<void(bool)> irqListener_;
  std::function<void(std::uint8_t)> txListener_;
  std::function<void(std::uint8_t)> rxListener_;
};

// The far end of COM1: bytes out, bytes in, line settings changed.
class FarEnd {
 public:
  virtual ~FarEnd() = default;
  // Called once when attached; keep `uart` to deliver() bytes later.
  virtual void connect(Uart8250& uart) { uart_ = &uart; }
  // The program wrote `byte` to THR now, with the PC side's settings.
  virtual void fromPc(std::uint8_t byte, const LineSettings& pcSide) = 0;
  // Divisor, line control or modem control changed.
  virtual void settingsChanged(const LineSettings& /*pcSide*/) {}
  // Whether a change of speed reaches the line. A raw TCP connection to a
  // serial server carries bytes only: its port keeps the server's speed.
  virtual bool setsLineSpeed() const { return true; }
  // Called when the machine is about to go away (release a port, stop events).
  virtual void disconnect() { uart_ = nullptr; }

 protected:
  Uart8250* uart_ = nullptr;
};

}  // namespace pc
