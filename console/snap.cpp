/*
 * Answers --snap with a line on the error stream and exit status 1, whatever the options hold.
 */
#include "console/snap.h"

#include "pc/console.h"

int runSnap(const HostOptions&) {
  pc::printErr("zorvath: --snap is not available yet\n");
  return 1;
}
