// COM1 over the network against servers of the test's own on the loopback
// address: the Telnet and COM-PORT negotiation byte for byte, 0xFF both
// ways, the line's settings as the driver sets them, and the servers that
// refuse, drop the connection, or never answer.
#include "host/com1/network_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/com1/telnet.h"
#include "host/process/real_time.h"
#include "pc/machine.h"
#include "serial/serial_line.h"
#include "tests/host/scripted_server.h"
#include "tests/support/bytes.h"
#include "tests/support/console_doubles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using host_test::ScriptedServer;
namespace tn = host::telnet;

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes option(std::uint8_t verb, std::uint8_t opt) { return {tn::kIac, verb, opt}; }
Bytes comPort(std::uint8_t code, Bytes value) {
  Bytes out;
  tn::appendComPort(out, code, value);
  return out;
}

// What the client offers as soon as it is connected.
const Bytes kOffer = {0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00,   // WILL BINARY, DO BINARY
                      0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03,   // WILL SGA, DO SGA
                      0xFF, 0xFB, 0x2C};                    // WILL COM-PORT-OPTION
// A server that agrees to all of it.
const Bytes kAgree = option(tn::kDo, 0) + option(tn::kWill, 0) + option(tn::kDo, 3) + option(tn::kWill, 3) +
                     option(tn::kDo, 44);
const Bytes kNoFlowControl = {0xFF, 0xFA, 0x2C, 0x05, 0x01, 0xFF, 0xF0};
// SET-CONTROL DTR and RTS, off as at power-on, and on.
const Bytes kLinesDown = comPort(5, {9}) + comPort(5, {12});
const Bytes kLinesUp = comPort(5, {8}) + comPort(5, {11});
// serialOpen as the UART reports it: the divisor goes in under the old line
// control (5N1 at reset), then the format 8E1, then DTR and RTS go up.
const Bytes kOpenSettings = comPort(1, {0x00, 0x00, 0x25, 0x80}) + comPort(2, {5}) + comPort(3, {1}) +
                            comPort(4, {1}) + comPort(2, {8}) + comPort(3, {3}) + kLinesUp;

TEST(NetworkAddress, SchemesHostsAndPorts) {
  struct Case {
    const char* url;
    bool telnet;
    const char* host;
    const char* port;
  };
  const Case good[] = {
      {"rfc2217://127.0.0.1:2217", true, "127.0.0.1", "2217"},
      {"rfc2217://scope-pc.local:4001", true, "scope-pc.local", "4001"},
      {"rfc2217://[::1]:2217", true, "::1", "2217"},
      {"tcp://[fe80::1%eth0]:1", false, "fe80::1%eth0", "1"},
      {"tcp://localhost:65535", false, "localhost", "65535"},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(c.url);
    EXPECT_TRUE(host::isNetworkAddress(c.url));
    host::NetworkAddress a;
    std::string error;
    ASSERT_TRUE(host::parseNetworkAddress(c.url, a, error)) << error;
    EXPECT_EQ(a.telnet, c.telnet);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
  }

  const std::pair<const char*, const char*> bad[] = {
      {"rfc2217://127.0.0.1", "no port"},
      {"rfc2217://127.0.0.1:", "the port must be a number from 1 to 65535"},
      {"rfc2217://:2217", "no host"},
      {"rfc2217://host:0", "the port must be a number from 1 to 65535"},
      {"rfc2217://host:65536", "the port must be a number from 1 to 65535"},
      {"rfc2217://host:telnet", "the port must be a number from 1 to 65535"},
      {"rfc2217://host:2217/", "the port must be a number from 1 to 65535"},
      {"rfc2217://::1:2217", "an IPv6 address needs brackets"},
      {"rfc2217://[::1:2217", "no closing bracket"},
      {"rfc2217://[::1]", "no port"},
      {"tcp://a/b:1", "not a host name"},
  };
  for (const auto& [url, why] : bad) {
    SCOPED_TRACE(url);
    host::NetworkAddress a;
    std::string error;
    EXPECT_FALSE(host::parseNetworkAddress(url, a, error));
    EXPECT_EQ(error.rfind(std::string(url) + ": " + why + " (", 0), 0u) << error;
  }
  EXPECT_FALSE(host::isNetworkAddress("/dev/ttyUSB0"));
  EXPECT_FALSE(host::isNetworkAddress("sim"));
  EXPECT_FALSE(host::isNetworkAddress("RFC2217://host:1"));
}

