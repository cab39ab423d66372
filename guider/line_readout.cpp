#include "guider/st4_guider.h"
