/*
 * A request program as the groupware runs one: it lives in the library
 * folder, starts a request, reads and changes data, and ends the request.
 * The library speaks Shift-JIS; this program shows what it does in UTF-8.
 */
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include "ziriz.h"

/* Prints a Shift-JIS text converted to UTF-8. */
static void show(const char *label, const char *sjis) {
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

int main(void) {
  DB_SYSTEM servers;
  memset(&servers, 0, sizeof servers);

  printf("dbOpen(\"taro\", \"request_demo\") = %d\n", dbOpen("taro", "request_demo"));

  printf("dbSystemOpen() = %d\n", dbSystemOpen());
  snprintf(servers.pop3Server, sizeof servers.pop3Server, "pop.example.co.jp");
  snprintf(servers.smtpServer, sizeof servers.smtpServer, "smtp.example.co.jp");
  printf("dbSystemUpdate(pop.example.co.jp, smtp.example.co.jp) = %d\n", dbSystemUpdate(&servers));
  printf("dbSystemOpen() = %d\n", dbSystemOpen());
  memset(&servers, 0, sizeof servers);
  printf("dbSystemGet() = %d\n", dbSystemGet(&servers));
  show("  POP3 server: ", servers.pop3Server);
  show("  SMTP server: ", servers.smtpServer);
  dbSystemClose();

  show("A Shift-JIS text of the library: ", "掲示板");
  printf("dbClose() = %d\n", dbClose());
  return 0;
}
