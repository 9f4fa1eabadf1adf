/* The request cases: each one request as a request program makes it (open,
 * the calls, close), once through the library (request_lib.c) and once
 * through raw SQLite doing everything the library must do to fill the same
 * records (request_raw.c). Both sides list the same names in the same order. */
#ifndef ZIRIZ_BENCH_REQUEST_CASES_H
#define ZIRIZ_BENCH_REQUEST_CASES_H

#include <stdio.h>

#include "ziriz.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where a case puts what it filled. With dump set (the check before any
 * timing), every record is cleared before it is filled and written field by
 * field to dump; otherwise records are filled as a request program fills
 * them and nothing is written. */
struct req_out {
  FILE *dump;
  long rows; /* records filled by the last run */
};

struct req_case {
  const char *name;
  int (*run)(struct req_out *out); /* 1 when the request did all of its work */
};

/* The site folder: the folder of the running program, ending in '/'. */
const char *req_site(void);

/* The records the writing cases store, the same on both sides. */
void req_new_mail(DB_MAIL *rec);
void req_new_post(DB_BOARD *rec);

/* Clears a record before a checked fill (every byte, so that bytes past a
 * terminator are compared too). */
void req_clear(struct req_out *out, void *rec, size_t size);

/* Field-by-field dumps of the records a case filled (nothing without dump). */
void req_dump_mail(struct req_out *out, const DB_MAIL *rec);
void req_dump_task(struct req_out *out, const DB_TASK *rec);
void req_dump_statusinfo(struct req_out *out, const DB_STATUSINFO *rec);
void req_dump_schedule(struct req_out *out, const DB_SCHEDULE *rec);
void req_dump_user(struct req_out *out, const DB_USER *rec);

extern const struct req_case req_lib_cases[]; /* ends with a null name */
extern const struct req_case req_raw_cases[];

#ifdef __cplusplus
}
#endif

#endif
