// St4Guider: the program's model of the ST-4 guiding camera.
//
// One record holds the link state, the delay rate, the image buffer, the two
// guide-star positions the console works with, the comet parameters and the
// optical set-up. Its operations are the packet link (write and read packets
// with an 8-bit sum check, a bounded wait for each reply byte, retries), the
// device operations built on it, and the image line download.
//
// How a read's reply ends is the camera's own: the link learns it from the
// first replies (ReplyCheck below) and then holds every reply to it.
//
// Failures are values, never exceptions. The packet link's writes return 0
// when the camera acknowledged and 0xFF when it did not after every attempt;
// its reads return 0xFF when the reply did not start properly or was not
// sound (the request coming back, a reply that does not end by the
// camera's rule), otherwise how many reply bytes timed out (0 = complete),
// a timed-out byte reading as 0. The packet after one whose reply failed
// waits for a quiet line first.
// The device operations built on them say more plainly what happened: a
// read gives its reading or std::nullopt (the zeros of a reply that never
// came are no reading), an operation a DeviceStatus.
//
// The driver prints only its own lines ("Hello did not work !!", "timeout
// on relay", the P, F and M read-outs), through the record's `sink`; what the
// operator is told about guider.cfg, the comet's parameters and the set-up
// is the console's to say.
//
// Where each group of operations is defined, and what the console uses:
//   lifecycle and link   st4_guider.cpp     create, destroy, delaySeconds (the
//                                           tracking cycle, the alignment pauses);
//                                           the packet link itself only below
//   device operations    device_ops.cpp     readGuideStar, writeGuideStar,
//                                           readMaxPixel, showFormatFlags,
//                                           showModeFlag, setControlBit4/5/7,
//                                           moveRelay2/3 (Z, A and the hand
//                                           commands); exposures, star search and
//                                           the greeting for start-up and --snap
//   configuration        configuration.cpp  applyConfiguration (of the guider.cfg
//                                           host/ read) and greetCamera (start-up:
//                                           the console says what they found)
//   comet parameters     comet.cpp          setCometParameters (L), isNearEdge (Z)
//   image line download  line_readout.cpp   readImageLines, nextNibble (--snap,
//                                           which asks again from a line that failed)
// The accessors (homeStar, getOrientation, getFocalLength) are inline here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guider/chip_axes.h"
#include "guider/st4_wire.h"

