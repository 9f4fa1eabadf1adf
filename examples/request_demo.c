/*
 * A request program as the groupware runs one: it lives in the library
 * folder, starts a request, reads and changes data, and ends the request.
 * The library speaks Shift-JIS; this program shows what it does in UTF-8.
 */
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include "demo.h"
#include "ziriz.h"

/* Prints a Shift-JIS text converted to UTF-8. */
void show(const char *label, const char *sjis) {
  char out[4096];
  char *in = (char *)sjis, *to = out;
  size_t in_left = strlen(sjis), out_left = sizeof out - 1;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == (iconv_t)-1 || iconv(cd, &in, &in_left, &to, &out_left) == (size_t)-1) {
    snprintf(out, sizeof out, "%s", sjis);
  } else {
    *to = '\0';
  }
  if (cd != (iconv_t)-1) iconv_close(cd);
  printf("%s%s\n", label, out);
}

/* Prints "what = result", what being Shift-JIS. */
void report(const char *what, int result) {
  char line[512];
  snprintf(line, sizeof line, "%s = %d", what, result);
  show("", line);
}

int main(void) {
  DB_SYSTEM servers;
  memset(&servers, 0, sizeof servers);

  printf("dbOpen(\"taro\", \"request_demo\") = %d\n", dbOpen("taro", "request_demo"));

  report("dbSystemOpen()", dbSystemOpen());
  snprintf(servers.pop3Server, sizeof servers.pop3Server, "pop.example.co.jp");
  snprintf(servers.smtpServer, sizeof servers.smtpServer, "smtp.example.co.jp");
  report("dbSystemUpdate(pop.example.co.jp, smtp.example.co.jp)", dbSystemUpdate(&servers));
  report("dbSystemOpen()", dbSystemOpen());
  memset(&servers, 0, sizeof servers);
  report("dbSystemGet()", dbSystemGet(&servers));
  show("  POP3 server: ", servers.pop3Server);
  show("  SMTP server: ", servers.smtpServer);
  dbSystemClose();

  /* Organisation groups: a name is added once. */
  report("dbGroupOpen()", dbGroupOpen());
  report("dbGroupAppend(営業, 1)", dbGroupAppend("営業", 1));
  report("dbGroupAppend(総務, 2)", dbGroupAppend("総務", 2));
  report("dbGroupAppend(営業, 3), a name that exists", dbGroupAppend("営業", 3));
  report("dbGroupOpen()", dbGroupOpen());
  {
    DB_GROUP group;
    while (dbGroupGet(&group)) {
      char line[200];
      snprintf(line, sizeof line, "  group %s, level %d", group.name, (int)group.level);
      show("", line);
    }
  }
  dbGroupClose();

  /* Users: start from a clean slate so that the demo can run again. */
  while (dbUserDelete("taro")) {}
  while (dbUserDelete("hanako")) {}
  while (dbUserDelete("jiro")) {}
  report("dbUserOpen(all users)", dbUserOpen(NULL, NULL, NULL));
  report("dbUserAppend(taro, admin, level 5)", dbUserAppend("taro", "たろう", "pass-taro", 1, 5));
  report("dbUserAppend(hanako, level 2)", dbUserAppend("hanako", "はなこ", "pass-hanako", 0, 2));
  {
    static DB_USER user; /* large: not on the stack */
    report("dbUserOpen(name hanako)", dbUserOpen(NULL, "hanako", NULL));
    report("dbUserGet()", dbUserGet(&user, 0));
    snprintf(user.groups[0], sizeof user.groups[0], "営業");
    snprintf(user.groups[1], sizeof user.groups[1], "総務");
    report("dbUserUpdate(hanako, groups 営業 and 総務)", dbUserUpdate("hanako", &user));

    report("dbUserOpen(group 営業)", dbUserOpen("営業", NULL, NULL));
    while (dbUserGet(&user, 1)) {
      char line[1200];
      snprintf(line, sizeof line, "  user %s (%s), groups %s %s, password read back: %s", user.name, user.reading,
               user.groups[0], user.groups[1], user.password);
      show("", line);
    }
    dbUserClose();
  }
  report("dbUserIsAdmin(taro)", dbUserIsAdmin("taro"));
  report("dbUserGetLevel(hanako)", dbUserGetLevel("hanako"));
  report("set_user_info(taro, theme, blue)", set_user_info("taro", "theme", "blue"));
  report("dbUserNameChange(taro, jiro)", dbUserNameChange("taro", "jiro", NULL));
  {
    const char *theme = get_user_info("jiro", "theme");
    printf("get_user_info(jiro, theme) = %s (moved with the user)\n", theme ? theme : "(none)");
  }
  report("dbUserOpen(all users)", dbUserOpen(NULL, NULL, NULL));
  {
    static DB_USER user;
    while (dbUserGet(&user, 1)) show("  user ", user.name);
  }
  dbUserClose();

  demo_schedule();
  demo_messaging();
  demo_address();
  demo_notes();

  show("A Shift-JIS text of the library: ", "掲示板");
  report("dbClose()", dbClose());
  return 0;
}
