/* The address part of the demo request program: a few contacts, then the
 * ka row (ｶ to ｺ) of one user's view of the address book. */
#include <stdio.h>
#include <string.h>

#include "demo.h"
#include "ziriz.h"

/* One contact: owner ("" for none), surname and given name with readings,
 * public mark, address group. The title and reading follow from the names. */
static void add_contact(const char *owner, const char *surname, const char *surname_reading, const char *given,
                        const char *given_reading, int is_public, const char *group) {
  static DB_ADDRESS rec; /* large: not on the stack */
  char what[300];
  memset(&rec, 0, sizeof rec);
  snprintf(rec.owner, sizeof rec.owner, "%s", owner);
  snprintf(rec.surname, sizeof rec.surname, "%s", surname);
  snprintf(rec.surnameReading, sizeof rec.surnameReading, "%s", surname_reading);
  snprintf(rec.givenName, sizeof rec.givenName, "%s", given);
  snprintf(rec.givenNameReading, sizeof rec.givenNameReading, "%s", given_reading);
  snprintf(rec.group, sizeof rec.group, "%s", group);
  rec.isPublic = is_public;
  snprintf(what, sizeof what, "dbAddressAppend(%s %s, owner \"%s\"%s)", surname, given, owner,
           is_public ? ", public" : "");
  report(what, dbAddressAppend(&rec));
}

void demo_address(void) {
  static DB_ADDRESS rec;
  const char *surnames[] = {"加藤", "木村", "後藤", "工藤", "佐藤"};
  size_t i;

  /* jiro files contacts under groups of his own. */
  report("dbAddgroupOpen(jiro)", dbAddgroupOpen("jiro"));
  dbAddgroupAppend("得意先");
  dbAddgroupAppend("得意先"); /* a name is kept once */
  report("dbAddgroupFind(得意先)", dbAddgroupFind("得意先"));
  dbAddgroupClose();

  /* Start from a clean slate so that the demo can run again. */
  report("dbAddressOpen(the whole book)", dbAddressOpen(NULL, 0, NULL, 0, 0));
  for (i = 0; i < sizeof surnames / sizeof surnames[0]; ++i) {
    while (dbAddressFind(NULL, NULL, surnames[i], NULL, NULL) && dbAddressGet(&rec, 0)) dbAddressDelete(rec.id);
  }
  add_contact("jiro", "加藤", "かとう", "一郎", "いちろう", 0, "得意先");
  add_contact("hanako", "木村", "きむら", "花子", "はなこ", 1, "");
  add_contact("_Common_", "後藤", "ごとう", "三郎", "さぶろう", 0, "");
  add_contact("hanako", "工藤", "くどう", "四郎", "しろう", 0, ""); /* hanako's own */
  add_contact("", "佐藤", "さとう", "五郎", "ごろう", 0, "");       /* the sa row */

  /* The ka row of jiro's view: his own, public, common and ownerless entries
   * whose reading begins with ｶ to ｺ, voiced ones (ｺﾞ) included. */
  report("dbAddressOpen(jiro, ka row)", dbAddressOpen("jiro", 0, NULL, 'ｶ', 'ｺ'));
  while (dbAddressGet(&rec, 1)) {
    char line[600];
    snprintf(line, sizeof line, "  %s (%s), owner \"%s\"%s", rec.title, rec.reading, rec.owner,
             rec.isPublic ? ", public" : "");
    show("", line);
  }
  dbAddressClose();
}
