/* The parts of the demo request program, one file per subsystem. */
#ifndef ZIRIZ_DEMO_H
#define ZIRIZ_DEMO_H

/* Prints a Shift-JIS text converted to UTF-8, after a label. */
void show(const char *label, const char *sjis);
/* Prints "what = result", what being Shift-JIS. */
void report(const char *what, int result);

void demo_schedule(void);  /* facilities, reservations, schedules */
void demo_messaging(void); /* mail and bulletin boards */
void demo_address(void);   /* the address book */
void demo_notes(void);     /* phone notes, whereabouts, tasks */

#endif
