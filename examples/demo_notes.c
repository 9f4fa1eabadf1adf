/* The notes part of the demo request program. */
#include "demo.h"
#include "ziriz.h"

void demo_notes(void) {}
