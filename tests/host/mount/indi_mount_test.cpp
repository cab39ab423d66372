// zorvath --mount against a real indiserver and indi_simulator_telescope,
// judged from the pointing the mount reports to the test's own client.
// These tests run in real time (the one exception to the virtual clock):
// each bound is generous enough to hold on a loaded machine, and every
// wait ends as soon as what it waits for has happened.
#include <gtest/gtest.h>
#include <star/pal.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/mount/indi_server.h"
#include "tests/host/program_session.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

using indi_test::IndiServer;
using indi_test::RawClient;
using indi_test::Report;
using indi_test::monotonic;

constexpr const char* kDevice = "Telescope Simulator";
constexpr double kDegree = std::numbers::pi / 180;

std::string fileText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A mount set up by the test's client: its own server, connected.
class RealMount : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(indi_test::haveIndi()) << "indiserver and indi_simulator_telescope (indi-bin) not installed";
    ASSERT_TRUE(server_.start()) << "indiserver did not start";
    ASSERT_TRUE(client_.open(server_.port(), kDevice));
    ASSERT_TRUE(client_.pumpUntil(20, [&] { return client_.has("CONNECTION"); }));
    client_.newSwitch("CONNECTION", "CONNECT");
    ASSERT_TRUE(client_.pumpUntil(20, [&] {
      return client_.has("EQUATORIAL_EOD_COORD") && client_["CONNECTION"].on("CONNECT");
    }));
  }
  void TearDown() override {
    if (pid_ > 0) indi_test_kill(pid_);
  }
  static void indi_test_kill(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  // Unparked, tracking, pointed at (ra, dec) and settled there. A slew
  // ends with the simulated mount's tracking off; tracking is started then,
  // and a second, short slew puts it on the place exactly.
  void pointAt(double ra, double dec) {
    auto arrived = [&](double raTolerance) {
      const indi_test::Vector& v = client_["EQUATORIAL_EOD_COORD"];
      return v.state == "Ok" && std::fabs(v.number("DEC") - dec) < 1.0 / 3600 &&
             std::fabs(std::remainder(v.number("RA") - ra, 24.0)) < raTolerance;
    };
    client_.newNumbers("EQUATORIAL_EOD_COORD", {{"RA", ra}, {"DEC", dec}});
    ASSERT_TRUE(client_.pumpUntil(120, [&] { return arrived(0.1); })) << "the mount did not reach the place";
    client_.newSwitch("TELESCOPE_TRACK_STATE", "TRACK_ON");
    ASSERT_TRUE(client_.pumpUntil(20, [&] { return client_["TELESCOPE_TRACK_STATE"].on("TRACK_ON"); }));
    client_.newNumbers("EQUATORIAL_EOD_COORD", {{"RA", ra}, {"DEC", dec}});
    ASSERT_TRUE(client_.pumpUntil(60, [&] {
      return arrived(0.1 / 3600) && client_["TELESCOPE_TRACK_STATE"].on("TRACK_ON");
    })) << "the mount did not settle on the place, tracking: "
        << client_["EQUATORIAL_EOD_COORD"].state << " RA " << client_["EQUATORIAL_EOD_COORD"].number("RA")
        << " Dec " << client_["EQUATORIAL_EOD_COORD"].number("DEC") << " tracking "
        << client_["TELESCOPE_TRACK_STATE"].on("TRACK_ON");
  }

  // Starts zorvath with `options`, standard input a pipe of the test's.
  void startZorvath(const std::vector<std::string>& options) {
    std::vector<std::string> args = {testing_support::builtProgram("zorvath")};
    args.insert(args.end(), options.begin(), options.end());
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    const int out = open(dir_.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(dir_.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    host_test::ChildSetup how;
    how.in = keys[0];
    how.out = out;
    how.err = err;
    how.dir = dir_.path();
    pid_ = host_test::spawnProgram(args, how);
    close(keys[0]);
    close(out);
    close(err);
    keys_ = keys[1];
  }
  std::string out() const { return fileText(dir_.file("out.txt")); }
  std::string err() const { return fileText(dir_.file("err.txt")); }
  // Waits, reading the mount's reports meanwhile, for the screen to show `text`.
  bool waitScreen(const std::string& text, double seconds) {
    return client_.pumpUntil(seconds, [&] { return out().find(text) != std::string::npos; });
  }
  // Waits, reading the reports, for zorvath to end; its exit status, or -1.
  int waitExit(double seconds) {
    int status = 0;
    bool ended = client_.pumpUntil(seconds, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    // With the server gone there is nothing to read: the wait is on the program alone.
    if (!ended && client_.closed()) ended = host_test::waitEnded(pid_, seconds, status);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void pressKey() {
    ASSERT_EQ(write(keys_, "x", 1), 1);
  }
  std::string mountUrl() const {
    return "indi://127.0.0.1:" + std::to_string(server_.port()) + "/Telescope%20Simulator";
  }

  IndiServer server_;
  RawClient client_;
  testing_support::TempDir dir_{"mount"};
  pid_t pid_ = -1;
  int keys_ = -1;
};

// The reports in [from, to] against straight motion at the given rates
// ("/s on the sky; the RA one times cos Dec): fitted rates, and the largest
// distance from the path at those rates (its offset fitted).
struct Judged {
  double raRate = 0, decRate = 0, worst = 0;
  int reports = 0;
};
Judged judge(const std::vector<Report>& reports, double from, double to, double raRate, double decRate) {
  std::vector<double> t, x, y;
  const Report* origin = nullptr;
  for (const Report& r : reports) {
    if (r.time < from || r.time > to) continue;
    if (!origin) origin = &r;
    t.push_back(r.time - origin->time);
    const double meanDec = (origin->dec + r.dec) / 2 * kDegree;
    x.push_back(std::remainder(r.ra - origin->ra, 24.0) * 15 * 3600 * std::cos(meanDec));
    y.push_back((r.dec - origin->dec) * 3600);
  }
  Judged j;
  j.reports = static_cast<int>(t.size());
  if (t.size() < 3) return j;
  const double n = static_cast<double>(t.size());
  double mt = 0, mx = 0, my = 0;
  for (std::size_t i = 0; i < t.size(); ++i) mt += t[i], mx += x[i], my += y[i];
  mt /= n, mx /= n, my /= n;
  double stt = 0, stx = 0, sty = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    stt += (t[i] - mt) * (t[i] - mt);
    stx += (t[i] - mt) * (x[i] - mx);
    sty += (t[i] - mt) * (y[i] - my);
  }
  j.raRate = stx / stt;
  j.decRate = sty / stt;
  for (std::size_t i = 0; i < t.size(); ++i)
    j.worst = std::max(j.worst, std::hypot(x[i] - (mx + raRate * (t[i] - mt)), y[i] - (my + decRate * (t[i] - mt))));
  return j;
}

TEST_F(RealMount, FollowsATypedCometAtItsRateUntilAKeyAndMovesNoMoreAfter) {
  pointAt(6.0, 40.0);
  startZorvath({"--mount", mountUrl(), "--comet", "120,45", "--log", dir_.file("log.csv")});
  ASSERT_TRUE(waitScreen("Following the comet", 60)) << out() << err();
  const double followFrom = monotonic();
  client_.pump(120);
  const double stoppedAt = monotonic();
  pressKey();
  ASSERT_EQ(waitExit(10), 0) << out() << err();
  const double endedAt = monotonic();
  client_.pump(3);

  // 120"/min toward PA 45: 1.414"/s north and 1.414"/s east on the sky.
  const double rate = 120.0 / 60 * std::sin(45 * kDegree);
  const Judged j = judge(client_.reports(), followFrom + 3, stoppedAt, rate, rate);
  ASSERT_GT(j.reports, 200);
  EXPECT_NEAR(j.decRate, rate, 0.01 * rate);
  EXPECT_NEAR(j.raRate, rate, 0.01 * rate);
  EXPECT_LE(j.worst, 1.5);
  // On the RA axis itself that is 1.414 / cos 40 "/s of RA.
  const Report* first = nullptr;
  const Report* last = nullptr;
  for (const Report& r : client_.reports())
    if (r.time >= followFrom + 3 && r.time <= stoppedAt) (first ? last : first) = &r, last = &r;
  ASSERT_TRUE(first && last);
  const double raAxis = std::remainder(last->ra - first->ra, 24.0) * 15 * 3600 / (last->time - first->time);
  EXPECT_NEAR(raAxis, rate / std::cos(40 * kDegree), 0.01 * rate / std::cos(40 * kDegree));
  // The program ended after its last pulse did: the mount moves no more.
  for (const Report& r : client_.reports()) {
    if (r.time <= endedAt + 0.3) continue;
    ADD_FAILURE() << "the mount moved after zorvath ended: RA " << r.ra << " Dec " << r.dec;
  }
  EXPECT_NE(out().find("the last pulse has ended"), std::string::npos) << out();
  // The log's rows are of their own kind.
  const std::string log = fileText(dir_.file("log.csv"));
  EXPECT_NE(log.find("utc,seconds,ra,dec,ideal_ra,ideal_dec,offset_arcsec,pulse_ns_ms,pulse_we_ms,event,speed,pa"),
            std::string::npos);
  EXPECT_NE(log.find(",stop,"), std::string::npos);
}

// The comet's place (of date, topocentric) and its rates ("/min, RA times
// cos Dec) at a UTC, from PAL directly: C/2023 A3's MPC elements.
struct CometNow {
  double ra = 0, dec = 0, raRate = 0, decRate = 0;
};
double ttMjd(double utcSeconds) {
  const double mjd = 40587.0 + utcSeconds / 86400;
  return mjd + (palDat(mjd) + 32.184) / 86400;
}
void cometPlace(double utc, double lonEast, double lat, double& ra, double& dec) {
  int j = 0;
  double r = 0;
  double perihelion = 0;
  palCldj(2024, 9, 27, &perihelion, &j);
  palPlante(ttMjd(utc), lonEast * kDegree, lat * kDegree, 3, perihelion + 0.7426, 139.1110 * kDegree,
            21.5596 * kDegree, 308.4920 * kDegree, 0.391445, 1.000117, 0, 0, &ra, &dec, &r, &j);
}
CometNow cometAt(double utc, double lonEast, double lat) {
  CometNow c;
  double ra0, dec0, ra1, dec1;
  cometPlace(utc - 30, lonEast, lat, ra0, dec0);
  cometPlace(utc + 30, lonEast, lat, ra1, dec1);
  cometPlace(utc, lonEast, lat, c.ra, c.dec);
  c.raRate = palDrange(ra1 - ra0) * std::cos(c.dec) * 206264.80624709636;
  c.decRate = (dec1 - dec0) * 206264.80624709636;
  return c;
}

TEST_F(RealMount, ElementsAtTheMountsOwnSiteGiveTheOrbitsRatesAndTheMountFollows) {
  dir_.write("CometEls.txt",
             "    CK23A030  2024 09 27.7426  0.391445  1.000117  308.4920   21.5596  139.1110  20241025   4.5  4.0  "
             "C/2023 A3 (Tsuchinshan-ATLAS)\n");
  // A site with the comet near its zenith now: on the meridian (local
  // sidereal time its RA), at the latitude of its declination.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double utc = static_cast<double>(now.tv_sec);
  double ra = 0, dec = 0;
  cometPlace(utc, 0, 0, ra, dec);
  const double gmst = palGmst(40587.0 + utc / 86400);
  double lonEast = palDranrm(ra - gmst) / kDegree;
  if (lonEast > 180) lonEast -= 360;
  const double lat = std::max(-80.0, std::min(80.0, dec / kDegree));
  client_.newNumbers("GEOGRAPHIC_COORD", {{"LAT", lat}, {"LONG", lonEast < 0 ? lonEast + 360 : lonEast}, {"ELEV", 0}});
  ASSERT_TRUE(client_.pumpUntil(10, [&] { return std::fabs(client_["GEOGRAPHIC_COORD"].number("LAT") - lat) < 1e-3; }));
  const CometNow there = cometAt(utc, lonEast, lat);
  pointAt(there.ra / kDegree / 15, there.dec / kDegree);

  startZorvath({"--mount", mountUrl(), "--elements", dir_.file("CometEls.txt")});
  ASSERT_TRUE(waitScreen("Following the comet", 60)) << out() << err();
  // The motion shown, against PAL's at that site and second.
  std::smatch m;
  const std::string screen = out();
  ASSERT_TRUE(std::regex_search(screen, m,
                                std::regex("at (\\d{4})-(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d) UTC: .*"
                                           "\\(RA\\*cos\\(Dec\\) ([-+][0-9.]+)\"/min, Dec ([-+][0-9.]+)\"/min\\)")))
      << screen;
  tm shown{};
  shown.tm_year = std::stoi(m[1]) - 1900;
  shown.tm_mon = std::stoi(m[2]) - 1;
  shown.tm_mday = std::stoi(m[3]);
  shown.tm_hour = std::stoi(m[4]);
  shown.tm_min = std::stoi(m[5]);
  shown.tm_sec = std::stoi(m[6]);
  const double shownUtc = static_cast<double>(timegm(&shown));
  const CometNow pal = cometAt(shownUtc + 0.5, lonEast, lat);
  EXPECT_NEAR(std::stod(m[7]), pal.raRate, 0.002) << screen;
  EXPECT_NEAR(std::stod(m[8]), pal.decRate, 0.002) << screen;
  EXPECT_NE(screen.find("(from the mount)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("C/2023 A3"), std::string::npos) << screen;

  const double followFrom = monotonic();
  client_.pump(40);
  const double stoppedAt = monotonic();
  pressKey();
  ASSERT_EQ(waitExit(10), 0) << out() << err();
  // The mount's pointing moves with PAL's rates, and stays on their path.
  const Judged j = judge(client_.reports(), followFrom + 3, stoppedAt, pal.raRate / 60, pal.decRate / 60);
  EXPECT_LE(j.worst, 1.5);
}

// A mount that cannot be followed: said, nothing sent, exit 1, no hang.
struct RefusalCase {
  const char* name;
  void (*setUp)(RawClient&);
  const char* device;
  const char* said;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RealMountRefuses : public RealMount, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RealMountRefuses, SaysWhyAndDoesNotStart) {
  const RefusalCase& c = GetParam();
  c.setUp(client_);
  // The reports of the set-up settle (a fresh mount reports 0, 0 first).
  client_.pump(1.5);
  const std::size_t before = client_.reports().size();
  const Report last = client_.reports().empty() ? Report{0, 0, 0} : client_.reports().back();
  std::string url = "indi://127.0.0.1:" + std::to_string(server_.port()) + "/" + c.device;
  startZorvath({"--mount", url, "--comet", "120,45"});
  EXPECT_EQ(waitExit(30), 1) << out() << err();
  EXPECT_NE((out() + err()).find(c.said), std::string::npos) << out() << err();
  EXPECT_EQ(out().find("Following the comet"), std::string::npos);
  EXPECT_EQ(out().find("Learning each axis"), std::string::npos) << out();
  if (std::string(c.name) == "Disconnected") {
    client_.pumpUntil(10, [&] { return client_["CONNECTION"].on("CONNECT"); });
    EXPECT_TRUE(client_["CONNECTION"].on("CONNECT")) << "zorvath did not connect the device";
  }
  client_.pump(1);
  // A device connected anew defines its pointing as 0, 0 and then reports
  // where it is: from there on nothing moves it.
  std::size_t from = before;
  Report still = last;
  if (std::string(c.name) == "Disconnected") {
    ASSERT_GE(client_.reports().size(), before + 2);
    from = before + 1;
    still = client_.reports()[from];
  }
  for (std::size_t i = from; i < client_.reports().size(); ++i) {
    EXPECT_NEAR(client_.reports()[i].dec, still.dec, 0.01 / 3600);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, RealMountRefuses,
    testing::Values(
        RefusalCase{"Parked",
                    [](RawClient& c) {
                      c.newSwitch("TELESCOPE_PARK", "PARK");
                      c.pumpUntil(120, [&] { return c["TELESCOPE_PARK"].on("PARK") && c["TELESCOPE_PARK"].state == "Ok"; });
                    },
                    "Telescope%20Simulator", "the mount is parked"},
        RefusalCase{"NotTracking", [](RawClient& c) { c.pump(0.5); }, "Telescope%20Simulator",
                    "the mount is not tracking"},
        // As a fresh server has it: zorvath connects the device (which is
        // not unparking or slewing it), then finds it not tracking.
        RefusalCase{"Disconnected",
                    [](RawClient& c) {
                      c.newSwitch("CONNECTION", "DISCONNECT");
                      c.pumpUntil(20, [&] { return c["CONNECTION"].on("DISCONNECT"); });
                    },
                    "Telescope%20Simulator", "the mount is not tracking"},
        RefusalCase{"LunarRate",
                    [](RawClient& c) {
                      c.newSwitch("TELESCOPE_TRACK_STATE", "TRACK_ON");
                      c.newSwitch("TELESCOPE_TRACK_MODE", "TRACK_LUNAR");
                      c.pumpUntil(20, [&] { return c["TELESCOPE_TRACK_MODE"].on("TRACK_LUNAR"); });
                    },
                    "Telescope%20Simulator", "tracks at the lunar rate"},
        RefusalCase{"NoSuchDevice", [](RawClient& c) { c.pump(0.1); }, "No%20Such%20Mount",
                    "has no device \"No Such Mount\"; it offers: \"Telescope Simulator\""}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST(RealMountAbsent, NoServerIsOneLineOfOursAndStatus1) {
  testing_support::TempDir dir("mount");
  const int port = host_test::freePort();
  int out[2], err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  host_test::ChildSetup how;
  how.out = out[1];
  how.err = err[1];
  const pid_t pid = host_test::spawnProgram(
      {testing_support::builtProgram("zorvath"), "--mount",
       "indi://127.0.0.1:" + std::to_string(port) + "/Telescope%20Simulator", "--comet", "120,45"},
      how);
  close(out[1]);
  close(err[1]);
  int status = 0;
  ASSERT_TRUE(host_test::waitEnded(pid, 30, status)) << "zorvath did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  auto drain = [](int fd) {
    std::string s;
    char b[4096];
    for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) s.append(b, static_cast<std::size_t>(n));
    close(fd);
    return s;
  };
  EXPECT_EQ(drain(err[0]), "zorvath: no INDI server at 127.0.0.1:" + std::to_string(port) + "\n");
  EXPECT_EQ(drain(out[0]), "");
}

TEST_F(RealMount, ServerKilledMidRunIsSaidAtOnceAndEndsTheRun) {
  pointAt(6.0, 40.0);
  startZorvath(
      {"--mount", mountUrl(), "--comet", "120,45", "--log", dir_.file("log.csv"), "--trace", dir_.file("trace.txt")});
  ASSERT_TRUE(waitScreen("Following the comet", 60)) << out() << err();
  client_.pump(5);
  server_.stop();
  const double killedAt = monotonic();
  ASSERT_EQ(waitExit(10), 1) << out() << err();
  EXPECT_LT(monotonic() - killedAt, 5);
  const std::string screen = out();
  const std::size_t lostAt = screen.find("lost: the INDI server at");
  ASSERT_NE(lostAt, std::string::npos) << screen;
  // Nothing made up after: no pointing shown once the mount was lost.
  EXPECT_EQ(screen.find("Pointing", lostAt), std::string::npos) << screen;
  const std::string log = fileText(dir_.file("log.csv"));
  EXPECT_NE(log.find(",lost,"), std::string::npos) << log;
  // The trace holds the exchange: the pulses sent, the pointing received, the end.
  const std::string trace = fileText(dir_.file("trace.txt"));
  EXPECT_EQ(trace.rfind("# ", 0), 0u) << trace.substr(0, 200);
  EXPECT_NE(trace.find("> new Telescope Simulator.TELESCOPE_TIMED_GUIDE_NS"), std::string::npos);
  EXPECT_NE(trace.find("> new Telescope Simulator.TELESCOPE_TIMED_GUIDE_WE"), std::string::npos);
  EXPECT_NE(trace.find("< set Telescope Simulator.EQUATORIAL_EOD_COORD"), std::string::npos);
  EXPECT_NE(trace.find("< server disconnected"), std::string::npos);
}

}  // namespace
