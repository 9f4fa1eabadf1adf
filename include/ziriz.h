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
/* Tasks                                                              */
/* ------------------------------------------------------------------ */

/* A task of the office. Get cuts each text to its field; Append and Update
 * store the texts whole (the store refuses a text longer than 255 bytes in
 * any field but remarks) and cut a date's day of month to its month. */
typedef struct DB_TASK {
  int32_t id; /* filled by Get, never read */
  char title[200];
  char owner[100];
  char requester[5000];
  DB_TM startDate;
  DB_TM dueDate;
  char progress[50];
  char priority[50];
  char category[50];
  char remarks[32768];
} DB_TASK;

/* Lists the tasks of owner and category (NULL or empty: all), or the task
 * with that id (0 or less: all), in stored order: 1 when open. */
ZIRIZ_API int dbTaskOpen(const char *owner, const char *category, int32_t id);
/* As dbTaskOpen without the id, sorted by sort: column names of the task
 * table, each with ASC or DESC, separated by commas (NULL or empty: stored
 * order): 1 when open, 0 also for any other sort text. */
ZIRIZ_API int dbTaskOpenOrder(const char *owner, const char *category, const char *sort);
/* Closes the task listing. */
ZIRIZ_API void dbTaskClose(void);
/* Fills rec from the current row, moving on when advance is nonzero: 1
 * filled, 0 no (more) row. */
ZIRIZ_API int dbTaskGet(DB_TASK *rec, int32_t advance);
/* 1 when moved to the first row, 0 for an empty listing. */
ZIRIZ_API int dbTaskFirst(void);
/* 1 when moved to the next row, 0 at the end. */
ZIRIZ_API int dbTaskNext(void);
/* Adds a task with rec's values: 1 stored; the cursor does not move. */
ZIRIZ_API int dbTaskAppend(const DB_TASK *rec);
/* Overwrites the first row of the listing with rec (the first argument is
 * not read): 1 stored, 0 for an empty listing or a refused row. */
ZIRIZ_API int dbTaskUpdate(int32_t unused, const DB_TASK *rec);
/* Erases the task with that id from the listing: 1 erased, 0 not found. */
ZIRIZ_API int dbTaskErase(int32_t id);

/* ------------------------------------------------------------------ */
/* Phone and contact notes                                            */
/* ------------------------------------------------------------------ */

/* A note left for a user. */
typedef struct DB_STATUS {
  int32_t id; /* filled by Get, never read */
  char callback[200]; /* whom or where to call back */
  char takenBy[100];
  DB_TM takenAt; /* Append: a tm_year of 0 stands for now */
  int32_t read;  /* 0 unread, else read; Get gives 0 or 1 */
  char memo[32768];
} DB_STATUS;

/* Lists the owner's notes (only the unread ones when unreadOnly is nonzero)
 * in stored order: 1 when open, 0 also for an unknown owner. */
ZIRIZ_API int dbStatusOpen(const char *owner, int32_t unreadOnly);
/* Closes the note listing. */
ZIRIZ_API void dbStatusClose(void);
/* 1 when the owner has no unread note (also for an unknown or refused
 * owner, or when the notes cannot be read), 0 when it has one. */
ZIRIZ_API int dbStatusIsEmpty(const char *owner);
/* Fills rec from the current note, moving on when next is nonzero: 1
 * filled, 0 no (more) note. */
ZIRIZ_API int dbStatusGet(DB_STATUS *rec, int32_t next);
/* 1 when moved on from a current note, 0 when there was none. */
ZIRIZ_API int dbStatusNext(void);
/* Marks the current note read (nonzero) or unread (the first argument is
 * not read): 1 stored, 0 without a current note or when refused. */
ZIRIZ_API int dbStatusSetMark(int32_t unused, int32_t read);
/* Adds rec as a note of the listing's owner: 1 stored. */
ZIRIZ_API int dbStatusAppend(const DB_STATUS *rec);

/* ------------------------------------------------------------------ */
/* Whereabouts                                                        */
/* ------------------------------------------------------------------ */

/* A user's whereabouts. */
typedef struct DB_STATUSINFO {
  char state[200];
  char destination[256];
  char contact[256];
  char outMemo[32768];
  int32_t returnTime;
  DB_TM returnAt;
} DB_STATUSINFO;

