// --elements, --object, --site, --at and --horizons: what they take, what
// they refuse, and the built program refusing bad input with one message
// before anything starts, or starting with the motion line and the Parms
// line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "host/program/host_options.h"
#include "tests/support/program_in_folder.h"
#include "tests/support/host_args.h"

namespace {

// Checks the options for a comet's motion at two levels: as parsed values and refusals inside the
// test process, and as the exit status, error text and screen output of whole runs. The parse
// tests hand argument lists to parse, which passes them to the shared test helper, or call
// host::parseUtc and host::parseSite directly. The MotionProgram tests need input files, so the
// fixture's SetUp writes them before each test, and a test adds its special ones ahead of its
// runs. After a run, file("err") and file("out") give the text to compare.
bool parse(std::vector<std::string> args, host::HostOptions& o, std::string& error) {
  return testing_support::parseArgs(std::move(args), o, error);
}

TEST(MotionOptions, SiteAndTimeAreRead) {
  host::HostOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--elements", "CometEls.txt", "--object", "12P", "--site", "47.7,-122.3,120", "--at",
                     "2024-10-12T00:00:00Z"},
                    o, error))
      << error;
  EXPECT_EQ(o.elementsPath, "CometEls.txt");
  EXPECT_EQ(o.object, "12P");
  ASSERT_TRUE(o.site);
  EXPECT_EQ(o.site->latitude, 47.7);
  EXPECT_EQ(o.site->longitude, -122.3);
  EXPECT_EQ(o.site->height, 120);
  ASSERT_TRUE(o.at);
  // Seconds since 1970-01-01 UTC: 2024-10-12 is day 20008 from there, and 20008 * 86400 =
  // 1728691200.
  EXPECT_EQ(*o.at, 1728691200.0);

  // A zone offset is taken off to get UTC: 02:00 at +02:00 and 19:00 the day before at -05:00 are
  // the same instant. A time without a zone counts as UTC, a missing time as midnight. The leap
  // second 23:59:60 shares its count, 1483228800, with the midnight after it.
  const struct {
    const char* text;
    double seconds;
  } times[] = {
      {"2024-10-12T00:00:00Z", 1728691200.0},   {"2024-10-12T00:00Z", 1728691200.0},
      {"2024-10-12", 1728691200.0},             {"2024-10-12 01:30:15.5", 1728696615.5},
      {"2024-10-12T02:00:00+02:00", 1728691200.0}, {"2024-10-11T19:00:00-05:00", 1728691200.0},
      {"2024-02-29T00:00:00Z", 1709164800.0},
      // The leap second at the end of 2016, in UTC and an hour east of it.
      {"2016-12-31T23:59:60Z", 1483228800.0},   {"2017-01-01T00:59:60.5+01:00", 1483228800.5},
  };
  for (const auto& t : times) {
    SCOPED_TRACE(t.text);
    double s = 0;
    ASSERT_TRUE(host::parseUtc(t.text, s));
    // Exact comparison works for the fractions too, since .5 has an exact binary form.
    EXPECT_EQ(s, t.seconds);
  }
  // A date alone is accepted, but not a T with no time after it. Days are checked against month
  // and year, so 29 February passes in 2024 and fails in 2023. The leap second is judged in UTC:
  // 23:59:60+01:00 is 22:59:60 UTC, an hour too early.
  for (const char* bad : {"", "yesterday", "2024-10-12T", "2024-10-12T25:00Z", "2024-13-01", "2023-02-29",
                          "2024-10-12T00:00:00Q", "2024-10-12T00:00:0Z", "12.10.2024", "2024-10-12T00:00:00Z junk",
                          // A sign, an exponent, blanks where digits go; a leap second on a day
                          // without one, or not in its last minute.
                          "2024-+1-01", "2024- 1-01", "+024-10-12", "2024-10-12T00:00:00.5e1Z",
                          "2024-10-12T00:00:00.Z", "2024-10-12T+1:00Z", "2024-10-12T00:00:00+1:00",
                          "2024-10-12T23:59:60Z", "2016-12-31T23:58:60Z", "2016-12-31T23:59:60+01:00",
                          "2024-02-30", "2024-04-31"}) {
    SCOPED_TRACE(bad);
    double s = 0;
    EXPECT_FALSE(host::parseUtc(bad, s));
  }
  motion::Site site;
  ASSERT_TRUE(host::parseSite("50,10", site, error));
  EXPECT_EQ(site.height, 0);
  // The limits -90 and 180 themselves belong to the range, and blanks around a number are allowed.
  ASSERT_TRUE(host::parseSite("-90, 180 ,0", site, error)) << error;
}