namespace guider {

struct StarPoint {
  std::uint8_t x = 0;      // column 0-191
  std::uint8_t y = 0;      // line 0-164
  std::uint8_t value = 0;  // pixel value; 0 for a guide-star reference position
};

// What the link's operations return when the camera did not answer properly.
constexpr std::uint8_t kStatusFailed = 0xFF;

// How a device operation ended.
enum class DeviceStatus : std::uint8_t {
  ok,               // acknowledged; for one that polls, the camera reported the end
  notAcknowledged,  // a write the camera did not acknowledge after every attempt
  timedOut,         // a poll that never saw the end: the greeting, the exposure, the relay move
  readFailed,       // the read a write is built from brought no sound reply: nothing was written
};

// What the last byte of a camera's read reply is. A request's check byte is
// the low byte of the sum of the bytes before it; a reply's is the camera's
// own business, and cameras differ: the link learns which of these it is.
enum class ReplyCheck : std::uint8_t {
  unknown,      // not learnt yet: a reply that ends as either sum does is taken
  requestRule,  // the low byte of the sum of every byte before it, as in a request
  dataSum,      // the low byte of the sum of the data bytes alone
  neither,      // anything: a reply is held to its count byte and its length alone
};
// The rule in a few words, for the start-up block and the trace.
const char* replyCheckText(ReplyCheck rule);

// Replies that settle the rule: this many agreeing ones, each of them one
// where the rules give different bytes (a reply whose data sum to 0 ends
// with 0 by the data's sum, and a camera that always sends 0 there would
// send the same). For "neither", this many replies that fit no rule, each
// read again with the same data.
constexpr int kRepliesToLearnRule = 3;
// The most exchanges one read makes while a reply that fits no rule is
// read again: enough for "neither" to be learnt at a camera's first read.
constexpr int kReadsOfOneReply = kRepliesToLearnRule + 1;

// Where the driver's own lines go: each call one text as printed, line
// breaks included. The console installs its own; a record without one (the
// host's --snap, a test) prints them on the PC's console.
using DriverSink = std::function<void(const std::string& text)>;

// How a download of image lines (St4Guider::readImageLines) went.
struct LineDownload {
  enum class End {
    kComplete,     // every line asked for came, no reply byte missing
    kBytesMissed,  // the lines were asked for to the end, some reply bytes timed out
    kBadEcho,      // a line's echo was wrong or missing: the download ended there
    kStopped,      // the caller's stop was asked for before a line
    kNoBuffer,     // no image buffer: nothing was asked of the camera
  };
  End end = End::kComplete;
  // Lines stored whole, from the first, up to the first that failed: a
  // caller may ask again from the line after them.
  std::int16_t wholeLines = 0;
  // kBytesMissed: how many reply bytes timed out (at most 0xFE).
  std::uint8_t missedBytes = 0;
  // In the device status convention: 0 complete, the bytes missed, or
  // 0xFF (kStatusFailed) for a download that ended early or never began.
  std::uint8_t status() const;
};

// What the caller of a download is asked and told as it goes; each may be
// left empty.
struct LineHooks {
  // Asked before each line's command goes out: true ends the download there
  // (the lines stored stay; nothing printed).
  std::function<bool()> stopAsked;
  // Told each line's number just before its command goes out (after
  // stopAsked let it): the lines before it of this download came.
  std::function<void(int line)> lineAsked;
};

// What setCometParameters did with an entry.
enum class CometParms {
  stored,
  speedNotAbove0,  // speed 0 or below (or not a number): nothing stored
  tooSlowToStep,   // 32768 s or more a pixel, beyond the 16-bit interval: nothing stored
};

// Receive time-out: the wait is counted in polls of the queue, each worth
// 4 microseconds of the process clock; the wait ends the moment a byte
// arrives. 25,001 polls (about 100 ms), 12,001 (about 48 ms) when short.
constexpr long kReceivePolls = 25001;
constexpr long kShortReceivePolls = 12001;
constexpr double kSecondsPerPoll = 4e-6;

// The relay poll's fixed pause, "5000 empty iterations" on the machines the
// protocol was made for: about a millisecond.
constexpr double kRelayPollPauseSeconds = 0.001;

// A poll loop that has had no answer for this long (process clock: no whole
// reply to its reads, stray bytes are none) gives up as if its budget had
// run out. The budgets are counted for a camera that answers "busy";
// against one that answers nothing each poll waits out its whole receive
// time-out, and a 5 s relay move's 34,465 polls would take about an hour.
constexpr double kQuietLineSeconds = 2.0;
// A relay move's poll gives up this long after the move's own length, even
// against a camera that answers "busy" all along.
constexpr double kPollGraceSeconds = 2.0;

// The quiet that ends awaitQuietLine: some 95 characters at 9600 baud,
// longer than any gap inside an answer, and room for a serial server's
// latency. A line that keeps talking is given up on after the longer time.
constexpr double kSettleQuietSeconds = 0.1;
constexpr double kSettleMostSeconds = 2.0;

// guider.cfg as host/ found it in the current folder at start-up, read
// without a word on screen: what loadConfiguration takes, what the FITS
// writer and the simulated camera's optics are given. `converted` counts
// the numbers read (0-2); a number not read is 0 here.
struct GuiderConfig {
  bool opened = false;  // false: no such file could be opened (`openError` says why)
  std::string name;  // the file's name as found (GUIDER.CFG from a DOS disk)
  int converted = 0;
  std::int16_t focalLength = 0;
  std::int16_t orientation = 0;
  // The mount's guide rate, arcseconds per second: an optional third number
  // after the orientation, on the same line. 0 when not given.
  float guideRate = 0;
  // The camera's angle on the telescope, degrees, positive counter-clockwise
  // (as the alignment check and the simulated camera count it): an optional
  // fourth number after the guide rate. 0 when not given.
  double cameraAngle = 0;
  bool hasCameraAngle = false;
  // A third or fourth number that was there but is no guide rate (0 or
  // below, not finite, 1e6 "/s or more) or no angle (beyond -180 to 180, not
  // finite): dropped, the default taken, and said once at start-up. The
  // line they stand on and the numbers as written, for that message.
  bool guideRateRefused = false, cameraAngleRefused = false;
  // Of those, a token that reads as a number only in part ("7,5"): a
  // decimal comma, most likely.
  bool guideRateNotWhole = false, cameraAngleNotWhole = false;
  int extraLine = 0;
  std::string guideRateText, cameraAngleText;
  // A number is a token between blanks: a focal length or an orientation
  // that reads as a number only in part ("500.5", "1.5", "2,") is none, and
  // nothing is taken for it; the token as written, for the message.
  bool focalNotWhole = false, orientationNotWhole = false;
  std::string focalToken, orientationToken;

