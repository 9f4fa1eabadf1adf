/*
 * ziriz.h - data-access library of the office groupware.
 *
 * Every text that crosses this interface is zero-terminated Shift-JIS (code
 * page 932). Functions return 1 for success and 0 for failure unless stated
 * otherwise. A returned text points into a static buffer of the library that
 * the next call of the same function overwrites. The library is used from one
 * thread of each request process; many processes may share one site.
 */
#ifndef ZIRIZ_H
#define ZIRIZ_H

#include <stdint.h>

#if defined(ZIRIZ_BUILDING_LIBRARY)
#define ZIRIZ_API __attribute__((visibility("default")))
#else
#define ZIRIZ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Caller records                                                     */
/* ------------------------------------------------------------------ */

/* Broken-down time: nine 32-bit ints. A date read from a field without a
 * value gives tm_year -1901, tm_mon -2 and -1 in tm_mday..tm_sec; writing a
 * time that is not a calendar date stores no value. The last three fields are
 * never read by the library. */
typedef struct DB_TM {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday; /* 1-31 */
  int32_t tm_mon;  /* 0-11 */
  int32_t tm_year; /* years since 1900 */
  int32_t tm_wday;
  int32_t tm_yday;
  int32_t tm_isdst;
} DB_TM;

/* A user or bulletin board of the user table. */
typedef struct DB_USER {
  char name[100];
  char reading[100];
  char groups[10][100]; /* organisation groups, one per slot */
  int32_t admin;        /* 0 or 1 */
  int32_t level;
  char password[50]; /* plain */
  char login[50];
  char state[200];
  char destination[256];
  char contact[256];
  char outMemo[16384];
  int32_t returnTime;
  DB_TM returnAt;
  char pop3Id[200];
  char pop3Password[100]; /* plain */
  char pop3Server[256];
  char smtpServer[256];
  char fromAddress[250];
  char sendToAddress[250];
  int32_t scheduleNotice; /* 0 or 1 */
  char mobileMail[250];
  char signature1[16384];
  char signature2[16384];
  char memo[16384];
  char type[100]; /* empty for a user, "掲示板" for a board */
} DB_USER;

/* An organisation group. */
typedef struct DB_GROUP {
  char name[100];
  int32_t level;
} DB_GROUP;

/* A schedule: one appointment of one owner (or of nobody). */
typedef struct DB_SCHEDULE {
  int32_t id;
  char subject[200];
  char owner[100]; /* empty: nobody in particular */
  char place[200];
  DB_TM start;
  DB_TM end; /* never before start */
  int32_t allDay;    /* 0 or 1 */
  int32_t published; /* 0 or 1 */
  int32_t alarm;
  int32_t repetition;
  int32_t repetitionKind;
  DB_TM repetitionStart;
  DB_TM repetitionEnd;
  int32_t reservationId; /* linked reservation (> 0), 0 none, -1 taken or released */
  char facility[200];    /* in: the facility to reserve; out: the reserved one */
  char priority[100];
  char comment[32768];
} DB_SCHEDULE;

/* A reservation of a facility. */
typedef struct DB_ROOM {
  int32_t id;
  char title[200];
  DB_TM start;
  char facility[200];
  char reserver[100];
  int32_t minutes; /* length of the reservation */
  int32_t alarm;
  int32_t people; /* read: the number of users when none is stored */
  char users[100][100]; /* up to the first empty entry */
  char remarks[32768];
} DB_ROOM;

/* The office-wide mail servers. */
typedef struct DB_SYSTEM {
  char pop3Server[256];
  char smtpServer[256];
} DB_SYSTEM;

/* ------------------------------------------------------------------ */
/* Library lifecycle                                                  */
/* ------------------------------------------------------------------ */

/* Starts a request for user (may be empty) from program module: 1 when the
 * data location is established, 0 when the library's folder is unknown. */
ZIRIZ_API int dbOpen(const char *user, const char *module);
/* Sets the module name; with a data location, also the user (NULL: kept). */
ZIRIZ_API void nvSetModuleName(const char *user, const char *module);
/* Releases every family cursor and the data location and detaches the debug
 * area: nonzero when an attached debug area was detached, else 0. */