TEST(TelnetDecoder, DataCommandsAndSubnegotiationsInPiecesOfAnySize) {
  const Bytes stream = Bytes{'A', 0xFF, 0xFF, 0xFF, 0xF1, 'B'} +     // IAC IAC, IAC NOP
                       option(tn::kWill, 1) +                        // a command between data
                       Bytes{0xFF, 0xFA, 0x2C, 0x6B, 0xFF, 0xFF, 0x07, 0xFF, 0xF0} +  // SB with IAC IAC
                       Bytes{0xFF, 0xFA, 0x2C, 0x65, 0xFF, 0xFD, 0x00} +  // SB cut short by a command
                       Bytes{0x0D, 0x00, 'C', 0xFF, 0xFF};
  const Bytes wantData = {'A', 0xFF, 'B', 0x0D, 0x00, 'C', 0xFF};
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, stream.size()}) {
    SCOPED_TRACE(piece);
    Bytes data;
    std::vector<std::pair<int, int>> options;
    std::vector<Bytes> subs;
    tn::Decoder d({[&](std::uint8_t b) { data.push_back(b); },
                   [&](std::uint8_t v, std::uint8_t o) { options.emplace_back(v, o); },
                   [&](std::uint8_t o, const Bytes& v) { subs.push_back(Bytes{o} + v); }});
    for (std::size_t at = 0; at < stream.size(); at += piece)
      d.feed(stream.data() + at, std::min(piece, stream.size() - at));
    EXPECT_BYTES(wantData, data);
    EXPECT_EQ(options, (std::vector<std::pair<int, int>>{{tn::kWill, 1}, {tn::kDo, 0}}));
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_BYTES((Bytes{0x2C, 0x6B, 0xFF, 0x07}), subs[0]);
    EXPECT_BYTES((Bytes{0x2C, 0x65}), subs[1]);
  }
  // A subnegotiation that never ends keeps only its first bytes.
  std::size_t longest = 0;
  tn::Decoder d({nullptr, nullptr, [&](std::uint8_t, const Bytes& v) { longest = v.size(); }});
  Bytes endless = {0xFF, 0xFA, 0x2C};
  endless.resize(10000, 0x41);
  endless.insert(endless.end(), {0xFF, 0xF0});
  d.feed(endless.data(), endless.size());
  EXPECT_EQ(longest, tn::Decoder::kMaxSubnegotiation);
}

// A machine on the real clock with COM1 on a connection to `server_`.
class NetworkPortTest : public ::testing::Test {
 protected:
  void start(const Bytes& greeting, const std::string& scheme = "rfc2217://", double negotiate = 5.0) {
    server_ = std::make_unique<ScriptedServer>(greeting);
    ASSERT_TRUE(server_->ok());
    machine_ = std::make_unique<pc::Machine>(pc::Clock::Kind::kReal, 1.0, &host::realTime());
    auto sink = std::make_unique<testing_support::CaptureSink>();
    sink_ = sink.get();
    machine_->console().setOutput(std::move(sink));
    serial::serialResetModule();
    name_ = scheme + "127.0.0.1:" + std::to_string(server_->port());
    std::string error;
    host::NetworkTiming timing;
    timing.negotiateSeconds = negotiate;
    port_ = host::openNetworkPort(name_, *machine_, error, timing);
    ASSERT_TRUE(port_) << error;
    machine_->attachCom1(port_.get());
  }
  void TearDown() override {
    if (machine_) machine_->detachCom1();
    port_.reset();
    machine_.reset();
  }
  const std::string& err() const { return sink_->errText; }
  pc::Clock& clock() { return machine_->clock(); }

