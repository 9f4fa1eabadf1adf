/* The address part of the demo request program. */
#include "demo.h"
#include "ziriz.h"

void demo_address(void) {}