ZIRIZ_API int dbClose(void);
/* Does nothing (kept for callers). */
ZIRIZ_API void dbModuleStart(void);
/* 0 when both sibling programs are installed and maintenance is not running,
 * else 1. */
ZIRIZ_API int IsdbZirizExit(void);
/* The message text of the last failed board operation, empty before any. */
ZIRIZ_API const char *dbGetErrorMsg(void);

/* ------------------------------------------------------------------ */
/* Shared debug area                                                  */
/* ------------------------------------------------------------------ */

/* Collects text; at a line break stores the first line in the shared ring:
 * 1 when a line was stored, 0 when pending or the area is unavailable. */
ZIRIZ_API int dbDebugString(const char *text);
/* Takes the oldest unread line into buf (size bytes): 1 copied, 0 none. */
ZIRIZ_API int dbGetDebugLog(char *buf, int32_t size);
/* Publishes the dial-up program's window handle: nonzero when stored. */
ZIRIZ_API int dbSetDialupWnd(int32_t handle);
/* Does nothing; the same entry as dbModuleStart. */
ZIRIZ_API void dbClearDialup(void);

/* ------------------------------------------------------------------ */
/* Calendar and text utilities                                        */
/* ------------------------------------------------------------------ */

/* 0 = Sunday .. 6 = Saturday. */
ZIRIZ_API int day_of_week(int32_t year, int32_t month, int32_t day);
/* Days of the month; 31 for a month outside 1-12. */
ZIRIZ_API int get_month_size(int32_t year, int32_t month);
/* Days since 1900-01-01 (day 0). */
ZIRIZ_API int get_day_count(int32_t year, int32_t month, int32_t day);
/* get_day_count of the date of t. */
ZIRIZ_API int get_tmday_count(const DB_TM *t);
/* Copies src into dst of n bytes without splitting a double-byte character:
 * the number of bytes copied. */
ZIRIZ_API int strnjcpy(char *dst, const char *src, int32_t n);
/* 1 when text holds none of \ / : , ; * ? " < > | @, else 0. */
ZIRIZ_API int dbCheckUserID(const char *text);
/* Value of key in the owner's user.ini, or NULL when missing or empty. */
ZIRIZ_API const char *get_user_info(const char *owner, const char *key);
/* Writes key = value into the owner's user.ini: nonzero when written. */
ZIRIZ_API int set_user_info(const char *owner, const char *key, const char *value);
/* Writes key = value as decimal text: nonzero when written. */
ZIRIZ_API int set_user_ninfo(const char *owner, const char *key, int32_t value);

/* ------------------------------------------------------------------ */
/* Users and boards                                                   */
/* ------------------------------------------------------------------ */

/* Lists users in reading order; type NULL/empty: users, "*": all, else that
 * type; name: only that name; group: users in that group. 1 when open. */
ZIRIZ_API int dbUserOpen(const char *group, const char *name, const char *type);
/* Lists the bulletin boards in reading order: 1 when open. */
ZIRIZ_API int dbUserOpenBoard(void);
/* Fills rec from the current row, moving on when advance is nonzero: 1
 * filled, 0 no (more) row. */
ZIRIZ_API int dbUserGet(DB_USER *rec, int32_t advance);
/* 1 when moved to the first row. */
ZIRIZ_API int dbUserFirst(void);
/* 1 when moved to the next row. */
ZIRIZ_API int dbUserNext(void);
/* Stores rec into the row named name (NULL: the current row): 1 stored. */
ZIRIZ_API int dbUserUpdate(const char *name, const DB_USER *rec);
/* Adds an ordinary user: 1 stored. */
ZIRIZ_API int dbUserAppend(const char *name, const char *reading, const char *password,
                           int32_t admin, int32_t level);