  // What the server has had since byte `from`, once it has `n` of them.
  Bytes serverGot(std::size_t from, std::size_t n) {
    server_->waitForSize(from + n);
    Bytes all = server_->received();
    return Bytes(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }
  // Bytes the driver has received, once there are `n` or 5 s have passed.
  Bytes pcGot(std::size_t n) {
    Bytes got;
    clock().waitUntil(clock().now() + 5.0, [&] {
      for (std::int16_t b; (b = serial::serialGetByte()) != serial::kNoByte;)
        got.push_back(static_cast<std::uint8_t>(b));
      return got.size() >= n;
    });
    return got;
  }

  std::unique_ptr<ScriptedServer> server_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::FarEnd> port_;
  testing_support::CaptureSink* sink_ = nullptr;
  std::string name_;
};

TEST_F(NetworkPortTest, NegotiatesThenSetsTheLineAsTheDriverDoes) {
  // Agreement, plus two options the line has no use for.
  start(option(tn::kWill, tn::kOptEcho) + kAgree + option(tn::kDo, 24));
  // Offer; the unwanted ones declined; no flow control; DTR and RTS low
  // as the UART is at power-on.
  const Bytes opening = kOffer + option(tn::kDont, tn::kOptEcho) + kNoFlowControl + option(tn::kWont, 24) +
                        kLinesDown;
  EXPECT_BYTES(opening, serverGot(0, opening.size()));

  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  const Bytes& open = kOpenSettings;
  EXPECT_BYTES(open, serverGot(opening.size(), open.size()));

  // Only what changes is sent again: the reopen drops DTR and RTS while
  // the divisor changes.
  ASSERT_EQ(serial::serialReopen(57600), serial::LineSetup::kReceiving);
  ASSERT_TRUE(serial::serialSetFormat(serial::kParityOdd, 7, 2));
  const Bytes after = kLinesDown + comPort(1, {0x00, 0x00, 0xE1, 0x00}) + kLinesUp + comPort(2, {7}) +
                      comPort(3, {2}) + comPort(4, {2});
  std::size_t at = opening.size() + open.size();
  EXPECT_BYTES(after, serverGot(at, after.size()));

  // The server's replies are not data, and call for nothing.
  ASSERT_TRUE(server_->send(comPort(101, {0x00, 0x00, 0xE1, 0x00}) + comPort(102, {7}) +
                            comPort(101, {0x00, 0x00, 0x4B, 0x00}) + comPort(107, {0x30}) + Bytes{'k'}));
  EXPECT_BYTES(Bytes{'k'}, pcGot(1));
  EXPECT_EQ(err(), "");
  // And nothing in answer to them.
  EXPECT_EQ(server_->received().size(), at + after.size());
}

TEST_F(NetworkPortTest, EveryByteValueGoesBothWaysWithIacDoubled) {
  start(kAgree);
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  std::size_t before = (kOffer + kNoFlowControl + kLinesDown + kOpenSettings).size();
  ASSERT_TRUE(server_->waitForSize(before));
  ASSERT_EQ(server_->received().size(), before);

  Bytes all, wire;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<std::uint8_t>(i));
    serial::serialPutByte(static_cast<std::uint8_t>(i));
  }
  tn::appendData(wire, all.data(), all.size());
  ASSERT_EQ(wire.size(), 257u);
  EXPECT_BYTES(wire, serverGot(before, wire.size()));

  // From the server, with an IAC IAC split across two segments and commands
  // between the data.
  Bytes first = {0xFF, 0xF1};  // NOP
  first.insert(first.end(), wire.begin(), wire.end() - 1);
  ASSERT_TRUE(server_->send(first));
  Bytes got = pcGot(255);
  ASSERT_TRUE(server_->send(Bytes{0xFF} + comPort(107, {0xFF}) + Bytes{0x0D, 0x00, 0xFF, 0xFF}));
  Bytes rest = pcGot(4);  // the IAC's completion, then 0D 00 FF
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_BYTES((all + Bytes{0x0D, 0x00, 0xFF}), got);
  EXPECT_EQ(machine_->uart().overruns(), 0u);
  EXPECT_EQ(err(), "");
}

TEST_F(NetworkPortTest, RawTcpCarriesTheBytesAloneAndSetsNothing) {
  start({}, "tcp://");
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  for (std::uint8_t b : {0x01, 0xFF, 0x02}) serial::serialPutByte(b);
  EXPECT_BYTES((Bytes{0x01, 0xFF, 0x02}), serverGot(0, 3));
  ASSERT_TRUE(server_->send({0xFF, 0xFF, 0xFB, 0x2C}));
  EXPECT_BYTES((Bytes{0xFF, 0xFF, 0xFB, 0x2C}), pcGot(4));
  EXPECT_EQ(server_->received().size(), 3u);
  EXPECT_EQ(err(), "");
}

TEST_F(NetworkPortTest, ServerThatNeverAnswersIsNotWaitedOnButALateAnswerCounts) {
  start({}, "rfc2217://", 0.2);
  EXPECT_EQ(err(), "zorvath: " + name_ +
                       " did not answer the COM-PORT offer within 0.2 s; the line keeps the server's settings\n");
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  serial::serialPutByte('x');
  EXPECT_BYTES(kOffer + Bytes{'x'}, serverGot(0, kOffer.size() + 1));

  // It agrees after all: the line's settings follow at once.
  ASSERT_TRUE(server_->send(kAgree + Bytes{'z'}));
  const Bytes settings = kNoFlowControl + comPort(1, {0x00, 0x00, 0x25, 0x80}) + comPort(2, {8}) +
                         comPort(3, {3}) + comPort(4, {1}) + kLinesUp;
  EXPECT_BYTES(Bytes{'z'}, pcGot(1));  // the agreement before it has been taken
  EXPECT_BYTES(settings, serverGot(kOffer.size() + 1, settings.size()));
  EXPECT_EQ(countOf(err(), "zorvath:"), 1) << err();
}

