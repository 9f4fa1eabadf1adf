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

/* An entry of the address book. Readings are stored in their single-byte
 * form (hiragana and full-width katakana as half-width katakana, full-width
 * letters as ASCII). */
typedef struct DB_ADDRESS {
  int32_t id; /* given by the library; ignored by Append and Update */
  char owner[100]; /* a user, "_Common_", or empty for an ownerless entry */
  int32_t level;
  int32_t isPublic; /* nonzero: shown to every user (Get gives 0 or 1) */
  char group[100];
  char title[200];
  char reading[200];
  char surname[100];
  char surnameReading[100];
  char givenName[100];
  char givenNameReading[100];
  char company[100];
  char companyPhone1[50];
  char companyPhone2[50];
  char companyFax1[50];
  char companyFax2[50];
  char companyMail[250];
  char companyHomePage[250];
  char companyPostcode[20];
  char companyPrefecture[200];
  char companyCity[200];
  char companyStreet[200];
  char homePhone1[50];
  char homePhone2[50];
  char mobilePhone[50];
  char homeFax[50];
  char homeMail[250];
  char homePage[250];
  char homePostcode[20];
  char homePrefecture[200];
  char homeCity[200];
  char homeStreet[200];
  char remarks[32768];
} DB_ADDRESS;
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
/* Address book                                                       */
/* ------------------------------------------------------------------ */

/* Lists, in reading order, the entries owner sees (own, ownerless, "_Common_"
 * and public ones; NULL/empty: all), narrowed to one id (> 0), one group
 * (NULL/empty: any) and, when from and to are both nonzero single bytes, the
 * readings from `from` up to those beginning with `to` (to = 0xDD, the last
 * kana, or 0xFF: no upper end). 1 when open. */
ZIRIZ_API int dbAddressOpen(const char *owner, int32_t id, const char *group, char from, char to);
/* Closes the address listing. */
ZIRIZ_API void dbAddressClose(void);
/* Fills rec from the current row, moving on when next is nonzero: 1 filled,
 * 0 no (more) row. */
ZIRIZ_API int dbAddressGet(DB_ADDRESS *rec, int32_t next);
/* Moves to the next row. */
ZIRIZ_API void dbAddressNext(void);
/* 0 when the listing stands on a row, else 1. */
ZIRIZ_API int dbIsAddressEOF(void);
/* Adds rec (title and readings derived and normalised): 1 stored. */
ZIRIZ_API int dbAddressAppend(const DB_ADDRESS *rec);
/* Stores rec into the current row (derived as by Append): 1 stored. */
ZIRIZ_API int dbAddressUpdate(const DB_ADDRESS *rec);
/* Moves to the first listed entry matching every non-empty argument (owner:
 * its own, "_Common_" or public entries): 1 found, 0 none or no argument. */
ZIRIZ_API int dbAddressFind(const char *owner, const char *title, const char *surname, const char *givenName,
                            const char *company);
/* Deletes the listed entry with this id: 1 deleted, 0 not listed or refused. */
ZIRIZ_API int dbAddressDelete(int32_t id);

/* ------------------------------------------------------------------ */
/* Address groups                                                     */
/* ------------------------------------------------------------------ */

/* Lists the address group names of owner (a user or "\Board\" + board):
 * 1 when open, 0 for an unknown or refused owner. */
ZIRIZ_API int dbAddgroupOpen(const char *owner);
/* Closes the group list. */
ZIRIZ_API void dbAddgroupClose(void);
/* Starts the list again from its first name. */
ZIRIZ_API void dbAddgroupFirst(void);
/* Copies the current name into name (at least 256 bytes) and moves on: 1
 * copied, 0 no (more) name. */
ZIRIZ_API int dbAddgroupGet(char *name);
/* Adds name unless the list holds it already. */
ZIRIZ_API void dbAddgroupAppend(const char *name);
/* 1 when the list holds name (it becomes current), else 0. */
ZIRIZ_API int dbAddgroupFind(const char *name);
/* Removes name from the list (entries filed under it stay): 1 removed, 0 not
 * there or refused. */
ZIRIZ_API int dbAddgroupDelete(const char *name);

