/* The messaging part of the demo request program: a mail to a colleague's
 * inbox, and a post to a bulletin board. */
#include <stdio.h>
#include <string.h>

#include "demo.h"
#include "ziriz.h"

void demo_messaging(void) {
  static DB_MAIL mail; /* large: not on the stack */
  static DB_BOARD post;
  char line[600];

  /* jiro writes to hanako: the message lands in her inbox. The library only
   * stores it; fetching and sending mail is the request programs' work. */
  memset(&mail, 0, sizeof mail);
  snprintf(mail.folder, sizeof mail.folder, "受信トレイ");
  snprintf(mail.title, sizeof mail.title, "会議の資料");
  snprintf(mail.senderName, sizeof mail.senderName, "jiro");
  snprintf(mail.to, sizeof mail.to, "hanako");
  snprintf(mail.message, sizeof mail.message, "明日の会議の資料を共有フォルダーに置きました。");
  /* A date with year field 0 is stored as the current time. */
  report("dbMailOpen(hanako, 受信トレイ)", dbMailOpen("hanako", "受信トレイ", NULL, NULL));
  {
    int id = dbMailAppend(&mail);
    report("dbMailAppend(会議の資料) gives the new ID, nonzero", id != 0);
  }
  dbMailClose();
  report("dbMailOpen(hanako, 受信トレイ)", dbMailOpen("hanako", "受信トレイ", NULL, NULL));
  while (dbMailGet(&mail, 1)) {
    snprintf(line, sizeof line, "  mail from %s: %s (read %d)", mail.senderName, mail.title, (int)mail.read);
    show("", line);
  }
  dbMailClose();

  /* A bulletin board: registered once, then posts in its own database. */
  report("dbBoardGroupOpen()", dbBoardGroupOpen());
  report("dbBoardGroupAppend(お知らせ, 1), 0 when it exists", dbBoardGroupAppend("お知らせ", 1));
  dbBoardGroupClose();
  memset(&post, 0, sizeof post);
  snprintf(post.title, sizeof post.title, "年末の大掃除");
  snprintf(post.senderName, sizeof post.senderName, "hanako");
  snprintf(post.message, sizeof post.message, "二十八日の午後に大掃除をします。");
  report("dbBoardOpen(お知らせ)", dbBoardOpen("お知らせ", 0));
  report("dbBoardAppend(年末の大掃除)", dbBoardAppend(&post));
  dbBoardClose();
  report("dbBoardOpen(お知らせ)", dbBoardOpen("お知らせ", 0));
  while (dbBoardGet(&post, 1)) {
    snprintf(line, sizeof line, "  post %d by %s in %s: %s", (int)post.id, post.senderName, post.folder, post.title);
    show("", line);
  }
  dbBoardClose();
  {
    const char *limit = get_user_info("\\Board\\お知らせ", "Board\\MaxCount");
    show("  the board keeps at most this many posts: ", limit ? limit : "(none)");
  }
}
