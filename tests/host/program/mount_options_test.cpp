// --mount indi://HOST[:PORT]/DEVICE: the address as read, and the options
// mount mode refuses and needs, before anything starts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/mount/indi_mount.h"
#include "host/program/host_options.h"
#include "tests/support/host_args.h"

namespace {

// Checks how a mount address is taken apart and which other options can stand beside --mount. The
// first test calls host::parseMountAddress directly, with addresses that must give host, port and
// device, and others that must fail with a telling message. The other tests go through parseArgs,
// where the address is one argument among several and the comet's motion must come from another
// option.
TEST(MountAddress, IsReadWithItsDefaultsAndDecoded) {
  // Without a port, 7624 is used, and the brackets around an IPv6 address are dropped. Escapes are
  // decoded once, after the split at the slash: a%2Fb%25c%3a becomes a/b%c:, so a device name can
  // hold a slash.
  const struct {
    const char* text;
    const char* host;
    int port;
    const char* device;
  } good[] = {
      {"indi://127.0.0.1:7625/Telescope Simulator", "127.0.0.1", 7625, "Telescope Simulator"},
      {"indi://localhost/Telescope%20Simulator", "localhost", 7624, "Telescope Simulator"},
      {"indi://[::1]/EQMod%20Mount", "::1", 7624, "EQMod Mount"},
      {"indi://[::1]:9000/SynScan", "::1", 9000, "SynScan"},
      {"indi://mount.local/a%2Fb%25c%3a", "mount.local", 7624, "a/b%c:"},
  };
  for (const auto& g : good) {
    host::MountAddress a;
    std::string error;
    ASSERT_TRUE(host::parseMountAddress(g.text, a, error)) << g.text << ": " << error;
    EXPECT_EQ(a.host, g.host) << g.text;
    EXPECT_EQ(a.port, g.port) << g.text;
    EXPECT_EQ(a.device, g.device) << g.text;
  }
  // An IPv6 address needs brackets, because its own colons cannot be told from the one before a
  // port. %00 is refused although it is well formed.
  const struct {
    const char* text;
    const char* said;
  } bad[] = {
      {"tcp://127.0.0.1/Telescope", "needs indi://HOST[:PORT]/DEVICE"},
      {"indi://127.0.0.1", "no device"},
      {"indi://127.0.0.1/", "no device"},
      {"indi:///Telescope", "no host"},
      {"indi://127.0.0.1:/Telescope", "no port after the colon"},
      {"indi://127.0.0.1:0/Telescope", "from 1 to 65535"},
      {"indi://127.0.0.1:65536/Telescope", "from 1 to 65535"},
      {"indi://127.0.0.1:76x/Telescope", "from 1 to 65535"},
      {"indi://::1/Telescope", "[ADDRESS]"},
      {"indi://[::1/Telescope", "no ]"},
      {"indi://host/Tele%2", "%XX"},
      {"indi://host/Tele%zzscope", "%XX"},
      {"indi://host/Tele%00scope", "%00"},
  };
  for (const auto& b : bad) {
    host::MountAddress a;
    std::string error;
    EXPECT_FALSE(host::parseMountAddress(b.text, a, error)) << b.text;
    EXPECT_NE(error.find(b.said), std::string::npos) << b.text << ": " << error;
  }
}

TEST(MountOptions, RefusesWhatAMountModeHasNoUseFor) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--com1", "/dev/null"}, "--com1 is not for --mount"},
      {{"--com1", "sim"}, "--com1 is not for --mount"},
      {{"--snap", "x.pgm"}, "--snap is not for --mount"},
      {{"--at", "2027-01-04T00:00:00Z"}, "--at is not for --mount"},
      {{"--time-scale", "10"}, "--time-scale is not for --mount"},
      {{"--sim-baud", "57600"}, "--sim-... options are not for --mount"},
  };
  for (const auto& c : cases) {
    // The comet's motion is given here, so the refusal has to come from the pair added behind it.
    std::vector<std::string> args = {"--mount", "indi://localhost/Telescope%20Simulator", "--comet", "120,45"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    host::HostOptions o;
    std::string error;
    EXPECT_FALSE(testing_support::parseArgs(args, o, error)) << c.said;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
  host::HostOptions o;
  std::string error;
  EXPECT_FALSE(testing_support::parseArgs({"--mount", "indi://localhost/Telescope"}, o, error));
  EXPECT_NE(error.find("--mount needs the comet's motion"), std::string::npos) << error;
  // 99999 is over the highest port, 65535; an address error that comes through parseArgs has to
  // name the option first.
  EXPECT_FALSE(testing_support::parseArgs({"--mount", "indi://localhost:99999/T", "--comet", "1,2"}, o, error));
  EXPECT_EQ(error.rfind("--mount ", 0), 0u) << error;
}

TEST(MountOptions, ElementsTakeTheMountsSiteWhenNoneIsGiven) {
  host::HostOptions o;
  std::string error;
  ASSERT_TRUE(testing_support::parseArgs(
      {"--mount", "indi://localhost/Telescope%20Simulator", "--elements", "CometEls.txt", "--object", "12P"}, o, error))
      << error;
  // The site stays unset instead of getting a default position, so later code can tell that none
  // was given.
  EXPECT_FALSE(o.site);
  // The address is kept as typed, with %20 still in it; decoding is left to parseMountAddress.
  EXPECT_EQ(o.mount, "indi://localhost/Telescope%20Simulator");
  // Without --mount, --elements still needs --site.
  host::HostOptions plain;
  // A fresh HostOptions, so that the mount stored in o cannot stand in for the missing site.
  EXPECT_FALSE(testing_support::parseArgs({"--elements", "CometEls.txt"}, plain, error));
}

}  // namespace