/* Deletes the row named name: 1 deleted. */
ZIRIZ_API int dbUserDelete(const char *name);
/* Closes the user listing. */
ZIRIZ_API void dbUserClose(void);
/* The user's administrator flag; 0 when not found. */
ZIRIZ_API int dbUserIsAdmin(const char *name);
/* The user's level; 0 when not found. */
ZIRIZ_API int dbUserGetLevel(const char *name);
/* Fills rec with the row named name (NULL: the first row): 1 found. */
ZIRIZ_API int dbUserGetName(const char *name, DB_USER *rec);
/* Renames a user (type NULL) or board (type "掲示板") with its folder: 1
 * when the new name was stored. */
ZIRIZ_API int dbUserNameChange(const char *oldName, const char *newName, const char *type);

/* ------------------------------------------------------------------ */
/* Organisation groups                                                */
/* ------------------------------------------------------------------ */

/* Lists the groups: 1 when open. */
ZIRIZ_API int dbGroupOpen(void);
/* Closes the group listing. */
ZIRIZ_API void dbGroupClose(void);
/* Fills rec from the current row and moves on: 1 filled, 0 no (more) row. */
ZIRIZ_API int dbGroupGet(DB_GROUP *rec);
/* Adds a group: 1 added, 0 when the name exists or no listing is open. */
ZIRIZ_API int dbGroupAppend(const char *name, int32_t level);
/* Finds the group named name and fills rec: 1 found. */
ZIRIZ_API int dbGroupFind(const char *name, DB_GROUP *rec);
/* Stores rec into the current row: 1 stored. */
ZIRIZ_API int dbGroupUpdate(const DB_GROUP *rec);
/* Deletes the group named name: 1 deleted. */
ZIRIZ_API int dbGroupDelete(const char *name);

/* ------------------------------------------------------------------ */
/* Schedules                                                          */
/* ------------------------------------------------------------------ */

/* Lists the schedules of owner and of nobody (owner NULL/empty: all),
 * narrowed by condition in the statement language, earliest start first:
 * 1 when open, 0 when the condition is refused or the store fails. */
ZIRIZ_API int dbSchaduleOpen(const char *owner, const char *condition);
/* Lists the schedule with that ID (none when there is none): 1 when open. */
ZIRIZ_API int dbSchaduleOpenID(int32_t id);
/* Closes the schedule listing. */
ZIRIZ_API void dbSchaduleClose(void);
/* Fills rec from the current row (with the reserved facility's name), moving
 * on when advance is nonzero: 1 filled, 0 no (more) row. */
ZIRIZ_API int dbSchaduleGet(DB_SCHEDULE *rec, int32_t advance);
/* 1 when moved to the first row. */
ZIRIZ_API int dbSchaduleFirst(void);
/* 1 when moved to the next row, 0 at the end. */
ZIRIZ_API int dbSchaduleNext(void);
/* Adds rec, reserving rec->facility when named; *reservation (may be NULL)
 * gets the link: the new schedule's ID, 0 when nothing was stored. */
ZIRIZ_API int dbSchaduleAppend(const DB_SCHEDULE *rec, int32_t *reservation);
/* Stores rec into the current row, releasing its old reservation and
 * reserving rec->facility when named: 1 stored, 0 nothing changed. */
ZIRIZ_API int dbSchaduleUpdate(DB_SCHEDULE *rec, int32_t *reservation);
/* Deletes the row with that ID (0 or less: the first row) and its
 * reservation: 1 deleted, 0 nothing deleted. */
ZIRIZ_API int dbScheduleDelete(int32_t id);
/* Lists the schedules of owner and of nobody that overlap the days from
 * y1-m1-d1 00:00 to y2-m2-d2 23:59, earliest start first: 1 when open. */
ZIRIZ_API int dbScheduleOpenDay(const char *owner, int32_t year1, int32_t month1, int32_t day1,
                                int32_t year2, int32_t month2, int32_t day2);
/* Finds the first listed row starting on that day from hour:minute (either
 * negative: from 00:00) to 23:59, of owner (published ones when published is
 * nonzero), all-day ones when allDay is nonzero, with that subject when given:
 * 1 found (now current), 0 none. */
ZIRIZ_API int dbScheduleFindFirst(const char *owner, int32_t published, int32_t month, int32_t day,
                                  int32_t year, int32_t hour, int32_t minute, int32_t allDay,
                                  const char *subject);
