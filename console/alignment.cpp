#include "console/console.h"

void checkAlignment(St4Guider&) {}