  // For the messages about a file that is missing or wrong.
  std::string path;    // the full path of the file, or of where it was looked for
  int openError = 0;   // errno when it could not be opened (ENOENT: not there)
  std::string firstLine;  // the title line as read, line break dropped
  // Where the two numbers were looked for: the line (counted from 1) and
  // its text, for each of them; text empty and `atEnd` when the file ended
  // before it.
  int focalLine = 0, orientationLine = 0;
  std::string focalText, orientationText;
  bool focalAtEnd = false, orientationAtEnd = false;
  long focalValue = 0, orientationValue = 0;  // as written, before the cut to 16 bits

  // The lowest and highest focal lengths a resolution is worked out from.
  static constexpr long kMinFocalLength = 1;
  static constexpr long kMaxFocalLength = 32767;
  // Whether the file gave a focal length: a number of 1-32767 mm.
  bool hasFocalLength() const {
    return converted >= 1 && focalValue >= kMinFocalLength && focalValue <= kMaxFocalLength;
  }
};
// What is wrong with a configuration that was read: "" when the focal
// length is 1-32767 mm and the orientation 1-4, otherwise one line
// (without its line break) naming the file, the line and what was found.
std::string configurationProblem(const GuiderConfig& config);
// The lines (without their line breaks) about a guide rate or an angle in
// guider.cfg that is none, naming the file and the line and the value taken
// instead (`defaultGuideRate` "/s, and 0 degrees); empty when there is none.
std::vector<std::string> extraNumbersProblems(const GuiderConfig& config, double defaultGuideRate);
// A step period as the Parms line and the tracking screen show it: whole
// seconds, or one decimal under 10 s ("68", "0.8").
void formatInterval(double seconds, char* text, std::size_t size);

class St4Guider {
 public:
  // ---- lifecycle and link -----------------------------------------------------
  // Opens COM1 and brings camera and PC side to 9600 baud. nullptr when the
  // record's storage cannot be had.
  static St4Guider* create();
  // Link back to 9600, image buffer freed, line closed, record released.
  static void destroy(St4Guider* guider);

  void calibrateDelay();
  void delaySeconds(float seconds);

  void sendCounted(std::uint8_t byte);
  void flushInput();
  std::uint8_t receiveTimed();

  std::uint8_t writeBlock(std::uint16_t address, const std::uint8_t* data, std::uint8_t n);
  std::uint8_t writeBank0(std::uint16_t address, const std::uint8_t* data, std::uint8_t n);
  std::uint8_t readBlock(std::uint16_t address, std::uint8_t* buffer, std::uint8_t n);
  std::uint8_t readBank0(std::uint16_t address, std::uint8_t* buffer, std::uint8_t n);
  std::uint8_t writeBlockRetry(std::uint16_t address, const std::uint8_t* data, std::uint8_t n);
  std::uint8_t writeBank0Retry(std::uint16_t address, const std::uint8_t* data, std::uint8_t n);
  void setLinkSlow();
  void setLinkFast();
  // Reads and drops whatever arrives until the line has been quiet for
  // kSettleQuietSeconds (kSettleMostSeconds at most): after the speed
  // probe, whose noise the camera may have answered, and before the packet
  // after one whose reply timed out or was not sound, so that a late reply
  // is never taken for the next one's (then for the quiet and the failed
  // reply's own length at the most: a line still talking after that
  // carries noise, not the reply). True when nothing arrived.
  bool awaitQuietLine(double mostSeconds = kSettleMostSeconds);

  StarPoint homeStar() const { return home; }
  std::int16_t getOrientation() const { return orientation; }
  std::int16_t getFocalLength() const { return focalLength; }
  std::uint8_t* imageBuffer() const { return image.get(); }
  void setModeField(std::uint8_t value) { modeField = value; }

