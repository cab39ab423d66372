// The operator's program: start-up, the single-key command loop and
// shut-down, and the commands it dispatches to.
//
// runZorvath() is the whole program as the operator sees it; it reads no
// arguments (the host's options are handled before it runs, in main.cpp).
// Each command body lives in its own file and works on the ConsoleState and
// the one St4Guider.
#pragma once

#include <cstdint>

#include "guider/st4_guider.h"
#include "host/comet_motion.h"

// One row of the tracking plan: which way x and y move, and whether y
// (swap = 1) or x (swap = 0) is the primary axis.
struct StepRow {
  std::int16_t dx;
  std::int16_t dy;
  std::int16_t swap;
};

extern const StepRow kStepTable[8];

struct ConsoleState {
  std::uint8_t quitFlag = 0;
  std::int8_t key = 0;
  StarPoint homePosition;
  StarPoint lastStar;
  std::int16_t orientation = 0;
  std::int16_t cometPositionAngle = 0;
  std::int16_t stepInterval = 0;
  bool cometParametersSet = false;  // the two above hold nothing until the first L
  StepRow stepTable[8] = {};
  St4Guider* guider = nullptr;
};

// The program. Returns the exit status after Q or the end of the input.
int runZorvath();
// The same, with a comet from the command line (null: none) entered as L
// enters one, once start-up has printed its set-up, before the first prompt.
int runZorvath(const CometMotion* startupComet);

// Looks a key up in the command table and runs its command. Returns false
// for a key without an entry.
bool dispatchCommand(ConsoleState& state, std::int8_t key);

// ---- command bodies ------------------------------------------------------------
void commandLoadComet(ConsoleState& state);        // L
// What L does with the two numbers once it has read them.
void enterCometParameters(ConsoleState& state, float speed, std::int16_t positionAngle);
void commandTrack(ConsoleState& state);            // Z
void checkAlignment(St4Guider& guider);            // A
void commandShowFormat(ConsoleState& state);       // F
void commandGetGuideStar(ConsoleState& state);     // G
void commandSetBit5(ConsoleState& state);          // I
void commandShowMode(ConsoleState& state);         // M
void commandSetBit7(ConsoleState& state);          // O
void commandMaxPixel(ConsoleState& state);         // P
void commandRestoreHome(ConsoleState& state);      // R
void commandSetGuideStar(ConsoleState& state);     // S
void commandSetBit4(ConsoleState& state);          // T

// ---- the tracking plan --------------------------------------------------------------
std::int16_t octantFor(std::int16_t positionAngle, std::int16_t orientation);
std::int16_t foldAngle(std::int16_t positionAngle);

// What setCometParameters answers when it refuses the entry (speed 0 or
// below, or an interval beyond 16 bits); nothing has been stored then.
constexpr std::int16_t kIntervalRefused = INT16_MIN;

// The angle the plan is made from: whole turns taken off an angle outside
// 0-360 (370 gives 10, -90 gives 270); 0-360 as they are.
std::int16_t planAngle(std::int16_t positionAngle);

// Step number `stepNumber` (1 for a run's first) of a run along `row` with
// `fold`: one pixel on the primary axis, one on the secondary axis when its
// due count passes `secondaryCount` (then updated). The target stays on
// the chip: a coordinate at the edge does not move past it.
void applyStep(const StepRow& row, std::int16_t fold, std::int16_t stepNumber,
               std::int16_t& secondaryCount, StarPoint& target);
