// COM1 over the network: the far end is a TCP connection to a serial server
// (ser2net, a terminal server) that has the camera on one of its ports.
//
//   rfc2217://HOST:PORT   Telnet with the COM-PORT option (RFC 2217): the
//                         UART's speed, character format and DTR/RTS are
//                         set on the server's port as the program sets them.
//   tcp://HOST:PORT       the bytes alone; the line keeps whatever settings
//                         the server gives its port.
//
// HOST is a name or an address; an IPv6 address goes in brackets:
// rfc2217://[::1]:2217. Bytes from the network come in through the UART one
// at a time, as on a real port. When the connection goes (the server stops,
// the network fails) one message says so and the line is silent from then on.
//
//   std::string error;
//   auto port = host::openNetworkPort("rfc2217://scope:2217", machine, error);
//   if (!port) { report error; exit 1 }
//   machine.attachCom1(port.get());
//
// Bytes arrive only during the clock's real or scaled waits.
#pragma once

#include <memory>
#include <string>

#include "pc/machine.h"

namespace host {

// Whether --com1's value names a network address rather than a device.
bool isNetworkAddress(const std::string& url);

struct NetworkAddress {
  bool telnet = false;  // rfc2217:// (true) or tcp://
  std::string host;     // brackets taken off an IPv6 address
  std::string port;     // digits, 1 to 65535
};

// Splits SCHEME://HOST:PORT. False with `error` set (a one-line message)
// when it is not one.
bool parseNetworkAddress(const std::string& url, NetworkAddress& address, std::string& error);

struct NetworkTiming {
  // How long the connection may take to be accepted, over all the
  // addresses the name has.
  double connectSeconds = 5.0;
  // How long an rfc2217:// server may take to answer the COM-PORT offer
  // before the line goes on without it.
  double negotiateSeconds = 2.0;
};

// Connects to `url` for `machine`'s COM1. nullptr with `error` set (a
// one-line message naming the address) when it cannot: a malformed address,
// an unknown host, a refusal or no answer in time.
std::unique_ptr<pc::FarEnd> openNetworkPort(const std::string& url, pc::Machine& machine, std::string& error,
                                        const NetworkTiming& timing = {});

}  // namespace host