  // ---- device operations --------------------------------------------------------
  // ok when the camera cleared the greeting bit, timedOut when not
  // ("Hello did not work !!").
  DeviceStatus greet();
  // Each read below is std::nullopt when its reply did not come complete.
  std::optional<std::uint8_t> readFirmwareVersion();
  // The control byte, with the line showing it and the two duration bytes
  // after it ("camera not answering" in its place when the read failed).
  std::optional<std::uint8_t> showFormatFlags();
  // The mode byte, with its line (or "camera not answering").
  std::optional<std::uint8_t> showModeFlag();
  // The brightest pixel, kept in currentStar when it came: readMaxPixel
  // with the two lines P shows (or "camera not answering"),
  // readBrightestPixel without a word.
  std::optional<StarPoint> readMaxPixel();
  std::optional<StarPoint> readBrightestPixel();
  // The guide-star reference position (value 0).
  std::optional<StarPoint> readGuideStar();
  DeviceStatus writeGuideStar(std::uint8_t x, std::uint8_t y);
  DeviceStatus setControlBit4();
  DeviceStatus setControlBit5();
  DeviceStatus setControlBit6(std::uint8_t flag);
  DeviceStatus setControlBit7();
  DeviceStatus setRegister35(std::uint8_t first, std::uint8_t second);
  // The exposure time as the camera counts it, whole hundredths of a
  // second; setExposureTime's seconds are cut to them (0.29f gives 28).
  DeviceStatus setExposureTime(float seconds);
  DeviceStatus setExposureHundredths(std::uint16_t hundredths);
  DeviceStatus setModeByte(std::uint8_t flag, std::uint8_t code);
  // ok when the camera reported itself idle, timedOut when it stayed busy
  // (or silent) through every poll.
  DeviceStatus waitIdle();
  DeviceStatus expose(std::uint8_t flag, float seconds);
  DeviceStatus exposeHundredths(std::uint8_t flag, std::uint16_t hundredths);
  void findStar(std::uint8_t& x, std::uint8_t& y);
  // ok when the camera reported the move's end (or there was no move to
  // make), timedOut when it did not ("timeout on relay"), readFailed when
  // the control byte the move is built on could not be read: no move was
  // started, and the driver said so.
  // The control-bit setters return readFailed likewise, without a word:
  // each caller says what was not done.
  DeviceStatus moveRelay(float seconds, std::uint8_t direction);
  DeviceStatus moveRelay0(float seconds) { return moveRelay(seconds, 0); }
  DeviceStatus moveRelay1(float seconds) { return moveRelay(seconds, 1); }
  DeviceStatus moveRelay2(float seconds) { return moveRelay(seconds, 2); }
  DeviceStatus moveRelay3(float seconds) { return moveRelay(seconds, 3); }
  static std::uint8_t percentOf(std::uint8_t value, std::uint8_t full);
  static std::uint8_t percentOfX(std::uint8_t x) { return percentOf(x, kLastColumn); }
  static std::uint8_t percentOfY(std::uint8_t y) { return percentOf(y, kLastLine); }
  static std::uint8_t percentOfValue(std::uint8_t v) { return percentOf(v, 255); }

  // ---- configuration and comet ------------------------------------------------------
  // Start-up, in this order: the record's starting values (home at 50,50
  // with value 100, no comet, the default scale, no camera heard of yet);
  // the optical set-up of the guider.cfg host/ read (a focal length of
  // 1-32767 mm with its scale, the orientation as written, the guide rate
  // where given; the camera's angle is the console's); then the greeting,
  // the link-speed selector put back in step and the greeting again, and the
  // firmware version read: std::nullopt when no complete answer came, with
  // noCameraAnswered and lineEchoes set.
  void resetRecord();
  void applyConfiguration(const GuiderConfig& config);
  std::optional<std::uint8_t> greetCamera();
  // Stores the comet's speed and position angle with the seconds between
  // the run's steps worked out by the tracking plan: `interval` holds that
  // period to the nearest second, the time a run will really take a step.
  CometParms setCometParameters(float cometSpeed, std::int16_t cometPositionAngle, double stepPeriodSeconds);
  static std::uint8_t isNearEdge(std::uint8_t x, std::uint8_t y, std::int16_t margin);

  // ---- image line download ------------------------------------------------------------
  // Lines firstLine to endLine - 1 (every lineStep-th) of the columns
  // firstColumn to lastColumn into the image buffer; how it went, in one.
  LineDownload readImageLines(std::int16_t firstLine, std::int16_t firstColumn, std::int16_t endLine,
                              std::int16_t lastColumn, std::int16_t lineStep, const LineHooks& hooks = {});
  std::uint8_t nextNibble();

