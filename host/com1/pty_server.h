// The simulated camera served on a pseudo-terminal, for `zorvath --com1
// /dev/pts/N` (or any other program that talks to a serial port).
//
// The server holds the master side; the program under test opens the slave
// as it would a USB serial adapter. A pseudo-terminal carries no baud rate
// and keeps neither parity nor character size, but its termios settings
// still report the speed the slave side set: that speed (and the stop bits)
// stand for the PC side's line, the character format is taken to be the
// camera's own 8E1. When the speed differs from the camera's, the camera
// garbles what it hears and what it sends, as on a real line, and it paces
// its replies at its own baud.
//
//   PtyServer server(clock, *sim);
//   if (!server.open(error)) ...;
//   puts(server.slavePath().c_str());
//   clock.waitUntil(INFINITY, [&] { return stopRequested; });
//
// While no program has the slave open the master reads EIO; the server then
// looks again every kPeerPollSeconds of real time instead of spinning.
#pragma once

#include <cstdint>
#include <string>

#include "pc/clock.h"
#include "pc/uart8250.h"
#include "st4sim/simulator.h"

namespace host {

// Real seconds between looks for a peer while the slave side is closed.
constexpr double kPeerPollSeconds = 0.05;

class PtyServer {
 public:
  PtyServer(pc::Clock& clock, st4sim::Simulator& sim);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pseudo-terminal (raw, 9600 baud) and starts serving it.
  // False with `error` set when the system has none to give.
  bool open(std::string& error);

  const std::string& slavePath() const { return slavePath_; }
  // The PC side's line as the slave's termios settings give it.
  pc::LineSettings pcSide() const;
  // Whether a program has the slave side open, as far as the server last saw.
  bool peerPresent() const { return peer_; }
  std::uint64_t bytesFromPeer() const { return bytesIn_; }

 private:
  void onReadable();
  void lostPeer();
  void lookForPeer();
  void sendToPeer(std::uint8_t byte);

  pc::Clock& clock_;
  st4sim::Simulator& sim_;
  int master_ = -1;
  int watch_ = 0;
  pc::Clock::EventId lookEvent_ = 0;
  bool peer_ = false;
  std::string slavePath_;
  std::uint64_t bytesIn_ = 0;
};

}  // namespace host
