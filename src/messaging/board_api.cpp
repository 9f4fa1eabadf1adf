// The Board family: the posts of one bulletin board on its own cursor, with
// forwarding for the request programs' mailer and the board's post limit.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "frame/error_log.h"
#include "frame/error_message.h"
#include "frame/family_api.h"
#include "messaging/board_registry.h"
#include "messaging/mail_table.h"
#include "platform/clock.h"
#include "utilities/user_ini.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CMailRecordset> g_board(Family::kBoard);
using Rs = CMailRecordset;

// The texts that dbGetErrorMsg gives after a failed board operation.
constexpr const char* kOpenFailed = "掲示板のオープンに失敗しました";
constexpr const char* kNotOpened = "掲示板のオープンを行っていません";
constexpr const char* kAppendFailed = "掲示板データの追加に失敗しました";

// The board's limit of posts in its folder set, in its user.ini.
constexpr const char* kLimitKey = "Board\\MaxCount";
constexpr int kDefaultLimit = 1000;
constexpr int kLeastLimit = 10;

// The domain word of the message-ID texts of forwarded posts.
constexpr const char* kMessageIdDomain = "ziriz.localdomain";

const FieldMap<DB_BOARD>& fields() {
  static const FieldMap<DB_BOARD> map{
      number_field(&DB_BOARD::id, Rs::kId, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARD::title, Rs::kTitle, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARD::senderName, Rs::kSenderName, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARD::folder, Rs::kFolder, Copy::kFillOnly),
      date_field(&DB_BOARD::date, Rs::kDate, Copy::kFillOnly),
      number_field(&DB_BOARD::commentSourceId, Rs::kCommentSourceId, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARD::senderAddress, Rs::kSenderAddress, Copy::kFillOnly),
      number_field(&DB_BOARD::keywordCount, Rs::kKeywordCount, Copy::kFillOnly),
      number_field(&DB_BOARD::keywordPoints, Rs::kKeywordPoints, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARD::msgId, Rs::kMsgId, Copy::kFillOnly),
      whole_char_text_field(&DB_BOARD::message, Rs::kMessage, Copy::kFillOnly),
  };
  return map;
}

// Disposes of an earlier Board cursor with the family's own "Re Open" line
// and opens a new one on the board's posts in the board folder set. A board
// name that would leave the data folder opens nothing.
template <class Select>
int open_board(const char* board, Select&& select) {
  if (!ensure_data_location(nullptr)) return 0;
  if (g_board.get() != nullptr) write_error_log("Board", "Re Open", "");
  Rs& rs = g_board.renew();
  std::string owner = board_owner(arg_text(board));
  if (board == nullptr || *board == '\0' || !is_valid_owner_name(owner)) return 0;
  rs.set_owner(owner);
  select(rs);
  return rs.OpenLogged(rs.contexts().open) ? 1 : 0;
}

// "Board\MaxCount" of the board: written as 1000 when missing; 10 or less
// counts as 10.
int post_limit(const std::string& owner) {
  std::optional<std::string> value = read_user_ini(owner, kLimitKey);
  if (!value) {
    write_user_ini(owner, kLimitKey, std::to_string(kDefaultLimit));
    return kDefaultLimit;
  }
  long n = std::strtol(value->c_str(), nullptr, 10);  // 0 without leading digits
  if (n > std::numeric_limits<int>::max()) n = std::numeric_limits<int>::max();
  return n <= kLeastLimit ? kLeastLimit : static_cast<int>(n);
}

// A message-ID text for a forwarded post: "<seconds.milliseconds.board@domain>",
// the seconds since 1970 and the milliseconds since the system started as
// signed 32-bit numbers. Two posts of one board within a millisecond would
// share one: the count moves on until the board holds no post with it. Runs
// inside the post's unit, so no other writer can take the same text meanwhile.
std::string new_message_id(Rs& rs) {
  const auto seconds = static_cast<int32_t>(std::time(nullptr));
  auto ms = static_cast<uint32_t>(platform::monotonic_ms());
  for (;;) {
    std::string id = "<" + std::to_string(seconds) + "." + std::to_string(static_cast<int32_t>(ms)) + ".board@" +
                     kMessageIdDomain + ">";
    if (!rs.ExistsInTable(store::equals(Rs::kMsgId, store::text_value(id)))) return id;
    ++ms;
  }
}

