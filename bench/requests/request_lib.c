/* The request cases through the library's C interface, as a request program
 * calls it. */
#include <string.h>

#include "request_cases.h"
#include "request_layout.h"

static DB_MAIL g_mail; /* large records: not on the stack */
static DB_BOARD g_post;
static DB_TASK g_task;
static DB_STATUSINFO g_info;
static DB_SCHEDULE g_schedule;
static DB_USER g_user;

static int mail_append(struct req_out *out) {
  req_new_mail(&g_mail);
  if (dbOpen(REQ_MAIL_OWNER, "mail.cgi") != 1) return 0;
  int ok = dbMailOpen(REQ_MAIL_OWNER, "受信トレイ", NULL, NULL) == 1 && dbMailAppend(&g_mail) > 0;
  dbMailClose();
  dbClose();
  out->rows = ok;
  return ok;
}

static int board_append(struct req_out *out) {
  req_new_post(&g_post);
  if (dbOpen(REQ_LOOKED_UP, "board.cgi") != 1) return 0;
  int ok = dbBoardOpen(REQ_BOARD, 0) == 1 && dbBoardAppend(&g_post) == 1;
  dbBoardClose();
  dbClose();
  out->rows = ok;
  return ok;
}

static int mail_first50(struct req_out *out) {
  if (dbOpen(REQ_MAIL_OWNER, "mail.cgi") != 1) return 0;
  out->rows = 0;
  if (dbMailOpen(REQ_MAIL_OWNER, "受信トレイ", NULL, NULL) == 1) {
    while (out->rows < REQ_PAGE_ROWS) {
      req_clear(out, &g_mail, sizeof g_mail);
      if (dbMailGet(&g_mail, 1) != 1) break;
      ++out->rows;
      req_dump_mail(out, &g_mail);
    }
  }
  dbMailClose();
  dbClose();
  return out->rows == REQ_PAGE_ROWS;
}

static int tasks_by_due(struct req_out *out) {
  if (dbOpen(REQ_TASK_OWNER, "task.cgi") != 1) return 0;
  out->rows = 0;
  if (dbTaskOpenOrder(REQ_TASK_OWNER, NULL, "期限") == 1) {
    for (;;) {
      req_clear(out, &g_task, sizeof g_task);
      if (dbTaskGet(&g_task, 1) != 1) break;
      ++out->rows;
      req_dump_task(out, &g_task);
    }
  }
  dbTaskClose();
  dbClose();
  return out->rows > 0;
}

static int status_info(struct req_out *out) {
  if (dbOpen(REQ_LOOKED_UP, "status.cgi") != 1) return 0;
  req_clear(out, &g_info, sizeof g_info);
  out->rows = dbStatusInfoGet(REQ_LOOKED_UP, &g_info) == 1;
  if (out->rows == 1) req_dump_statusinfo(out, &g_info);
  dbClose();
  return out->rows == 1;
}

/* The rows of one day: the owner's and nobody's, or (owner NULL) everyone's. */
static void day(struct req_out *out, const char *owner) {
  if (dbScheduleOpenDay(owner, REQ_PRESENT_YEAR, REQ_PRESENT_MONTH, REQ_PRESENT_DAY, REQ_PRESENT_YEAR,
                        REQ_PRESENT_MONTH, REQ_PRESENT_DAY) == 1) {
    for (;;) {
      req_clear(out, &g_schedule, sizeof g_schedule);
      if (dbSchaduleGet(&g_schedule, 1) != 1) break;
      ++out->rows;
      req_dump_schedule(out, &g_schedule);
    }
  }
  dbSchaduleClose();
}

static int day_owner(struct req_out *out) {
  if (dbOpen(REQ_MAIL_OWNER, "schedule.cgi") != 1) return 0;
  out->rows = 0;
  day(out, REQ_MAIL_OWNER);
  dbClose();
  return out->rows > 0;
}

static int day_office(struct req_out *out) {
  if (dbOpen(REQ_MAIL_OWNER, "schedule.cgi") != 1) return 0;
  out->rows = 0;
  day(out, NULL);
  dbClose();
  return out->rows > 0;
}

/* A request of the schedule page: who the user is, then the user's day. */
static int user_day(struct req_out *out) {
  if (dbOpen(REQ_LOOKED_UP, "schedule.cgi") != 1) return 0;
  out->rows = 0;
  req_clear(out, &g_user, sizeof g_user);
  int found = dbUserOpen(NULL, REQ_LOOKED_UP, NULL) == 1 && dbUserGet(&g_user, 0) == 1;
  dbUserClose();
  if (found) {
    ++out->rows;
    req_dump_user(out, &g_user);
    day(out, g_user.name);
  }
  dbClose();
  return found && out->rows > 1;
}

const struct req_case req_lib_cases[] = {
    {"mail_append", mail_append}, {"board_append", board_append}, {"mail_first50", mail_first50},
    {"tasks_by_due", tasks_by_due}, {"status_info", status_info}, {"day_owner", day_owner},
    {"day_office", day_office}, {"user_day", user_day}, {NULL, NULL},
};