  // ---- the record, in declaration order ---------------------------------------------------
  std::uint8_t timeoutCount = 0;
  std::uint8_t modeField = 0;
  float loopsPerSecond = 0;
  float exposureSeconds = 0;
  std::unique_ptr<std::uint8_t[]> image;
  std::uint8_t shortTimeout = 0;
  StarPoint currentStar;
  StarPoint home;
  float speed = 0;
  std::int16_t positionAngle = 0;
  std::int16_t interval = 0;
  std::int16_t resolution = 0;
  std::int16_t focalLength = 0;
  std::int16_t orientation = 0;


  // Where the driver's own lines go; empty: the PC's console.
  DriverSink sink;
  // Set by greetCamera when the firmware read after the greeting got
  // no complete answer: no camera on the line, as far as anyone can tell.
  bool noCameraAnswered = false;
  // Set by a read whose reply was the request coming back: the line echoes
  // what it is sent, and no camera answered.
  bool lastReplyWasEcho = false;
  // Set by greetCamera with noCameraAnswered when that read was an echo.
  bool lineEchoes = false;

  // How this camera's read replies end: unknown until kRepliesToLearnRule
  // replies at 9600 baud on a quiet line settled it (a camera that answers
  // only later is learnt then). Said once in the trace when learnt.
  ReplyCheck replyCheck = ReplyCheck::unknown;

  // The line's speed now (9600, or 57600 while a download has it fast).
  std::int32_t linkBaud = 9600;
  // The shortest time a complete read took beyond its characters' time at
  // `linkBaud`: the round trip of a network serial server, about 0 on a
  // cable. Below 0 until a read has come back complete.
  double linkRoundTrip = -1;
  // The mount's guide rate, arcseconds per second: how fast the camera's
  // relays can move the telescope (guider.cfg's optional third number on
  // its second line; half the sidereal rate when not given).
  float guideRate = 7.5f;

 private:
  St4Guider() = default;
  // The link's own working state, which nothing outside the driver reads:
  // the running sum of a packet, the line download's nibble decoder, and
  // the two-byte buffer for the reads before a retry.
  std::uint16_t checksum = 0;
  std::uint8_t nibblePhase = 0;
  std::uint8_t nibbleByte = 0;
  std::int16_t lineBytesLeft = 0;
  std::uint8_t scratch[2] = {0, 0};
  // Process time of the last reply byte receiveTimed took: how the poll
  // loops tell a camera that answers "busy" from one that answers nothing.
  double lastReplyAt = 0;
  std::uint8_t writePacket(std::uint8_t bank, std::uint16_t address, const std::uint8_t* data,
                           std::uint8_t n);
  std::uint8_t readPacket(std::uint8_t bank, std::uint16_t address, std::uint8_t* buffer,
                          std::uint8_t n);
  std::uint8_t writeWithRetries(std::uint8_t bank, std::uint16_t address, const std::uint8_t* data,
                                std::uint8_t n, int retries);
  void switchLink(std::uint8_t selector, std::int32_t baud);
  // What comes before a packet's first byte: the line let go quiet when the
  // last reply timed out or was not sound, else the queue emptied. False
  // when the line, waited for, kept bringing bytes: what comes next may
  // be part of them.
  bool startPacket();
  // Counts a sound reply toward its rule; sets replyCheck when one stands.
  void learnFrom(ReplyCheck fits);
  DeviceStatus updateControlByte(std::uint8_t clear, std::uint8_t set);
  DeviceStatus writeExposureTime(std::uint16_t hundredths);
  // Set when a packet's reply timed out or was not sound: the next packet
  // first waits for a quiet line.
  bool lineUnsettled_ = false;
  // How long the reply given up on takes on the line, 11 bits a character.
  double lateReplySeconds_ = 0;
  void unsettle(std::size_t replyCharacters);
  // Set around the read that brings the two ends into step after a speed
  // change: what it brings teaches nothing about the camera's replies.
  bool stepRead_ = false;
  // Set while creation probes the camera's speed.
  bool probing_ = false;
  // Replies seen fitting each rule, while replyCheck is unknown.
  int requestRuleSeen_ = 0, dataSumSeen_ = 0, neitherSeen_ = 0;
  // One of the driver's own lines, printf-style, to `sink`.
  void say(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace guider