/* Finds the first listed row of owner (NULL/empty: any) overlapping that
 * day: 1 found, 0 none. */
ZIRIZ_API int dbScheduleFindFirst1(const char *owner, int32_t month, int32_t day, int32_t year);
/* Finds the first listed row of owner (NULL/empty: any) whose all-day mark
 * is allDay != 0: 1 found, 0 none. */
ZIRIZ_API int dbScheduleFindFirst2(const char *owner, int32_t allDay);
/* Finds the next row after the current one with the last search: 1 found,
 * 0 none (also before any search). */
ZIRIZ_API int dbScheduleFindNext(void);

/* ------------------------------------------------------------------ */
/* Facilities and reservations                                        */
/* ------------------------------------------------------------------ */

/* Lists the facilities in stored order: 1 when open. */
ZIRIZ_API int dbRoomListOpen(void);
/* Closes the facility list. */
ZIRIZ_API void dbRoomListClose(void);
/* Copies the current facility's name into name (256 bytes) and its level
 * through level (may be NULL) and moves on: 1 copied, 0 no (more) row. */
ZIRIZ_API int dbRoomListGet(char *name, int32_t *level);
/* Finds the facility named name, storing its level (level may be NULL): 1
 * found (now current), 0 none. */
ZIRIZ_API int dbRoomListFind(const char *name, int32_t *level);
/* Stores the current facility with level (kept when 0 or less) and name
 * (kept when NULL): 1 stored. */
ZIRIZ_API int dbRoomListUpdate(int32_t level, const char *name);
/* Deletes the facility named name: 1 deleted, 0 none. */
ZIRIZ_API int dbRoomListDelete(const char *name);
/* Adds a facility: 1 added, 0 when the name is listed already. */
ZIRIZ_API int dbRoomListAppend(const char *name, int32_t level);

/* Lists the reservations of facility (NULL/empty: all), starting on day
 * "m/d/y" (NULL/empty: any), with that ID (0 or less: any): 1 when open, 0
 * also when day is no date. */
ZIRIZ_API int dbRoomOpen(const char *facility, const char *day, int32_t id);
/* Closes the reservation listing. */
ZIRIZ_API void dbRoomClose(void);
/* Fills rec from the current row, moving on when advance is nonzero: 1
 * filled, 0 no (more) row. */
ZIRIZ_API int dbRoomGet(DB_ROOM *rec, int32_t advance);
/* 1 when moved to the first row. */
ZIRIZ_API int dbRoomFirst(void);
/* 1 when moved to the next row, 0 at the end (logged). */
ZIRIZ_API int dbRoomNext(void);
/* Adds rec without a clash test: 1 stored. */
ZIRIZ_API int dbRoomAppend(const DB_ROOM *rec);
/* Stores rec into the current row without a clash test: 1 stored. */
ZIRIZ_API int dbRoomUpdate(const DB_ROOM *rec);
/* Deletes the listed reservation with that ID: 1 deleted, 0 none. */
ZIRIZ_API int dbRoomDelete(int32_t id);
/* 1 when no reservation of facility but excluded (0 or less: none) holds a
 * minute from year-month-day hour:minute for minutes minutes, whatever day it
 * began on; 0 when one clashes; 1 also when the reservations cannot be read. */
ZIRIZ_API int dbIsRoomOK(const char *facility, int32_t year, int32_t month, int32_t day,
                         int32_t hour, int32_t minute, int32_t minutes, int32_t excluded);

/* ------------------------------------------------------------------ */
/* System settings                                                    */
/* ------------------------------------------------------------------ */

/* Opens the settings row: 1 when open. */
ZIRIZ_API int dbSystemOpen(void);
/* Fills rec with the mail servers of the first row: 1 filled. */
ZIRIZ_API int dbSystemGet(DB_SYSTEM *rec);
/* Stores rec into the first row (adding it when there is none): 1 stored. */
ZIRIZ_API int dbSystemUpdate(const DB_SYSTEM *rec);
/* Closes the settings row. */
ZIRIZ_API void dbSystemClose(void);

#ifdef __cplusplus
}
#endif

#endif /* ZIRIZ_H */