TEST(MotionOptions, RefusedBeforeAnythingStarts) {
  // Rows with --elements may lack --object and still be refused for another reason: only the
  // file's content tells whether a choice is needed, so parsing alone does not ask for it.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"--elements", "f", "--object", "12P"}, "--elements needs --site LAT,LON[,HEIGHT]"},
      {{"--elements", "f", "--site", "91,10"}, "--site 91,10: the latitude must be from -90 to 90"},
      {{"--elements", "f", "--site", "-90.5,10"}, "the latitude must be from -90 to 90"},
      {{"--elements", "f", "--site", "50,190"}, "the longitude must be from -180 to 180"},
      {{"--elements", "f", "--site", "50"}, "--site 50: needs LAT,LON[,HEIGHT]"},
      {{"--elements", "f", "--site", "50,10,0,1"}, "three numbers at most"},
      {{"--elements", "f", "--site", "50,ten"}, "needs LAT,LON[,HEIGHT]"},
      {{"--elements", "f", "--site", "50,10,20000"}, "the height must be"},
      {{"--at", "2024-10-12 noon"}, "--at 2024-10-12 noon: not a UTC time; write it as ISO 8601"},
      {{"--at", "2024-10-12T00:00:00Z", "--com1", "/dev/ttyUSB0"}, "--at is for --com1 sim"},
      {{"--elements", "f", "--site", "50,10", "--comet", "6,235"}, "--elements and --comet/--comet-rates both"},
      {{"--horizons", "t", "--comet-rates", "1,2/hr"}, "--horizons and --comet/--comet-rates both"},
      {{"--elements", "f", "--site", "50,10", "--horizons", "t"}, "--elements and --horizons both"},
      {{"--object", "12P"}, "--object picks a comet from the file of --elements"},
      {{"--horizons", "t", "--site", "50,10"}, "--site is for --elements: a Horizons table is made for the site"},
      {{"--site", "50,10"}, "--site is for --elements"},
      {{"--elements", "f", "--site", "50,10", "--snap", "p.pgm"}, "--elements is for the command loop, not --snap"},
      {{"--elements"}, "--elements needs a file"},
      {{"--horizons", ""}, "--horizons needs a JPL Horizons observer table"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    host::HostOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error));
    // A search within the text, since some rows give only the middle of the message, without the
    // option and value in front.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The fields go by column, so the blanks count: the inclination 139.1110 has to stand in columns
// 72-79.
const char kTsuchinshan[] =
    "    CK23A030  2024 09 27.7426  0.391445  1.000117  308.4920   21.5596  139.1110  20241025   4.5  4.0  "
    "C/2023 A3 (Tsuchinshan-ATLAS)\n";
const char kPonsBrooks[] =
    "0012P         2024 04 21.1340  0.781100  0.954626  198.9945  255.8561   74.1906  20240817   4.0  6.0  "
    "12P/Pons-Brooks\n";

