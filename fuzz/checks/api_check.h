// The exported interface as a request program drives it: an input is a run of
// calls (users, groups, system settings, user.ini, renames, opens and closes in
// any order) with texts, names and whole caller records taken from its bytes:
// Shift-JIS and random bytes, fixed-width fields left unterminated. No call
// may crash or trip a sanitizer, and:
// - a group name added answers 1 at most once: right after an add that
//   answered 1 the table holds exactly one row of that name, and adding it
//   again answers 0;
// - a user, group or settings row read back (through a fresh open) after a
//   store that answered 1 holds what was written, cut to its field;
// - a user.ini value read back after a write that answered 1 is the value
//   written, without the blanks around it;
// - a rename that answered 1 leaves a row of the new name, and no rename ever
//   leaves a row of the temporary name behind.
// Each input starts on empty user, group and settings tables.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/sjis.h"
#include "frame/broken_time.h"
#include "frame/data_location.h"
#include "frame/store_engine.h"
#include "platform/ini_file.h"
#include "store/collation.h"
#include "users/user_table.h"
#include "fuzz/checks/check.h"
#include "ziriz.h"

namespace ziriz::fuzz {
namespace api_detail {

// The input as a stream of choices; past its end every choice is 0.
class Choices {
 public:
  Choices(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t number() {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = n << 8 | byte();
    return static_cast<int32_t>(n);
  }
  // A run of up to `max` bytes (length first), NUL bytes and all.
  std::string bytes(std::size_t max) {
    std::size_t n = std::min<std::size_t>(byte(), max);
    n = std::min(n, size_ - at_);
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }
  // A zero-terminated text: mostly one of a few names that collide (case,
  // double-byte characters with a 0x5C trail byte, board names), else bytes
  // of the input up to its first NUL.
  std::string text() {
    static const char* const kNames[] = {
        "taro", "TARO", "hanako", "営業部", "表示", "ﾃｽﾄ", "\\Board\\news", "\\BOARD\\News", "", "a/b", "..",
        "総務 ", " taro"};
    const uint8_t pick = byte();
    if (pick < 2 * std::size(kNames)) return kNames[pick % std::size(kNames)];
    std::string s = bytes(pick == 0xFF ? 255 : 40);
    return s.substr(0, s.find('\0'));
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Where a text field of DB_USER lies, and whether a store writes it.
struct UserText {
  std::size_t offset, size;
  bool stored;
};

#define ZIRIZ_USER_TEXT(f, stored) UserText{offsetof(DB_USER, f), sizeof(DB_USER::f), stored}
inline const UserText kUserTexts[] = {
    ZIRIZ_USER_TEXT(name, true),         ZIRIZ_USER_TEXT(reading, true),      ZIRIZ_USER_TEXT(password, true),
    ZIRIZ_USER_TEXT(login, true),        ZIRIZ_USER_TEXT(state, false),       ZIRIZ_USER_TEXT(destination, false),
    ZIRIZ_USER_TEXT(contact, false),     ZIRIZ_USER_TEXT(outMemo, true),      ZIRIZ_USER_TEXT(pop3Id, true),
    ZIRIZ_USER_TEXT(pop3Password, true), ZIRIZ_USER_TEXT(pop3Server, true),   ZIRIZ_USER_TEXT(smtpServer, true),
    ZIRIZ_USER_TEXT(fromAddress, true),  ZIRIZ_USER_TEXT(sendToAddress, true), ZIRIZ_USER_TEXT(mobileMail, true),
    ZIRIZ_USER_TEXT(signature1, true),   ZIRIZ_USER_TEXT(signature2, true),   ZIRIZ_USER_TEXT(memo, true),
    ZIRIZ_USER_TEXT(type, true),
};
#undef ZIRIZ_USER_TEXT

// A field's text as the library reads it: up to its terminator or its end.
inline std::string_view field_at(const void* rec, std::size_t offset, std::size_t size) {
  const char* f = static_cast<const char*>(rec) + offset;
  return {f, ::strnlen(f, size)};
}

// Fills a fixed-width field from the input: a terminated text, the whole
// field of one byte or of input bytes (unterminated), or nothing.
inline void fill_field(Choices& in, char* field, std::size_t size) {
  switch (in.byte() % 4) {
    case 0: {
      const std::string s = in.text();
      const std::size_t n = std::min(s.size(), size - 1);
      std::memcpy(field, s.data(), n);
      field[n] = '\0';
      break;
    }
    case 1:
      std::memset(field, in.byte() | 1, size);
      break;
    case 2: {
      const std::string s = in.bytes(255);
      for (std::size_t i = 0; i < size; ++i) field[i] = s.empty() ? 'x' : s[i % s.size()];
      break;
    }
    default:
      std::memset(field, 0, size);
  }
}

template <std::size_t N>
std::string cut(std::string_view text) {
  return std::string(cut_at_char(text, N - 1));
}

// The ten group slots as a store and a read give them back: the non-empty
// slots as lines, split again at CR and LF, empty lines dropped.
inline std::vector<std::string> group_slots(const DB_USER& u) {
  std::string lines;
  for (const auto& slot : u.groups) {
    std::string_view g(slot, ::strnlen(slot, sizeof slot));
    if (!g.empty()) (lines += g) += "\r\n";
  }
  std::vector<std::string> slots;
  std::size_t i = 0;
  while (i < lines.size() && slots.size() < 10) {
    std::size_t end = lines.find_first_of("\r\n", i);
    if (end > i) slots.push_back(cut<100>(std::string_view(lines).substr(i, end - i)));
    i = end + 1;
  }
  slots.resize(10);
  return slots;
}

// The user row `id` read through a fresh object of its own.
inline DB_USER read_user(int64_t id) {
  CUserRecordSet fresh;
  fresh.SetFilters(nullptr, nullptr, "*");
  fresh.Open();
  fresh.SetBookmark(id);
  static DB_USER out;  // large: kept out of the stack
  std::memset(&out, 0, sizeof out);
  if (!user_fields().fill(fresh, out)) fail_check("a stored user cannot be read back");
  return out;
}

inline int64_t last_user_row() {
  CUserRecordSet* rs = user_cursor().open_object();
  if (rs == nullptr) fail_check("the user listing closed during a store");
  return rs->GetLastModifiedBookmark();
}

inline void expect_same(std::string_view what, std::string_view read, std::string_view wrote) {
  if (read != wrote) fail_check(std::string(what) + ": wrote \"" + escaped(wrote) + "\", read \"" + escaped(read) + "\"");
}

inline void expect_same(std::string_view what, int64_t read, int64_t wrote) {
  if (read != wrote) fail_check(std::string(what) + ": wrote " + std::to_string(wrote) + ", read " + std::to_string(read));
}

// After a dbUserUpdate that answered 1: the row holds every field it writes.
inline void check_user_stored(const DB_USER& wrote) {
  const DB_USER read = read_user(last_user_row());
  for (const UserText& f : kUserTexts) {
    if (!f.stored) continue;
    std::string_view w = field_at(&wrote, f.offset, f.size);
    expect_same("user field at " + std::to_string(f.offset), field_at(&read, f.offset, f.size), cut_at_char(w, f.size - 1));
  }
  const std::vector<std::string> slots = group_slots(wrote);
  for (std::size_t i = 0; i < 10; ++i) expect_same("group slot", read.groups[i], slots[i]);
  expect_same("admin", read.admin, wrote.admin != 0);
  expect_same("level", read.level, wrote.level);
  expect_same("return time", read.returnTime, wrote.returnTime);
  expect_same("schedule notice", read.scheduleNotice, wrote.scheduleNotice != 0);
  const bool dated = write_broken_time(wrote.returnAt).has_value();
  const DB_TM& r = read.returnAt;
  const DB_TM& w = wrote.returnAt;
  const DB_TM none{-1, -1, -1, -1, -2, -1901, 0, 0, 0};
  const DB_TM& e = dated ? w : none;
  if (r.tm_sec != e.tm_sec || r.tm_min != e.tm_min || r.tm_hour != e.tm_hour || r.tm_mday != e.tm_mday ||
      r.tm_mon != e.tm_mon || r.tm_year != e.tm_year)
    fail_check("return date changed on its way through the store");
}

// Rows of the group table, as (name, level), through the store.
inline std::vector<std::pair<std::string, int64_t>> stored_groups() {
  const store::TableDef& t = store::table_def(u8"グループ一覧");
  store::Connection& db = store_engine().connect(store::DatabaseName::shared());
  std::vector<std::pair<std::string, int64_t>> rows;
  for (int64_t id : db.select_ids(store::Query{&t, nullptr, {}}, nullptr)) {
    std::vector<store::Value> v;
    if (!db.fetch_row(t, id, v)) continue;
    const auto* name = std::get_if<std::string>(&v[0]);
    const auto* level = std::get_if<int64_t>(&v[1]);
    rows.emplace_back(name ? *name : "", level ? *level : 0);
  }
  return rows;
}

inline std::size_t users_named(std::string_view name) {
  const store::TableDef& t = store::table_def(u8"ユーザー情報");
  const int column = t.column_index(u8"ユーザー名");
  return store_engine()
      .connect(store::DatabaseName::shared())
      .matching_ids(t, *store::equals(column, store::text_value(name)))
      .size();
}

// Empty user, group and settings tables, no owner folders, no open cursor.
inline void start_afresh() {
  dbUserClose();
  dbGroupClose();
  dbSystemClose();
  dbOpen("fuzz", "api_fuzzer");
  store::Connection& db = store_engine().connect(store::DatabaseName::shared());
  {
    store::Connection::Unit unit(db);
    for (const char* table : {u8"ユーザー情報", u8"グループ一覧", u8"システム"}) {
      const store::TableDef& t = store::table_def(table);
      for (int64_t id : db.select_ids(store::Query{&t, nullptr, {}}, nullptr)) db.delete_row(t, id);
    }
    unit.commit();
  }
  std::error_code ec;
  for (const char* owners : {"USER", "Board"})
    for (const auto& entry : std::filesystem::directory_iterator(data_folder() + owners, ec))
      std::filesystem::remove_all(entry.path(), ec);
}

// The calls, each with its checks; the first input byte of each call picks it.
class Session {
 public:
  explicit Session(Choices& in) : in_(in) {
    std::memset(&user_, 0, sizeof user_);
    std::memset(&group_, 0, sizeof group_);
    std::memset(&system_, 0, sizeof system_);
  }

  // One call, picked by the next input byte from calls() (below).
  void call();

  // A text, or NULL now and then; kept until the next call of this.
  const char* maybe_text() {
    if (in_.byte() < 16) return nullptr;
    texts_[next_ = (next_ + 1) % 3] = in_.text();
    return texts_[next_].c_str();
  }

  void open_users() { dbUserOpen(maybe_text(), maybe_text(), maybe_text()); }
  void move_users() { (in_.byte() & 1) ? dbUserFirst() : dbUserNext(); }
  void ask_about_user() {
    const std::string name = in_.text();
    dbUserIsAdmin(name.c_str());
    dbUserGetLevel(name.c_str());
    dbUserGetName(in_.byte() & 1 ? name.c_str() : nullptr, &user_);
  }
  void open_or_close_groups() { (in_.byte() & 1) ? dbGroupOpen() : (dbGroupClose(), 0); }
  void find_or_delete_group() {
    const std::string name = in_.text();
    (in_.byte() & 1) ? dbGroupFind(name.c_str(), &group_) : dbGroupDelete(name.c_str());
  }
  void change_group_and_system_records() {
    fill_field(in_, group_.name, sizeof group_.name);
    group_.level = in_.number();
    fill_field(in_, system_.pop3Server, sizeof system_.pop3Server);
    fill_field(in_, system_.smtpServer, sizeof system_.smtpServer);
  }
  void open_or_get_system() { (in_.byte() & 1) ? dbSystemOpen() : dbSystemGet(&system_); }
  void get_user() { dbUserGet(&user_, in_.byte() & 1); }
  void get_group() { dbGroupGet(&group_); }
  void new_request() {
    dbUserClose();
    dbClose();
    dbOpen(maybe_text(), "api_fuzzer");
  }

  void change_user_record() {
    const uint8_t which = in_.byte();
    if (which < std::size(kUserTexts)) {
      const UserText& f = kUserTexts[which];
      fill_field(in_, reinterpret_cast<char*>(&user_) + f.offset, f.size);
    } else if (which < std::size(kUserTexts) + 10) {
      fill_field(in_, user_.groups[which - std::size(kUserTexts)], 100);
    } else {
      int32_t* numbers[] = {&user_.admin, &user_.level, &user_.returnTime, &user_.scheduleNotice,
                            &user_.returnAt.tm_sec, &user_.returnAt.tm_min, &user_.returnAt.tm_hour,
                            &user_.returnAt.tm_mday, &user_.returnAt.tm_mon, &user_.returnAt.tm_year};
      const int32_t n = in_.number();
      *numbers[which % std::size(numbers)] = (which & 0x10) ? n : n % 64;
    }
  }

  void user_update() {
    const char* name = maybe_text();
    if (dbUserUpdate(name, &user_) == 1) check_user_stored(user_);
  }

  void user_append() {
    const std::string name = in_.text(), reading = in_.text(), password = in_.text();
    const int32_t admin = in_.number() % 3, level = in_.number();
    if (dbUserAppend(name.c_str(), reading.c_str(), password.c_str(), admin, level) != 1) return;
    const DB_USER read = read_user(last_user_row());
    expect_same("appended name", read.name, cut<100>(name));
    expect_same("appended reading", read.reading, cut<100>(reading));
    expect_same("appended password", read.password, cut<50>(cut_at_char(password, 255)));
    expect_same("appended admin", read.admin, admin != 0);
    expect_same("appended level", read.level, level);
    expect_same("appended type", read.type, "");
  }

  void rename() {
    const std::string old_name = in_.text(), new_name = in_.text();
    const char* type = (in_.byte() & 1) ? "掲示板" : nullptr;
    const std::size_t stray = users_named("--icl--");
    const int renamed = dbUserNameChange(old_name.c_str(), new_name.c_str(), type);
    if (users_named("--icl--") != stray) fail_check("a rename left a row of the temporary name");
    if (renamed == 1 && users_named(new_name) == 0)
      fail_check("renamed \"" + escaped(old_name) + "\" to \"" + escaped(new_name) + "\", which is not there");
  }

  void group_append() {
    const std::string name = in_.text();
    const int32_t level = in_.number();
    if (dbGroupAppend(name.c_str(), level) != 1) return;
    std::size_t same = 0;
    for (const auto& [stored, stored_level] : stored_groups())
      if (store::compare_text(stored, name) == 0) ++same, expect_same("group level", stored_level, level);
    if (same != 1) fail_check("group \"" + escaped(name) + "\" added, " + std::to_string(same) + " rows of that name");
    if (dbGroupAppend(name.c_str(), level) != 0) fail_check("group \"" + escaped(name) + "\" added twice");
  }

  void group_update() {
    if (dbGroupUpdate(&group_) != 1) return;
    const std::string name(field_at(&group_, 0, sizeof group_.name));
    for (const auto& row : stored_groups())
      if (row.first == name && row.second == group_.level) return;
    fail_check("group \"" + escaped(name) + "\" stored, not there");
  }

  void system_update() {
    if (dbSystemUpdate(&system_) != 1) return;
    DB_SYSTEM read;
    if (dbSystemOpen() != 1 || dbSystemGet(&read) != 1) fail_check("the settings row stored cannot be read");
    expect_same("POP3 server", read.pop3Server, cut<256>(field_at(&system_, 0, sizeof system_.pop3Server)));
    expect_same("SMTP server", read.smtpServer,
                cut<256>(field_at(&system_, offsetof(DB_SYSTEM, smtpServer), sizeof system_.smtpServer)));
  }

  void user_info() {
    const std::string owner = in_.text(), key = in_.text();
    const bool numeric = in_.byte() & 1;
    const int32_t n = in_.number();
    const std::string value = numeric ? std::to_string(n) : in_.text();
    const int written = numeric ? set_user_ninfo(owner.c_str(), key.c_str(), n)
                                : set_user_info(owner.c_str(), key.c_str(), value.c_str());
    const char* read = get_user_info(owner.c_str(), key.c_str());
    if (written != 1) return;
    std::string_view expected = value;
    expected.remove_prefix(std::min(expected.find_first_not_of(" \t"), expected.size()));
    expected = expected.substr(0, expected.find_last_not_of(" \t") + 1).substr(0, platform::kMaxIniValueBytes);
    expect_same("user.ini value", read == nullptr ? "" : read, expected);
  }

 private:
  Choices& in_;
  DB_USER user_;
  DB_GROUP group_;
  DB_SYSTEM system_;
  std::string texts_[3];
  int next_ = 0;
};

// The calls an input picks from. A family joins with its entries here (new
// entries at the end keep what the existing corpus inputs mean, mostly).
using Call = void (*)(Session&);
inline const Call kCalls[] = {
    [](Session& s) { s.open_users(); },
    [](Session&) { dbUserOpenBoard(); },
    [](Session& s) { s.get_user(); },
    [](Session& s) { s.move_users(); },
    [](Session& s) { s.user_update(); },
    [](Session& s) { s.user_append(); },
    [](Session& s) { dbUserDelete(s.maybe_text()); },
    [](Session& s) { s.ask_about_user(); },
    [](Session& s) { s.rename(); },
    [](Session& s) { s.open_or_close_groups(); },
    [](Session& s) { s.get_group(); },
    [](Session& s) { s.group_append(); },
    [](Session& s) { s.group_update(); },
    [](Session& s) { s.find_or_delete_group(); },
    [](Session& s) { s.system_update(); },
    [](Session& s) { s.user_info(); },
    [](Session& s) { s.change_user_record(); },
    [](Session& s) { s.change_group_and_system_records(); },
    [](Session& s) { s.open_or_get_system(); },
    [](Session& s) { s.new_request(); },
};

inline void Session::call() { kCalls[in_.byte() % std::size(kCalls)](*this); }

}  // namespace api_detail

// Runs the calls of one input on the library's current site.
inline void check_api(const uint8_t* data, std::size_t size) {
  api_detail::start_afresh();
  api_detail::Choices in(data, size);
  auto session = std::make_unique<api_detail::Session>(in);  // DB_USER is large: not on the stack
  for (int calls = 0; in.more() && calls < 64; ++calls) session->call();
}

}  // namespace ziriz::fuzz
