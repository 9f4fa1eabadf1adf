/* The schedule part of the demo request program: a meeting books a room, a
 * second meeting at the same time is refused the room, and the day is
 * printed with the rooms its meetings hold. */
#include <stdio.h>
#include <string.h>

#include "demo.h"
#include "ziriz.h"

static DB_TM at(int year, int month, int day, int hour, int minute) {
  DB_TM t;
  memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

/* Adds a meeting of owner that books room: the new schedule's ID. */
static int book(const char *subject, const char *owner, const char *room, DB_TM start, DB_TM end,
                int32_t *reservation) {
  static DB_SCHEDULE s; /* large: not on the stack */
  memset(&s, 0, sizeof s);
  snprintf(s.subject, sizeof s.subject, "%s", subject);
  snprintf(s.owner, sizeof s.owner, "%s", owner);
  snprintf(s.facility, sizeof s.facility, "%s", room);
  s.start = start;
  s.end = end;
  s.published = 1;
  if (!dbSchaduleOpenID(0)) return 0;
  return dbSchaduleAppend(&s, reservation);
}

void demo_schedule(void) {
  static DB_SCHEDULE s;
  int32_t reservation = 0;
  char line[600];

  /* The room must be in the facility list to be booked (0 when it is already). */
  report("dbRoomListOpen()", dbRoomListOpen());
  report("dbRoomListAppend(第一会議室, 1)", dbRoomListAppend("第一会議室", 1));
  dbRoomListClose();

  /* A clean day, so that the demo can run again: deleting a schedule
   * releases its room. */
  if (dbScheduleOpenDay(NULL, 2001, 5, 12, 2001, 5, 12))
    while (dbScheduleDelete(0)) {}

  report("dbSchaduleAppend(企画会議 10:00-11:30, 第一会議室) > 0",
         book("企画会議", "taro", "第一会議室", at(2001, 5, 12, 10, 0), at(2001, 5, 12, 11, 30), &reservation) > 0);
  report("  its reservation > 0", reservation > 0);
  report("dbIsRoomOK(第一会議室, 2001-05-12 11:00, 60 minutes)", dbIsRoomOK("第一会議室", 2001, 5, 12, 11, 0, 60, -1));
  report("dbIsRoomOK(第一会議室, 2001-05-12 11:30, 60 minutes)", dbIsRoomOK("第一会議室", 2001, 5, 12, 11, 30, 60, -1));

  /* The clash: the schedule is stored, the room is not given (-1). */
  report("dbSchaduleAppend(来客 11:00-12:00, 第一会議室) > 0",
         book("来客", "hanako", "第一会議室", at(2001, 5, 12, 11, 0), at(2001, 5, 12, 12, 0), &reservation) > 0);
  report("  its reservation (-1: the room is taken)", reservation);
  report("dbSchaduleAppend(面接 11:30-12:30, 第一会議室) > 0",
         book("面接", "hanako", "第一会議室", at(2001, 5, 12, 11, 30), at(2001, 5, 12, 12, 30), &reservation) > 0);
  report("  its reservation > 0 (back to back)", reservation > 0);

  /* The day, everyone's meetings in start order, with the rooms they hold. */
  report("dbScheduleOpenDay(2001-05-12)", dbScheduleOpenDay(NULL, 2001, 5, 12, 2001, 5, 12));
  for (;;) {
    memset(&s, 0, sizeof s);
    if (!dbSchaduleGet(&s, 1)) break;
    snprintf(line, sizeof line, "  %02d:%02d-%02d:%02d %s (%s) %s", (int)s.start.tm_hour, (int)s.start.tm_min,
             (int)s.end.tm_hour, (int)s.end.tm_min, s.subject, s.owner,
             s.reservationId > 0 ? s.facility : "(no room)");
    show("", line);
  }
  dbSchaduleClose();
}