class MotionProgram : public testing_support::ProgramInFolder {
 protected:
  MotionProgram() : ProgramInFolder("motion") { onTheVirtualClock(); }
  // When an ASSERT fails in SetUp, GoogleTest skips the test body, so no run meets a folder with
  // files missing.
  void SetUp() override {
    ProgramInFolder::SetUp();
    ASSERT_TRUE(dir_.write("guider.cfg", "80 mm finder\n500 1\n"));
    // Two comets in one file, so that a run without --object must ask which one is meant.
    ASSERT_TRUE(dir_.write("CometEls.txt", std::string(kPonsBrooks) + kTsuchinshan));
    // The second line ends after column 70, just before the inclination in columns 72-79, which is
    // then the first field reported missing.
    ASSERT_TRUE(dir_.write("broken.txt", std::string(kPonsBrooks) + std::string(kTsuchinshan).substr(0, 70) + "\n"));
    // Rates in arcseconds per hour, in two rows an hour apart: a time between them needs
    // interpolation, and 02:00 lies outside the span.
    ASSERT_TRUE(dir_.write("table.txt",
                           " Date__(UT)__HR:MN     dRA*cosD d(DEC)/dt\n$$SOE\n"
                           " 2024-Oct-12 00:00 *m  843.7272  92.4567\n"
                           " 2024-Oct-12 01:00 *m  846.0000  94.0000\n$$EOE\n"));
    // The row is as good as those in table.txt; the TDB in the heading is what gets it refused.
    ASSERT_TRUE(dir_.write("tdb.txt", " Date__(TDB)__HR:MN     dRA*cosD d(DEC)/dt\n$$SOE\n"
                                      " 2024-Oct-12 00:00 *m  843.7272  92.4567\n$$EOE\n"));
  }
};

TEST_F(MotionProgram, BadInputEndsWithOneMessageBeforeAnythingStarts) {
  // Status 1 goes with a file that cannot be read or breaks a size limit, status 2 with refused
  // options or content. The rows name files made below, before the loop runs.
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"--elements missing.txt --site 50,10", 1, "zorvath: cannot read missing.txt: No such file or directory\n"},
      {"--elements . --site 50,10", 1, "zorvath: cannot read .: Is a directory\n"},
      {"--elements broken.txt --site 50,10", 2, "zorvath: broken.txt: line 2: columns 72-79 (inclination): missing\n"},
      {"--elements CometEls.txt --site 50,10", 2,
       "zorvath: CometEls.txt: 2 comets in the file; choose one with --object:\n"
       "  12P          12P/Pons-Brooks\n"
       "  C/2023 A3    C/2023 A3 (Tsuchinshan-ATLAS)\n"},
      {"--elements CometEls.txt --object 2P --site 50,10", 2,
       "zorvath: CometEls.txt: no comet matches \"2P\" by designation\n"},
      {"--elements CometEls.txt --object 12P", 2, "zorvath: --elements needs --site"},
      {"--elements CometEls.txt --object 12P --site 95,10", 2, "zorvath: --site 95,10: the latitude must be"},
      {"--elements CometEls.txt --object 12P --site 50,10 --at tomorrow", 2, "zorvath: --at tomorrow: not a UTC time"},
      {"--elements CometEls.txt --object 12P --site 50,10 --comet 6,235", 2, "zorvath: --elements and --comet"},
      {"--at 2024-10-12T00:00:00Z --com1 /dev/null", 2, "zorvath: --at is for --com1 sim"},
      {"--horizons tdb.txt", 2, "zorvath: tdb.txt: the times are not in UT"},
      {"--horizons table.txt --at 2024-10-12T02:00:00Z", 2,
       "zorvath: no motion for the target: 2024-10-12 02:00:00 UTC is outside the table's span, 2024-10-12 "
       "00:00:00 to 2024-10-12 01:00:00 UTC\n"},
      {"--horizons table.txt", 2, "zorvath: no motion for the target: "},  // the table is not for now
      // Hostile files: never read without end, never read whole into memory.
      {"--elements /dev/zero --site 50,10", 1,
       "zorvath: cannot read /dev/zero: not a regular file (a device, a pipe or a socket)\n"},
      {"--horizons /dev/zero", 1, "zorvath: cannot read /dev/zero: not a regular file (a device, a pipe or a socket)\n"},
      {"--horizons fifo", 1, "zorvath: cannot read fifo: not a regular file"},
      {"--elements big.txt --site 50,10", 1,
       "zorvath: big.txt is 209715200 bytes, more than the 16 MiB a comet file may be"},
      {"--horizons big.txt", 1, "zorvath: big.txt is 209715200 bytes, more than the 16 MiB"},
      {"--horizons long.txt", 1, "zorvath: long.txt line 2 is longer than 65536 bytes: not a comet file\n"},
      {"--elements newlines.txt --site 50,10", 1, "zorvath: newlines.txt has more than 1000000 lines"},
  };
  // A sparse file: 200 MB that take no room.
  ASSERT_TRUE(dir_.write("big.txt", ""));
  // truncate does not create a file, hence the empty write first. 200 << 20 is 209715200, the size
  // the message quotes.
  ASSERT_EQ(::truncate(dir_.file("big.txt").c_str(), 200 << 20), 0);
  // Opening a pipe for reading normally waits for a writer, and none comes here, so the program
  // has to refuse it without waiting.
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  // 70000 characters are over the 65536 allowed for a line but far below 16 MiB, so the line limit
  // is what answers, not the file size.
  ASSERT_TRUE(dir_.write("long.txt", "$$SOE\n" + std::string(70000, 'x') + "\n$$EOE\n"));
  // One line over the limit of 1000000, in about 1 MB of empty lines, so neither the file size nor
  // the line length steps in first.
  ASSERT_TRUE(dir_.write("newlines.txt", std::string(1000001, '\n')));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args, "Q"), c.status);
    // rfind from position 0 matches only at the very start, so nothing may come before the
    // message, while text may follow it.
    EXPECT_EQ(file("err").rfind(c.message, 0), 0u) << file("err");
    EXPECT_EQ(file("out"), "");  // no screen clear, no banner
  }
}

