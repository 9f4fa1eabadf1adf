/* What both sides of the request cases share: the site folder, the stored
 * records and the field-by-field dumps of the check. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "request_cases.h"

/* Gives both sides of the request cases one site path, the same records to store and one text form
   for filled records, so that their dumps can be compared. In a checked run a record passes
   through req_clear, the case's own fill and a req_dump function; with a null dump the first and
   last do nothing. The static helpers write to out->dump untested and rely on the null test in
   their callers. */
const char *req_site(void) {
  static char site[4096];
  /* An empty buffer means the path is not worked out yet; later calls return the same static
     buffer. */
  if (site[0] == '\0') {
    /* readlink writes no terminator, so one byte is held back for it. */
    ssize_t n = readlink("/proc/self/exe", site, sizeof site - 1);
    if (n <= 0) abort();
    site[n] = '\0';
    char *slash = strrchr(site, '/');
    if (slash == NULL) abort();
    /* Cuts after the last slash: /srv/site/prog becomes /srv/site/. */
    slash[1] = '\0';
  }
  return site;
}

void req_new_mail(DB_MAIL *rec) {
  memset(rec, 0, sizeof *rec);
  strcpy(rec->folder, "受信トレイ");
  strcpy(rec->title, "会議室の予約について");
  strcpy(rec->senderName, "Hanako <hanako@example.jp>");
  strcpy(rec->senderAddress, "hanako@example.jp");
  strcpy(rec->to, "taro@example.jp");
  strcpy(rec->msgId, "<20241220093000.1@example.jp>");
  /* Needs the zeroing above: the byte after the 1200 is the terminator. */
  memset(rec->message, 'b', 1200);
  memset(rec->header, 'h', 400);
  /* 2024-12-20 09:30:00, with months counted from 0 and years from 1900; the weekday and day of
     the year stay 0. */
  rec->date = (DB_TM){0, 30, 9, 20, 11, 124, 0, 0, 0};
}

void req_new_post(DB_BOARD *rec) {
  memset(rec, 0, sizeof *rec);
  strcpy(rec->title, "年末の大掃除");
  strcpy(rec->senderName, "hanako");
  memset(rec->message, 'b', 1200);
  rec->date = (DB_TM){0, 30, 9, 20, 11, 124, 0, 0, 0};
}

/* The filler is not zero, so a byte that one side zeroes and the other leaves alone shows up as a
   difference. Without a dump the record keeps its old contents. */
void req_clear(struct req_out *out, void *rec, size_t size) {
  if (out->dump != NULL) memset(rec, 0xA5, size);
}

/* strnlen stops at the field's width, so a field without a terminator is not read past its end. At
   most 120 bytes are printed, those outside plain ASCII as hex: a carriage return becomes \x0D. */
static void text(struct req_out *out, const char *name, const char *field, size_t width) {
  size_t n = strnlen(field, width);
  fprintf(out->dump, "  %s[%zu] = \"", name, n);
  for (size_t i = 0; i < n && i < 120; ++i) {
    unsigned char c = (unsigned char)field[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') fputc(c, out->dump);
    else fprintf(out->dump, "\\x%02X", c);
  }
  if (n > 120) fprintf(out->dump, "...");
  fputs("\"", out->dump);
  /* The rest of the field (what follows the terminator) as a checksum. */
  uint64_t h = 1469598103934665603ULL;
  /* Covers the full width, so it also tells apart texts that differ only after the 120 printed
     bytes. The cast keeps bytes from 0x80 up from being sign-extended into the upper bits of h. */
  for (size_t i = 0; i < width; ++i) h = (h ^ (unsigned char)field[i]) * 1099511628211ULL;
  fprintf(out->dump, " #%016llx\n", (unsigned long long)h);
}
static void number(struct req_out *out, const char *name, int32_t n) { fprintf(out->dump, "  %s = %d\n", name, n); }
/* Prints the stored numbers unconverted: the date of req_new_mail comes out as 124 11 20 9 30 0 |
   0 0 0. */
static void when(struct req_out *out, const char *name, const DB_TM *t) {
  fprintf(out->dump, "  %s = %d %d %d %d %d %d | %d %d %d\n", name, t->tm_year, t->tm_mon, t->tm_mday, t->tm_hour,
          t->tm_min, t->tm_sec, t->tm_wday, t->tm_yday, t->tm_isdst);
}
/* These expect variables named out and rec at the place of use. The field must be an array, since
   sizeof supplies its width. */
#define TEXT(f) text(out, #f, rec->f, sizeof rec->f)
#define NUMBER(f) number(out, #f, rec->f)
#define WHEN(f) when(out, #f, &rec->f)

void req_dump_mail(struct req_out *out, const DB_MAIL *rec) {
  if (out->dump == NULL) return;
  fprintf(out->dump, "mail %ld\n", out->rows);
  NUMBER(id); TEXT(folder); TEXT(title); TEXT(senderName); TEXT(senderAddress); WHEN(date); WHEN(readDate);
  NUMBER(commentSourceId); NUMBER(read); TEXT(to); TEXT(cc); TEXT(bcc); TEXT(msgId); NUMBER(keywordCount);
  NUMBER(keywordPoints); TEXT(header); TEXT(message);
}

void req_dump_task(struct req_out *out, const DB_TASK *rec) {
  if (out->dump == NULL) return;
  fprintf(out->dump, "task %ld\n", out->rows);
  NUMBER(id); TEXT(title); TEXT(owner); TEXT(requester); WHEN(startDate); WHEN(dueDate); TEXT(progress);
  TEXT(priority); TEXT(category); TEXT(remarks);
}

void req_dump_statusinfo(struct req_out *out, const DB_STATUSINFO *rec) {
  if (out->dump == NULL) return;
  fprintf(out->dump, "whereabouts %ld\n", out->rows);
  TEXT(state); TEXT(destination); TEXT(contact); TEXT(outMemo); NUMBER(returnTime); WHEN(returnAt);
}

void req_dump_schedule(struct req_out *out, const DB_SCHEDULE *rec) {
  if (out->dump == NULL) return;
  fprintf(out->dump, "schedule %ld\n", out->rows);
  NUMBER(id); TEXT(subject); TEXT(owner); TEXT(place); WHEN(start); WHEN(end); NUMBER(allDay); NUMBER(published);
  NUMBER(alarm); NUMBER(repetition); NUMBER(repetitionKind); WHEN(repetitionStart); WHEN(repetitionEnd);
  NUMBER(reservationId); TEXT(facility); TEXT(priority); TEXT(comment);
}

void req_dump_user(struct req_out *out, const DB_USER *rec) {
  if (out->dump == NULL) return;
  fprintf(out->dump, "user %ld\n", out->rows);
  TEXT(name); TEXT(reading);
  /* The ten groups share one label; only their order in the dump tells them apart. */
  for (int i = 0; i < 10; ++i) text(out, "groups[i]", rec->groups[i], sizeof rec->groups[i]);
  NUMBER(admin); NUMBER(level); TEXT(password); TEXT(login); TEXT(state); TEXT(destination); TEXT(contact);
  TEXT(outMemo); NUMBER(returnTime); WHEN(returnAt); TEXT(pop3Id); TEXT(pop3Password); TEXT(pop3Server);
  TEXT(smtpServer); TEXT(fromAddress); TEXT(sendToAddress); NUMBER(scheduleNotice); TEXT(mobileMail);
  TEXT(signature1); TEXT(signature2); TEXT(memo); TEXT(type);
}
