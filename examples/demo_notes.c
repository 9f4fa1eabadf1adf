/* The notes part of the demo request program: a colleague leaves a phone
 * note for jiro, hanako goes out and says where, and jiro lists the day's
 * tasks. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "demo.h"
#include "ziriz.h"

/* The broken-down time of today at hour:00, days from now. */
static DB_TM day_from_today(int days, int hour) {
  time_t now = time(NULL) + (time_t)days * 24 * 60 * 60;
  struct tm local;
  DB_TM t;
  localtime_r(&now, &local);
  memset(&t, 0, sizeof t);
  t.tm_year = local.tm_year;
  t.tm_mon = local.tm_mon;
  t.tm_mday = local.tm_mday;
  t.tm_hour = hour;
  return t;
}

/* Seconds-free comparison of two dates by their calendar fields. */
static long day_key(const DB_TM *t) { return (t->tm_year * 12L + t->tm_mon) * 31L + t->tm_mday; }

static void leave_phone_note(void) {
  static DB_STATUS note; /* large: not on the stack */
  memset(&note, 0, sizeof note);
  snprintf(note.takenBy, sizeof note.takenBy, "hanako");
  snprintf(note.callback, sizeof note.callback, "山田商事 鈴木様 03-1234-5678");
  snprintf(note.memo, sizeof note.memo, "見積の件でお電話がありました。折り返しお願いします。");
  /* takenAt left with year 0: stamped with the current time */
  report("dbStatusOpen(jiro, all notes)", dbStatusOpen("jiro", 0));
  report("dbStatusAppend(a note from hanako)", dbStatusAppend(&note));
  report("dbStatusIsEmpty(jiro), 0 = unread notes waiting", dbStatusIsEmpty("jiro"));

  report("dbStatusOpen(jiro, unread only)", dbStatusOpen("jiro", 1));
  while (dbStatusGet(&note, 0)) {
    char line[600];
    snprintf(line, sizeof line, "  note taken by %s at %02d:%02d: call %s", note.takenBy, (int)note.takenAt.tm_hour,
             (int)note.takenAt.tm_min, note.callback);
    show("", line);
    show("    ", note.memo);
    dbStatusSetMark(0, 1);
    dbStatusNext();
  }
  dbStatusClose();
  report("dbStatusIsEmpty(jiro) after reading", dbStatusIsEmpty("jiro"));
}

static void set_whereabouts(void) {
  static DB_STATUSINFO info;
  char line[800];
  report("dbStatusSet(hanako, 外出, 本社, 090-1111-2222)", dbStatusSet("hanako", "外出", "本社", "090-1111-2222"));
  memset(&info, 0, sizeof info);
  report("dbStatusInfoGet(hanako)", dbStatusInfoGet("hanako", &info));
  snprintf(line, sizeof line, "  hanako: %s, at %s, reach her on %s", info.state, info.destination, info.contact);
  show("", line);

  /* The planned return is written with the memo. */
  snprintf(info.outMemo, sizeof info.outMemo, "打合せ後に直帰します");
  info.returnTime = 120;
  info.returnAt = day_from_today(0, 17);
  report("dbStatusInfoSet(hanako, back at 17:00)", dbStatusInfoSet("hanako", &info));
  memset(&info, 0, sizeof info);
  dbStatusInfoGet("hanako", &info);
  snprintf(line, sizeof line, "  hanako returns at %02d:%02d (%d minutes): ", (int)info.returnAt.tm_hour,
           (int)info.returnAt.tm_min, (int)info.returnTime);
  show(line, info.outMemo);
}

static void add_task(const char *what, const char *title, int start_in, int due_in, const char *priority) {
  static DB_TASK task;
  memset(&task, 0, sizeof task);
  snprintf(task.title, sizeof task.title, "%s", title);
  snprintf(task.owner, sizeof task.owner, "jiro");
  snprintf(task.requester, sizeof task.requester, "hanako");
  snprintf(task.priority, sizeof task.priority, "%s", priority);
  snprintf(task.progress, sizeof task.progress, "未着手");
  task.startDate = day_from_today(start_in, 9);
  task.dueDate = day_from_today(due_in, 18);
  report(what, dbTaskAppend(&task));
}

static void list_days_tasks(void) {
  static DB_TASK task;
  DB_TM today = day_from_today(0, 0);

  /* Start from a clean slate so that the demo can run again. */
  while (dbTaskOpen("jiro", NULL, 0) && dbTaskGet(&task, 0)) dbTaskErase(task.id);
  report("dbTaskOpen(jiro)", dbTaskOpen("jiro", NULL, 0));
  add_task("dbTaskAppend(見積書の作成, due today)", "見積書の作成", 0, 0, "高");
  add_task("dbTaskAppend(月次報告, due in three days)", "月次報告", -2, 3, "中");
  add_task("dbTaskAppend(来月の企画, starts next week)", "来月の企画", 7, 30, "低");

  report("dbTaskOpenOrder(jiro, by due date)", dbTaskOpenOrder("jiro", NULL, "期限, 優先度"));
  while (dbTaskGet(&task, 1)) {
    char line[400];
    if (day_key(&task.startDate) > day_key(&today) || day_key(&task.dueDate) < day_key(&today)) continue;
    snprintf(line, sizeof line, "  today: %.199s (priority %.49s, due %d/%d, asked by %.99s)", task.title,
             task.priority, (int)task.dueDate.tm_mon + 1, (int)task.dueDate.tm_mday, task.requester);
    show("", line);
  }
  dbTaskClose();
}

void demo_notes(void) {
  leave_phone_note();
  set_whereabouts();
  list_days_tasks();
}
