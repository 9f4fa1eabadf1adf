/* The messaging part of the demo request program. */
#include "demo.h"
#include "ziriz.h"

void demo_messaging(void) {}