/* Lists the usual destinations in stored order: 1 when open. */
ZIRIZ_API int dbStatusListOpen(void);
/* Closes the destination list. */
ZIRIZ_API void dbStatusListClose(void);
/* Copies the current destination into name (256 bytes) and moves on: 1
 * copied, 0 at the end. */
ZIRIZ_API int dbStatusListGet(char *name);
/* Sets the state, destination and contact of the ordinary user of exactly
 * that name (NULL state: empty; NULL or empty destination or contact: one
 * space), leaving the user's other columns alone: 1 stored, 0 no such user. */
ZIRIZ_API int dbStatusSet(const char *user, const char *state, const char *destination, const char *contact);
/* Stores every field of info as the user's whereabouts, leaving the other
 * columns alone: 1 stored, 0 no such user or refused. */
ZIRIZ_API int dbStatusInfoSet(const char *user, const DB_STATUSINFO *info);
/* Fills info with the user's whereabouts: 1 found, 0 no such user. */
ZIRIZ_API int dbStatusInfoGet(const char *user, DB_STATUSINFO *info);

/* ------------------------------------------------------------------ */
/* Memos                                                              */
/* ------------------------------------------------------------------ */

/* A private memo. */
typedef struct DB_MEMO {
  int32_t id; /* filled by Get, never read */
  char title[200];
  char registrant[100]; /* read by Append, never written by Get */
  DB_TM registeredAt;
  char attachment[256];
  char message[32768];
} DB_MEMO;

/* Lists the owner's memos, or the memo with that id (0 or less: all): 1
 * when open, 0 also for an unknown owner. */
ZIRIZ_API int dbMemoOpen(const char *owner, int32_t id);
/* Closes the memo listing. */
ZIRIZ_API void dbMemoClose(void);
/* Fills rec from the current memo, moving on when next is nonzero: 1
 * filled, 0 no (more) memo. */
ZIRIZ_API int dbMemoGet(DB_MEMO *rec, int32_t next);
/* 1 when moved on from a current memo, 0 when there was none. */
ZIRIZ_API int dbMemoNext(void);
/* Adds rec as a memo of the listing's owner: 1 stored. */
ZIRIZ_API int dbMemoAppend(const DB_MEMO *rec);
/* Sets the title and message of the listing's first memo: 1 stored, 0 for
 * an empty listing or a refused change. */
ZIRIZ_API int dbMemoUpdate(const char *title, const char *message);
/* Erases the memo with that id from the listing: 1 erased, 0 not found. */
ZIRIZ_API int dbMemoErase(int32_t id);

/* ------------------------------------------------------------------ */
/* Diary                                                              */
/* ------------------------------------------------------------------ */

/* A diary entry. */
typedef struct DB_DIARY {
  int32_t id; /* filled by Get, never read */
  char title[200];
  char occasion[200];
  int32_t temperature;
  char weather[200];
  char attachment[250];
  DB_TM date; /* Append and Update: a tm_year of 0 stands for now */
  char text[32768];
} DB_DIARY;

/* Lists the owner's entries of day ("year/month/day"; NULL or fewer parts:
 * every entry): 1 when open, 0 also for an unknown owner. */
ZIRIZ_API int dbDiaryOpen(const char *owner, const char *day);
/* Lists the owner's entry with that id (0: every entry): 1 when open, 0
 * also for an unknown owner. */
ZIRIZ_API int dbDiaryOpenID(const char *owner, int32_t id);
/* Closes the diary listing. */
ZIRIZ_API void dbDiaryClose(void);
/* Fills rec from the current entry (of the selected day), moving on when
 * next is nonzero: 1 filled, 0 no (more) entry. */
ZIRIZ_API int dbDiaryGet(DB_DIARY *rec, int32_t next);
/* Adds rec as an entry of the listing's owner: 1 stored. */
ZIRIZ_API int dbDiaryAppend(const DB_DIARY *rec);
/* Overwrites the current entry with rec: 1 stored, 0 without one. */
ZIRIZ_API int dbDiaryUpdate(const DB_DIARY *rec);
/* 1 when the open listing (without one: the owner's diary) has an entry on
 * that day at 00:00, which becomes the current entry; else 0. */
ZIRIZ_API int dbDiaryFindFirst(const char *owner, int32_t year, int32_t month, int32_t day);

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