/* ------------------------------------------------------------------ */
/* Mail folders, mail, bulletin boards and the board registry         */
/* ------------------------------------------------------------------ */

/* A mail message, or a board's post read through the mail functions. Get
 * cuts every text to its field's width minus one byte, on a character
 * boundary. */
typedef struct DB_MAIL {
  int32_t id; /* filled by Get; ignored by Append and Update */
  char folder[200];
  char title[200];
  char senderName[200];
  char senderAddress[250];
  DB_TM date;     /* year field 0: stored as the current local time */
  DB_TM readDate; /* Append stores the time of the call */
  int32_t commentSourceId;
  int32_t read; /* 0 or 1 */
  char to[25600];
  char cc[25600];
  char bcc[25600];
  char msgId[256];
  int32_t keywordCount;  /* -1 until computed */
  int32_t keywordPoints; /* -1 until computed */
  char header[32768];
  char message[32768];
} DB_MAIL;

/* A bulletin-board post. */
typedef struct DB_BOARD {
  int32_t id; /* filled by Get; ignored by Append */
  char title[200];
  char senderName[100];
  char folder[250];
  DB_TM date;
  int32_t commentSourceId;
  char senderAddress[100];
  int32_t keywordCount;
  int32_t keywordPoints;
  char msgId[256];
  char message[32768];
} DB_BOARD;

/* A bulletin board's row of the user table with its mail settings. */
typedef struct DB_BOARDINFO {
  char name[100];
  int32_t level;
  char pop3Id[200];
  char pop3Password[100]; /* as stored: empty, or a space and the scrambled text */
  char fromAddress[250];
  char sendToAddress[250]; /* posts are forwarded here unless empty or " " */
  char type[100];
} DB_BOARDINFO;

/* Lists the mail folders of owner (a user, or "\Board\" + board): 1 when
 * open, 0 when the owner is unknown or its data cannot be opened. */
ZIRIZ_API int dbMailFolderOpen(const char *owner);
/* Closes the folder listing. */
ZIRIZ_API void dbMailFolderClose(void);
/* Copies the next folder name into name (256 bytes; a longer stored value is
 * cut to 255 on a character boundary): 1 copied, 0 at the end or when no
 * listing is open. */
ZIRIZ_API int dbMailFolderGet(char *name);
/* Adds a folder: 1 added, 0 when the name exists (also when another process
 * adds it at the same moment) or no listing is open. */
ZIRIZ_API int dbMailFolderAppend(const char *name);
/* Removes a folder name (its messages keep it): 1 removed, 0 when there is
 * none of that name or it is one of the fixed folders. */
ZIRIZ_API int dbMailFolderDelete(const char *name);

/* Opens the messages of owner in ID order, only those of folder and of the
 * message-ID text msgid when given; kind "掲示板" makes owner a board name:
 * 1 when open, 0 when the owner is unknown (an earlier cursor stays). */
ZIRIZ_API int dbMailOpen(const char *owner, const char *folder, const char *msgid, const char *kind);
/* Opens every message of owner (id 0) or message id only: 1 when open. */
ZIRIZ_API int dbMailOpenID(const char *owner, int32_t id);
/* Closes the mail cursor. */
ZIRIZ_API void dbMailClose(void);
/* Fills rec (may be NULL) from the current message, moving on when next is
 * nonzero: 1 read, 0 no current message. */
ZIRIZ_API int dbMailGet(DB_MAIL *rec, int32_t next);
/* Moves to the first message. */
ZIRIZ_API void dbMailFirst(void);
/* 1 when moved to the last message, 0 when there is none. */
ZIRIZ_API int dbMailLast(void);
/* 1 when moved to the next message. */
ZIRIZ_API int dbMailNext(void);
/* 1 when moved back (from the first message: before it, where Get gives 0). */
ZIRIZ_API int dbMailPrev(void);
/* 1 when the message with this ID was found and is current. */
ZIRIZ_API int dbMailFind(int32_t id);
/* Stores rec as a new message (keyword fields -1, read-out date now): its ID,
 * 0 when nothing was stored. */
ZIRIZ_API int dbMailAppend(const DB_MAIL *rec);
/* Stores rec into the current message: 1 stored. */
ZIRIZ_API int dbMailUpdate(const DB_MAIL *rec);
/* Sets the read mark of the current message (first argument ignored): 1
 * stored. */