TEST_F(NetworkPortTest, ServerWithoutComPortControlIsSaidOnceAndLeftAlone) {
  start(option(tn::kDo, 0) + option(tn::kWill, 0) + option(tn::kDont, 44));
  EXPECT_EQ(err(), "zorvath: " + name_ + " does not offer COM-PORT control; the line keeps the server's settings\n");
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  ASSERT_EQ(serial::serialReopen(57600), serial::LineSetup::kReceiving);
  serial::serialPutByte('y');
  // SGA unanswered, COM-PORT refused: the offer and the data, nothing else.
  EXPECT_BYTES(kOffer + Bytes{'y'}, serverGot(0, kOffer.size() + 1));
  EXPECT_EQ(countOf(err(), "zorvath:"), 1) << err();
}

TEST_F(NetworkPortTest, DroppedConnectionIsSaidOnceThenTheLineIsSilent) {
  start(kAgree);
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  ASSERT_TRUE(server_->send({'a', 'b'}));
  EXPECT_BYTES((Bytes{'a', 'b'}), pcGot(2));
  EXPECT_EQ(machine_->lineLostAt(), -1);
  server_->drop();
  clock().waitUntil(clock().now() + 5.0, [&] { return err().find("closed the connection") != std::string::npos; });
  // Noted on the machine, for the console to show: the calendar second it went.
  EXPECT_GE(machine_->lineLostAt(), 0);
  EXPECT_LE(machine_->lineLostAt(), machine_->calendarSeconds());
  EXPECT_EQ(err(), "zorvath: " + name_ +
                       " closed the connection (the server stopped, or the network is down); the line is "
                       "silent from now on\n");

  // Writing on, setting, and waiting on a dead line: nothing more said, no spinning.
  for (int i = 0; i < 20; ++i) serial::serialPutByte(0x55);
  ASSERT_EQ(serial::serialReopen(57600), serial::LineSetup::kReceiving);
  std::uint64_t before = clock().wakeups();
  clock().waitUntil(clock().now() + 0.1);
  EXPECT_LE(clock().wakeups() - before, 3u);
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);
  EXPECT_EQ(countOf(err(), "zorvath:"), 1) << err();
}

TEST(NetworkPortConnect, RefusalNamesTheAddress) {
  int port;
  {
    // A port that was free a moment ago, and has no listener now.
    ScriptedServer gone;
    ASSERT_TRUE(gone.ok());
    port = gone.port();
  }
  pc::Machine machine(pc::Clock::Kind::kReal, 1.0, &host::realTime());
  std::string error;
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(host::openNetworkPort(url, machine, error), nullptr);
  EXPECT_EQ(error, "cannot connect to " + url + ": connection refused (is the server running, and is this its port?)");

  EXPECT_EQ(host::openNetworkPort("rfc2217://127.0.0.1", machine, error), nullptr);
  EXPECT_EQ(error.rfind("rfc2217://127.0.0.1: no port", 0), 0u) << error;
}

TEST(NetworkPortConnect, ReachesIpv6LiteralsAndNamesWithSeveralAddresses) {
  ScriptedServer v6(kAgree, AF_INET6);
  if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  pc::Machine machine(pc::Clock::Kind::kReal, 1.0, &host::realTime());
  std::string error;
  auto port = host::openNetworkPort("rfc2217://[::1]:" + std::to_string(v6.port()), machine, error);
  ASSERT_TRUE(port) << error;
  ASSERT_TRUE(v6.waitForSize(kOffer.size() + kNoFlowControl.size()));
  EXPECT_BYTES(kOffer + kNoFlowControl, v6.received());

  // "localhost" may give ::1 first; a refusal there moves on to 127.0.0.1.
  ScriptedServer v4;
  ASSERT_TRUE(v4.ok());
  auto raw = host::openNetworkPort("tcp://localhost:" + std::to_string(v4.port()), machine, error);
  ASSERT_TRUE(raw) << error;
  EXPECT_TRUE(v4.waitConnected());
}

}  // namespace