TEST_F(MotionProgram, StartsWithTheMotionLineAndTheParmsLine) {
  ASSERT_EQ(run("--elements CometEls.txt --object \"C/2023 A3\" --site 50,10 --at 2024-10-12T00:00:00Z",
                "Q"),
            0)
      << file("err");
  const std::string out = file("out");
  // The last number stops at +1.54, which leaves its third decimal open.
  const std::size_t at = out.find(" OK, now in guider mode, select command\n"
                                  "Motion of C/2023 A3 (Tsuchinshan-ATLAS) at 2024-10-12 00:00:00 UTC: 14.146\"/min\n"
                                  "    toward PA 83.74 (RA*cos(Dec) +14.062\"/min, Dec +1.54");
  ASSERT_NE(at, std::string::npos) << out;
  // The search starts at the motion line, so these lines must come after it. PosAngle is cut, not
  // rounded: 83.74 shows as 83.
  EXPECT_NE(out.find("    at RA 13h54m06.0s, Dec -01d35m45s (apparent), altitude -41.5 deg at the site\n"
                     "    Note: the comet is below the horizon at the site now.\n"
                     "Parms: Speed:14.146, PosAngle: 83, Interval:26 secs.\n"
                     "Commands: ",
                     at),
            std::string::npos)
      << out;

  // Halfway between the rows the rates are their means: (843.7272 + 846.0000) / 2 / 60 = 14.081
  // and (92.4567 + 94.0000) / 2 / 60 = 1.554 arcseconds a minute. Together they give the speed,
  // sqrt(14.081^2 + 1.554^2) = 14.167.
  ASSERT_EQ(run("--horizons table.txt --at 2024-10-12T00:30:00Z", "Q"), 0) << file("err");
  EXPECT_NE(file("out").find("Motion of the target at 2024-10-12 00:30:00 UTC: 14.167\"/min toward PA 83.70\n"
                             "    (RA*cos(Dec) +14.081\"/min, Dec +1.554\"/min)\n"
                             "Parms: Speed:14.167, PosAngle: 83, Interval:26 secs.\n"),
            std::string::npos)
      << file("out");
}

}  // namespace
