// The tracking plan: which way and how fast a run moves the reference.
//
// The comet crosses the chip along the position angle, turned by how the
// camera sits on the telescope. A run moves the guide-star reference one
// whole pixel at a time: every step one pixel along the primary axis of a
// row of kStepTable, and now and then one along the secondary axis, spread
// by the tangent of the fold (the angle between the motion and the primary
// axis). The pacing says when each step is due so that the reference keeps
// up with the comet along the path it actually travels.
//
// Everything a change of the tracking rule touches lives here; the run
// itself (tracking.cpp) only asks.
#pragma once

#include <cstdint>

#include "guider/st4_guider.h"

// One row of the tracking plan: which way x and y move, and whether y
// (swap = 1) or x (swap = 0) is the primary axis.
struct StepRow {
  std::int16_t dx;
  std::int16_t dy;
  std::int16_t swap;
};

// Indexed by octant. The console works from its own copy (ConsoleState).
extern const StepRow kStepTable[8];

std::int16_t octantFor(std::int16_t positionAngle, std::int16_t orientation);
std::int16_t foldAngle(std::int16_t positionAngle);

// The angle the plan is made from: whole turns taken off an angle outside
// 0-360 (370 gives 10, -90 gives 270); 0-360 as they are.
std::int16_t planAngle(std::int16_t positionAngle);

// Step number `stepNumber` (1 for a run's first) of a run along `row` with
// `fold`: one pixel on the primary axis, one on the secondary axis when its
// due count passes `secondaryCount` (then updated). The target stays on
// the chip: a coordinate at the edge does not move past it.
void applyStep(const StepRow& row, std::int16_t fold, std::int16_t stepNumber,
               std::int16_t& secondaryCount, StarPoint& target);

// The pixels step number `stepNumber` moves the reference by, before any
// edge: one on the primary axis, and one on the secondary when its due
// count passes `secondaryCount`; `secondaryCount` is what it becomes.
struct StepMove {
  int dx = 0;
  int dy = 0;
  std::int16_t secondaryCount = 0;
};
StepMove stepMove(const StepRow& row, std::int16_t fold, std::int16_t stepNumber,
                  std::int16_t secondaryCount);

// True when step `stepNumber` from `target` would take the reference off
// the chip (x beyond 0-191 or y beyond 0-164).
bool stepLeavesChip(const StepRow& row, std::int16_t fold, std::int16_t stepNumber,
                    std::int16_t secondaryCount, const StarPoint& target);

// How many steps, from step `nextStep` on, the run can still make before a
// step would leave the chip; at most `limit`.
int stepsToEdge(const StepRow& row, std::int16_t fold, std::int16_t nextStep,
                std::int16_t secondaryCount, const StarPoint& target, int limit);

// ---- pacing ------------------------------------------------------------------------

// Arcseconds per pixel for a focal length in millimetres: 3034 / focal
// length, unrounded. 6 (the record's starting resolution) when there is no
// focal length to work from.
double imageScale(std::int16_t focalLength);

// Seconds between a run's steps for a comet at `speed` arcseconds per minute
// and the plan's `fold` (degrees). Each step moves the reference one pixel
// along the primary axis and on average tan(fold) along the secondary, so
// the reference travels 1/cos(fold) pixels a step, and the comet needs
// scale / speed x 60 / cos(fold) seconds for that.
double stepPeriod(float speed, std::int16_t focalLength, std::int16_t fold);

// Seconds after the run's start at which step `stepNumber` falls due. Due at
// (n - 1/2) periods rather than n, so the whole-pixel reference is half a
// pixel ahead just after a step and half a pixel behind just before the
// next: on average it sits on the comet.
double stepDueAfter(std::int16_t stepNumber, double period);