// Moves every post of the board folder set but the newest `limit` to
// "消去待ち" (bodies kept), over the whole board: posts of other processes
// and posts outside the caller's cursor count too. `board` is an open cursor
// on the board's table. The posts are counted by their IDs alone (the folder
// index answers); IDs only grow, so the posts to move are those with the
// lowest IDs, read from the first of them to the last and no further.
void trim_to_limit(Rs& board, const std::string& owner, int limit) {
  std::vector<int64_t> ids = board.IdsInTable(board_folders());
  if (ids.size() <= static_cast<std::size_t>(limit)) return;
  const std::size_t excess = ids.size() - static_cast<std::size_t>(limit);
  std::nth_element(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(excess - 1), ids.end());
  const int64_t newest_moved = ids[excess - 1];
  const int64_t oldest = *std::min_element(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(excess));
  Rs posts;
  posts.set_owner(owner);
  store::Predicate span = store::both(store::compare(Rs::kId, store::CompareOp::kGe, store::long_value(oldest)),
                                      store::compare(Rs::kId, store::CompareOp::kLe, store::long_value(newest_moved)));
  posts.Select(nullptr, -1, nullptr, nullptr, store::both(board_folders(), span));
  posts.Open();
  for (; !posts.IsEOF(); posts.MoveNext()) {
    posts.Edit();
    posts.set_text(Rs::kFolder, kAwaitingErasure);
    posts.Update();
  }
}

// Stores a post and trims the board to its limit as one unit: every other
// poster of the board, in any process, waits for it, so the board's folder
// set never holds more than its limit and a post that was acknowledged is
// gone only by trimming. 1 when the unit committed.
int post(Rs& rs, const DB_BOARD& rec) {
  const std::string owner = rs.owner();
  // The board's row decides where the post goes: a row that cannot be read
  // fails the post (its reader logged why), never makes a plain post of one
  // that was to be forwarded. Only a board without a row, or whose row has
  // no forwarding address, gets plain posts.
  DB_BOARDINFO info;
  bool forwarding = false;
  if (std::optional<std::string_view> board = board_of_owner(owner)) {
    const BoardRow row = read_board_row(*board, info);
    if (row == BoardRow::kUnreadable) {
      set_error_message(kAppendFailed);
      return 0;
    }
    forwarding = row == BoardRow::kFound && forwards(info);
  }
  const int limit = post_limit(owner);

  bool stored = rs.Logged(rs.contexts().add, [&] { rs.AddNew(); }) && rs.Logged(rs.contexts().update, [&] {
    rs.AsUnit([&] {
      rs.set_number(Rs::kCommentSourceId, rec.commentSourceId);
      rs.set_text(Rs::kTitle, field_text(rec.title));
      rs.set_text(Rs::kSenderName, field_text(rec.senderName));
      rs.set_date(Rs::kDate, write_broken_time(rec.date));
      rs.set_text(Rs::kMessage, field_text(rec.message));
      rs.set_text(Rs::kSenderAddress, field_text(rec.senderAddress));
      rs.set_number(Rs::kKeywordCount, -1);
      rs.set_number(Rs::kKeywordPoints, -1);
      rs.set_text(Rs::kMsgId, field_text(rec.msgId));
      rs.set_date(Rs::kReadDate, local_date_time());
      rs.set_text(Rs::kFolder, kInbox);  // whatever the record's folder
      if (forwarding) {
        rs.set_text(Rs::kTo, info.sendToAddress);
        rs.set_text(Rs::kSenderName, sender_form(field_text(rec.senderName), info.fromAddress));
        rs.set_text(Rs::kFolder, kOutbox);
        rs.set_text(Rs::kMsgId, new_message_id(rs));
      }
      rs.Update();
      trim_to_limit(rs, owner, limit);
    });
  });
  if (!stored) {
    rs.CancelUpdate();
    set_error_message(kAppendFailed);
    return 0;
  }
  rs.Last();  // the new post
  return 1;
}

}  // namespace

