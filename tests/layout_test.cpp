// The caller records' layout, and the library's exported interface.
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ziriz.h"

// Pins the byte layout of the caller records at compile time and, in one run-time test, compares
// the shared library's exports with the public header. FIELD_AT makes a shifted field a compile
// error that names it. The test builds two sets of names, one by matching the header's text and
// one from the output of nm, and requires them to be equal, so a missing export fails as surely as
// a stray one.
#define FIELD_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

// Nine four-byte ints, 9 * 4 = 36; DB_USER embeds the same record at returnAt, from 18408 to
// 18444.
static_assert(sizeof(DB_TM) == 36);
FIELD_AT(DB_TM, tm_sec, 0);
FIELD_AT(DB_TM, tm_min, 4);
FIELD_AT(DB_TM, tm_hour, 8);
FIELD_AT(DB_TM, tm_mday, 12);
FIELD_AT(DB_TM, tm_mon, 16);
FIELD_AT(DB_TM, tm_year, 20);
FIELD_AT(DB_TM, tm_wday, 24);
FIELD_AT(DB_TM, tm_yday, 28);
FIELD_AT(DB_TM, tm_isdst, 32);

FIELD_AT(DB_USER, name, 0);
FIELD_AT(DB_USER, reading, 100);
FIELD_AT(DB_USER, groups, 200);
FIELD_AT(DB_USER, admin, 1200);
FIELD_AT(DB_USER, level, 1204);
FIELD_AT(DB_USER, password, 1208);
FIELD_AT(DB_USER, login, 1258);
FIELD_AT(DB_USER, state, 1308);
FIELD_AT(DB_USER, destination, 1508);
FIELD_AT(DB_USER, contact, 1764);
FIELD_AT(DB_USER, outMemo, 2020);
FIELD_AT(DB_USER, returnTime, 18404);
FIELD_AT(DB_USER, returnAt, 18408);
FIELD_AT(DB_USER, pop3Id, 18444);
FIELD_AT(DB_USER, pop3Password, 18644);
FIELD_AT(DB_USER, pop3Server, 18744);
FIELD_AT(DB_USER, smtpServer, 19000);
FIELD_AT(DB_USER, fromAddress, 19256);
FIELD_AT(DB_USER, sendToAddress, 19506);
FIELD_AT(DB_USER, scheduleNotice, 19756);
FIELD_AT(DB_USER, mobileMail, 19760);
FIELD_AT(DB_USER, signature1, 20010);
FIELD_AT(DB_USER, signature2, 36394);
FIELD_AT(DB_USER, memo, 52778);
FIELD_AT(DB_USER, type, 69162);
static_assert(sizeof(DB_USER) == 69264);  // 69262 bytes of fields, padded to int alignment

FIELD_AT(DB_GROUP, name, 0);
FIELD_AT(DB_GROUP, level, 100);
static_assert(sizeof(DB_GROUP) == 104);

FIELD_AT(DB_SYSTEM, pop3Server, 0);
FIELD_AT(DB_SYSTEM, smtpServer, 256);
static_assert(sizeof(DB_SYSTEM) == 512);

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The functions the public header declares.
std::set<std::string> declared_functions() {
  std::string header = read_all(ZIRIZ_SOURCE_DIR "/include/ziriz.h");
  std::set<std::string> names;
  // The lazy [^(;]*? cannot run past a parenthesis or semicolon, so the captured word is the one
  // right before the first '(' of the same declaration.
  std::regex decl(R"((?:^|\n)ZIRIZ_API[^(;]*?\b(\w+)\s*\()");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), decl); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

// The dynamic symbols the shared library defines.
std::set<std::string> exported_functions() {
  std::set<std::string> names;
  std::string command = std::string("nm -D --defined-only ") + ZIRIZ_SHARED_LIBRARY;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    // T is a global function, W a weak symbol and i an indirect function. A version suffix is cut
    // at '@'; without one, find gives npos and substr keeps the whole name.
    if (kind == "T" || kind == "W" || kind == "i") names.insert(name.substr(0, name.find('@')));
  }
  pclose(p);
  return names;
}

TEST(ExportedInterface, IsExactlyThePublicHeader) {
  std::set<std::string> declared = declared_functions();
  // An unreadable header gives an empty set, which would equal an empty export list; this stops
  // that from passing.
  ASSERT_GT(declared.size(), 10u);
  EXPECT_EQ(exported_functions(), declared);
}

}  // namespace