ZIRIZ_API int dbMailSetMark(int32_t ignored, int32_t read);
/* Stores the keyword count and points of the current message: 1 stored or
 * the count unchanged. */
ZIRIZ_API int dbMailSetKeyword(int32_t count, int32_t points);
/* Moves message id (-1: the current one) to folder; from "削除済み" to
 * "削除済み" again it goes to "消去待ち" without body and header: 1 stored. */
ZIRIZ_API int dbMailMove(int32_t id, const char *folder);
/* Deletes message id (-1: the current one) and moves on. */
ZIRIZ_API void dbMailDelete(int32_t id);
/* Deletes the messages from the current one to the end of the cursor. */
ZIRIZ_API void dbMailDeleteAll(void);
/* Copies the current message's folder and title (256 bytes each; a longer
 * stored value is cut to 255 on a character boundary) and its read-out date
 * into the non-NULL arguments: 1 when there is a current message. */
ZIRIZ_API int dbIsMail(char *folder, char *title, DB_TM *readdate);

/* Opens the posts of board (all of them for id 0 or less, else post id) in
 * the folders "受信トレイ", "送信トレイ" and "送信済みトレイ": 1 when open;
 * on failure dbGetErrorMsg tells why. */
ZIRIZ_API int dbBoardOpen(const char *board, int32_t id);
/* Opens the posts of board by user (also those forwarded under the board's
 * sender address): 1 when open. */
ZIRIZ_API int dbBoardOpenUser(const char *board, const char *user);
/* Closes the board cursor. */
ZIRIZ_API void dbBoardClose(void);
/* Fills rec from the current post, moving on when next is nonzero: 1 read,
 * 0 no current post. */
ZIRIZ_API int dbBoardGet(DB_BOARD *rec, int32_t next);
/* Moves to the first post. */
ZIRIZ_API void dbBoardFirst(void);
/* 1 when moved to the last post. */
ZIRIZ_API int dbBoardLast(void);
/* 1 when moved to the next post. */
ZIRIZ_API int dbBoardNext(void);
/* 1 when moved back (from the first post: before it). */
ZIRIZ_API int dbBoardPrev(void);
/* 1 when the post with this ID was found and is current. */
ZIRIZ_API int dbBoardFind(int32_t id);
/* Posts rec into "受信トレイ", or into "送信トレイ" addressed for the mailer
 * when the board forwards, and moves the posts beyond the board's limit
 * ("Board\MaxCount", default 1000, at least 10) to "消去待ち", all as one
 * step: 1 stored; 0 with a text for dbGetErrorMsg. */
ZIRIZ_API int dbBoardAppend(const DB_BOARD *rec);
/* Moves post id to "消去待ち" without body and header: 1 stored, 0 when the
 * cursor holds no such post or the store failed. */
ZIRIZ_API int dbBoardErase(int32_t id);
/* Stores the keyword count and points of the current post: 1 stored or the
 * count unchanged, 0 without a current post or when the store failed. */
ZIRIZ_API int dbBoardSetKeyword(int32_t count, int32_t points);

/* Lists the bulletin boards in reading order: 1 when open. */
ZIRIZ_API int dbBoardGroupOpen(void);
/* Closes the board listing. */
ZIRIZ_API void dbBoardGroupClose(void);
/* Copies the next board's name into name (256 bytes; a longer stored value
 * is cut to 255 on a character boundary) and its level into *level (may be
 * NULL): 1 read, 0 at the end or when not open. */
ZIRIZ_API int dbBoardGroupGet(char *name, int32_t *level);
/* Registers a board: 1 stored, 0 when a board of that name exists (also when
 * another process adds it at the same moment) or the name is refused. */
ZIRIZ_API int dbBoardGroupAppend(const char *name, int32_t level);
/* Removes a board's row (its posts and settings stay): 1 removed, 0 when the
 * listing holds no board of that name or the delete failed. */
ZIRIZ_API int dbBoardGroupDelete(const char *name);
/* Fills info with the row of board: 1 when the board exists. */
ZIRIZ_API int dbBoardInfoGet(const char *board, DB_BOARDINFO *info);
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