extern "C" {

// No owner test: a board the registry does not hold gets its data made.
ZIRIZ_API int dbBoardOpen(const char* board, int32_t id) {
  return guarded(0, [&] {
    if (!ensure_data_location(nullptr)) return 0;
    if (open_board(board, [&](Rs& rs) { rs.Select(nullptr, id, nullptr, nullptr, board_folders()); })) return 1;
    set_error_message(kOpenFailed);
    return 0;
  });
}

// The user's posts: under the user's name, and on a forwarding board also
// under the sender form that forwarding gave them. A board row that cannot
// be read fails the open (the board's cursor is left closed), rather than
// listing a forwarding board's posts without the forwarded ones.
ZIRIZ_API int dbBoardOpenUser(const char* board, const char* user) {
  return guarded(0, [&] {
    DB_BOARDINFO info;
    const BoardRow row = read_board_row(arg_text(board), info);
    std::optional<std::string> form;
    if (row == BoardRow::kFound && forwards(info)) form = sender_form(arg_text(user), info.fromAddress);
    const int opened = open_board(board, [&](Rs& rs) {
      if (!form) {
        rs.Select(nullptr, -1, nullptr, user, board_folders());
        return;
      }
      store::Predicate by_user = store::either(store::equals(Rs::kSenderName, store::text_value(arg_text(user))),
                                               store::equals(Rs::kSenderName, store::text_value(*form)));
      rs.Select(nullptr, -1, nullptr, nullptr, store::both(board_folders(), by_user));
    });
    if (opened && row == BoardRow::kUnreadable) {
      g_board.get()->Close();
      return 0;
    }
    return opened;
  });
}

ZIRIZ_API void dbBoardClose(void) { close_family(g_board); }

ZIRIZ_API int dbBoardGet(DB_BOARD* rec, int32_t next) {
  return on_open_cursor(g_board, [&](Rs& rs) {
    if (!rs.HasCurrent()) return 0;
    bool filled = false;
    if (!rs.Logged(rs.contexts().get, [&] { filled = fields().fill(rs, *rec); }) || !filled) return 0;
    if (next != 0) rs.Next();
    return 1;
  }, rec);
}

ZIRIZ_API void dbBoardFirst(void) {
  on_open_cursor(g_board, [](Rs& rs) {
    rs.FirstQuiet();
    return 0;
  });
}

ZIRIZ_API int dbBoardLast(void) {
  return on_open_cursor(g_board, [](Rs& rs) { return rs.Last() ? 1 : 0; });
}

ZIRIZ_API int dbBoardNext(void) {
  return on_open_cursor(g_board, [](Rs& rs) { return rs.HasCurrent() && rs.Next() ? 1 : 0; });
}

ZIRIZ_API int dbBoardPrev(void) {
  return on_open_cursor(g_board, [](Rs& rs) { return rs.Prev() ? 1 : 0; });
}

ZIRIZ_API int dbBoardFind(int32_t id) {
  return on_open_cursor(g_board, [&](Rs& rs) { return rs.FindId(id) ? 1 : 0; });
}

ZIRIZ_API int dbBoardAppend(const DB_BOARD* rec) {
  return guarded(0, [&] {
    Rs* rs = g_board.get();
    if (rs == nullptr) {
      set_error_message(kNotOpened);
      return 0;
    }
    if (!rs->IsOpen()) {
      set_error_message(kOpenFailed);
      return 0;
    }
    if (rec == nullptr) {
      set_error_message(kAppendFailed);
      return 0;
    }
    return post(*rs, *rec);
  });
}

// The post leaves the board for "消去待ち" without body and header.
ZIRIZ_API int dbBoardErase(int32_t id) {
  return on_open_cursor(g_board, [&](Rs& rs) {
    if (!rs.FindId(id) || !rs.EditLogged()) return 0;
    rs.set_text(Rs::kFolder, kAwaitingErasure);
    rs.set_text(Rs::kHeader, "");
    rs.set_text(Rs::kMessage, "");
    return rs.UpdateLogged();
  });
}

ZIRIZ_API int dbBoardSetKeyword(int32_t count, int32_t points) {
  return on_open_cursor(g_board, [&](Rs& rs) {
    if (!rs.HasCurrent()) return 0;
    if (rs.number(Rs::kKeywordCount) == count) return 1;
    if (!rs.EditLogged()) return 0;
    rs.set_number(Rs::kKeywordCount, count);
    rs.set_number(Rs::kKeywordPoints, points);
    return rs.UpdateLogged();
  });
}

}  // extern "C"
