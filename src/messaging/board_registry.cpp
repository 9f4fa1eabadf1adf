// The BoardGroup family: bulletin boards as rows of the User table of type
// "掲示板", listed, added, removed and read with their mail settings.
#include "messaging/board_registry.h"

#include <cstring>

#include "base/sjis.h"
#include "frame/data_location.h"
#include "frame/error_log.h"
#include "frame/family_api.h"
#include "frame/version_tables.h"
#include "users/user_table.h"

namespace ziriz {
namespace {

FamilyCursor<CUserRecordSet> g_board_group(Family::kBoardGroup);
using Rs = CUserRecordSet;

constexpr std::size_t kSenderFormBytes = 511;

const FieldMap<DB_BOARDINFO>& info_fields() {
  static const FieldMap<DB_BOARDINFO> map{
      whole_char_text_field(&DB_BOARDINFO::name, Rs::kName, Copy::kFillOnly),
      number_field(&DB_BOARDINFO::level, Rs::kLevel, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARDINFO::pop3Id, Rs::kPop3Id, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARDINFO::pop3Password, Rs::kPop3Password, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARDINFO::fromAddress, Rs::kFromAddress, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARDINFO::sendToAddress, Rs::kSendToAddress, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARDINFO::type, Rs::kType, Copy::kFillOnly),
  };
  return map;
}

// A board name that can name a folder in data/Board/.
bool is_valid_board_name(std::string_view board) {
  return !board.empty() && is_valid_owner_name(board_owner(board));
}

// The rows of this board and only boards: a board may share its name with
// an ordinary user.
store::Predicate board_named(std::string_view name) {
  return store::both(store::equals(Rs::kName, store::text_value(name)),
                     store::equals(Rs::kType, store::text_value(kBoardType)));
}

}  // namespace


BoardRow read_board_row(std::string_view board, DB_BOARDINFO& info) {
  if (!is_valid_board_name(board)) return BoardRow::kMissing;
  std::string name(board);
  Rs users;
  if (!users.OpenFiltered(nullptr, name.c_str(), kBoardType)) return BoardRow::kUnreadable;  // "Open Error:"
  // The first wrapper, telling no row (3021, not logged) from a failed move.
  bool none = false;
  const bool moved = users.Logged(users.contexts().first, [&] {
    try {
      users.MoveFirst();
    } catch (const store::StoreError& e) {
      if (e.number() != store::kNoCurrentRecord) throw;
      none = true;
    }
  });
  BoardRow found = BoardRow::kUnreadable;
  if (moved && none) {
    found = BoardRow::kMissing;
  } else if (moved) {
    bool filled = false;
    if (users.Logged(users.contexts().get, [&] { filled = info_fields().fill(users, info); })) {
      if (filled)
        found = BoardRow::kFound;
      else
        write_error_log(users.log_name(), users.contexts().get, "");
    }
  }
  users.Close();
  return found;
}

int read_board_info(std::string_view board, DB_BOARDINFO& info) {
  return read_board_row(board, info) == BoardRow::kFound ? 1 : 0;
}

bool forwards(const DB_BOARDINFO& info) {
  return info.sendToAddress[0] != '\0' && std::strcmp(info.sendToAddress, " ") != 0;
}

std::string sender_form(std::string_view poster, std::string_view from_address) {
  std::string form;
  if (from_address.starts_with('"') || poster.empty())
    form = from_address;
  else
    form = "\"" + std::string(poster) + "\" <" + std::string(from_address) + ">";
  return std::string(cut_at_char(form, kSenderFormBytes));
}

std::optional<std::string> board_sender_address(std::string_view board, std::string_view poster) {
  DB_BOARDINFO info;
  if (!read_board_info(board, info) || !forwards(info)) return std::nullopt;
  return sender_form(poster, info.fromAddress);
}

}  // namespace ziriz

using namespace ziriz;

extern "C" {

ZIRIZ_API int dbBoardGroupOpen(void) {
  return guarded(0, [] {
    return open_family(g_board_group, [](Rs& rs) { rs.SetFilters(nullptr, nullptr, kBoardType); });
  });
}

ZIRIZ_API void dbBoardGroupClose(void) { close_family(g_board_group); }

// The name, cut to the caller's 256 bytes on a character boundary: the
// library stores at most 255 bytes, but the file may hold a longer value.
ZIRIZ_API int dbBoardGroupGet(char* name, int32_t* level) {
  return on_open_cursor(g_board_group, [&](Rs& rs) {
    if (rs.IsEOF()) return 0;
    copy_to_buffer(name, kNameBufferBytes, rs.text_view(Rs::kName));
    if (level != nullptr) *level = rs.number(Rs::kLevel);
    rs.Next();
    return 1;
  }, name);
}

// A board is registered at most once, also when another process registers it
// at the same moment. Its PersonalDatabase is made on first use.
ZIRIZ_API int dbBoardGroupAppend(const char* name, int32_t level) {
  return on_open_cursor(g_board_group, [&](Rs& rs) {
    if (!is_valid_board_name(name)) return 0;
    return add_unique(rs, board_named(name), [&] {
      rs.set_text(Rs::kName, name);
      rs.set_number(Rs::kLevel, level);
      rs.set_text(Rs::kType, kBoardType);
    });
  }, name);
}

// The board's PersonalDatabase, folder and user.ini stay where they are.
ZIRIZ_API int dbBoardGroupDelete(const char* name) {
  return on_open_cursor(g_board_group, [&](Rs& rs) {
    if (!rs.FindName(name)) return 0;
    return delete_current(rs, [] { count_shared_deletion(); });
  }, name);
}

ZIRIZ_API int dbBoardInfoGet(const char* board, DB_BOARDINFO* info) {
  return guarded(0, [&] { return info != nullptr ? read_board_info(arg_text(board), *info) : 0; });
}

}  // extern "C"
