/* What the request benchmarks' site holds, shared by the fixture builder and
 * both sides of every case (C and C++). Texts are Shift-JIS in the compiled
 * programs (-fexec-charset=CP932). */
#ifndef ZIRIZ_BENCH_REQUEST_LAYOUT_H
#define ZIRIZ_BENCH_REQUEST_LAYOUT_H

#define REQ_MAIL_OWNER "taro"     /* the inbox of the folder cases; five booked meetings on the present day */
#define REQ_TASK_OWNER "jiro"     /* the owner whose tasks are listed */
#define REQ_LOOKED_UP "hanako"    /* the user looked up by name, with whereabouts and a day */
#define REQ_BOARD "news"          /* the board at its limit */
#define REQ_BOARD_LIMIT 1000
#define REQ_TASKS_PER_OWNER 1000
#define REQ_FACILITIES 20
#define REQ_PAGE_ROWS 50
/* The present day: 2024-12-20, a week before the fixture's last rows. */
#define REQ_PRESENT_YEAR 2024
#define REQ_PRESENT_MONTH 12
#define REQ_PRESENT_DAY 20
#define REQ_PRESENT_DAY_MINUTE (3641LL * 1440)  /* from 2015-01-01 */

#endif
