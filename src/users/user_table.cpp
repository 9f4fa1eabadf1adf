#include "users/user_table.h"

#include <cstring>

#include "frame/broken_time.h"
#include "frame/data_location.h"
#include "frame/record_fields.h"
#include "base/sjis.h"
#include "store/collation.h"
#include "store/store_error.h"
#include "users/password_scrambler.h"
#include "frame/version_tables.h"

namespace ziriz {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kGroupTextBytes = 65535;

// The groups text split into the ten slots: lines ended by CR or LF, empty
// lines skipped, each cut to its slot.
void fill_groups(std::string_view text, char (&slots)[10][100]) {
  text = text.substr(0, kGroupTextBytes);
  std::size_t slot = 0, i = 0;
  while (i < text.size() && slot < 10) {
    std::size_t end = text.find_first_of(kCrLf, i);
    if (end == std::string_view::npos) end = text.size();
    if (end > i) copy_to_field(slots[slot++], text.substr(i, end - i));
    i = end + 1;
  }
  for (; slot < 10; ++slot) slots[slot][0] = '\0';
}

}  // namespace

CUserRecordSet::CUserRecordSet() : SharedRecordSet(u8"ユーザー情報", "User") {}

bool CUserRecordSet::OpenFiltered(const char* group, const char* name, const char* type) {
  group_filter_ = arg_text(group);
  name_filter_ = arg_text(name);
  type_filter_ = arg_text(type);
  return OpenLogged("Open Error:");
}

store::Query CUserRecordSet::GetDefaultSQL() {
  store::Predicate filter;
  if (type_filter_.empty())
    filter = store::is_null(kType);
  else if (type_filter_ != "*")
    filter = store::equals(kType, store::text_value(type_filter_));
  if (!name_filter_.empty()) filter = store::both(filter, store::equals(kName, store::text_value(name_filter_)));
  return store::Query{&table(), filter, {store::SortKey{kReading}}};
}

int CUserRecordSet::UpdateLogged() {
  if (Logged("Update Error:", [&] { Update(); })) return 1;
  Logged("Update Error:", [&] { CancelUpdate(); });
  return 0;
}

int CUserRecordSet::DeleteLogged() {
  if (!Logged("Delete Error:", [&] { Delete(); })) return 0;
  count_shared_deletion();
  return 1;
}

bool CUserRecordSet::FindName(std::string_view name) {
  bool found = false;
  Logged("Find Error:", [&] { found = FindFirst(store::equals(kName, store::text_value(name))); });
  return found;
}

bool CUserRecordSet::IsNamed(std::string_view name) const {
  try {
    return !IsEOF() && !IsBOF() && store::compare_text(text(kName), name) == 0;
  } catch (const store::StoreError&) {
    return false;  // no current row, or it was deleted
  }
}

bool CUserRecordSet::InGroupFilter() const {
  std::string key = group_filter_ + std::string(kCrLf);
  std::string groups = text(kGroups);
  if (groups.size() < 2 || groups.compare(groups.size() - 2, 2, kCrLf) != 0) groups += kCrLf;
  return find_on_boundary(groups, key) != std::string_view::npos;
}

bool CUserRecordSet::Fill(DB_USER& rec) const {
  std::string password = text(kPassword);
  if (!password.empty()) {
    const char* plain = unscramble_password(password.c_str());
    if (plain == nullptr) return false;
    password = plain;
  }
  std::string pop3_password = text(kPop3Password);
  if (!pop3_password.empty() && pop3_password[0] == ' ') {
    const char* plain = unscramble_password(pop3_password.c_str() + 1);
    if (plain == nullptr) return false;
    pop3_password = plain;
  }
  copy_to_field(rec.name, text(kName));
  copy_to_field(rec.reading, text(kReading));
  fill_groups(text(kGroups), rec.groups);
  rec.admin = yes_no(kAdmin) ? 1 : 0;
  rec.level = number(kLevel);
  copy_to_field(rec.password, password);
  copy_to_field(rec.login, text(kLogin));
  copy_to_field(rec.state, text(kState));
  copy_to_field(rec.destination, text(kDestination));
  copy_to_field(rec.contact, text(kContact));
  copy_to_field(rec.outMemo, text(kOutMemo));
  rec.returnTime = number(kReturnTime);
  read_broken_time(date(kReturnAt), rec.returnAt);
  copy_to_field(rec.pop3Id, text(kPop3Id));
  copy_to_field(rec.pop3Password, pop3_password);
  copy_to_field(rec.pop3Server, text(kPop3Server));
  copy_to_field(rec.smtpServer, text(kSmtpServer));
  copy_to_field(rec.fromAddress, text(kFromAddress));
  copy_to_field(rec.sendToAddress, text(kSendToAddress));
  rec.scheduleNotice = yes_no(kScheduleNotice) ? 1 : 0;
  copy_to_field(rec.mobileMail, text(kMobileMail));
  copy_to_field(rec.signature1, text(kSignature1));
  copy_to_field(rec.signature2, text(kSignature2));
  copy_to_field(rec.memo, text(kMemo));
  copy_to_field(rec.type, text(kType));
  return true;
}

bool CUserRecordSet::Store(const DB_USER& rec) {
  std::string password(field_text(rec.password));
  if (!password.empty()) {
    const char* scrambled = scramble_password(password.c_str());
    if (scrambled == nullptr) return false;
    password = scrambled;
  }
  std::string pop3_password(field_text(rec.pop3Password));
  if (!pop3_password.empty()) {
    const char* scrambled = scramble_password(pop3_password.c_str());
    if (scrambled == nullptr) return false;
    pop3_password = std::string(" ") + scrambled;
  }
  std::string groups;
  for (const auto& slot : rec.groups) {
    std::string_view group = field_text(slot);
    if (group.empty()) continue;
    groups += group;
    groups += kCrLf;
  }
  set_text(kName, field_text(rec.name));
  set_text(kReading, field_text(rec.reading));
  set_text(kGroups, groups);
  set_text(kLogin, field_text(rec.login));
  set_text(kPassword, password);
  set_yes_no(kAdmin, rec.admin != 0);
  set_number(kLevel, rec.level);
  set_text(kOutMemo, field_text(rec.outMemo));
  set_text(kMemo, field_text(rec.memo));
  set_number(kReturnTime, rec.returnTime);
  set_date(kReturnAt, write_broken_time(rec.returnAt));
  set_text(kPop3Id, field_text(rec.pop3Id));
  set_text(kPop3Password, pop3_password);
  set_text(kFromAddress, field_text(rec.fromAddress));
  set_text(kSendToAddress, field_text(rec.sendToAddress));
  set_text(kSignature1, field_text(rec.signature1));
  set_text(kSignature2, field_text(rec.signature2));
  set_text(kMobileMail, field_text(rec.mobileMail));
  set_yes_no(kScheduleNotice, rec.scheduleNotice != 0);
  set_text(kType, field_text(rec.type));
  set_text(kSmtpServer, field_text(rec.smtpServer));
  set_text(kPop3Server, field_text(rec.pop3Server));
  return true;
}

int owner_exists(std::string_view owner) {
  if (!is_valid_owner_name(owner)) return 0;
  std::optional<std::string_view> board = board_of_owner(owner);
  std::string name(board.value_or(owner));
  CUserRecordSet users;
  if (!users.OpenFiltered(nullptr, name.c_str(), board ? kBoardType : nullptr)) return 0;
  int found = users.IsEOF() ? 0 : 1;
  users.Close();
  return found;
}

}  // namespace ziriz
