/* Placeholder demo request program. */
#include <stdio.h>
#include "ziriz.h"
int main(void) {
  printf("dbOpen: %d\n", dbOpen("", "request_demo"));
  dbClose();
  return 0;
}
