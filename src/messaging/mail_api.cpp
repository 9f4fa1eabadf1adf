// The Mail family: the messages of one user or board, their folders, the
// two-step erasure, read marks and keyword values.
#include <cstring>
#include <string>

#include "frame/error_log.h"
#include "frame/family_api.h"
#include "frame/owner_data.h"
#include "messaging/mail_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CMailRecordset> g_mail(Family::kMail);
using Rs = CMailRecordset;

// Disposes of an earlier Mail cursor with the family's own "Re Open" line,
// then opens a new one on `owner` with `select`. An owner name that would
// leave the data folder opens nothing (the new object stays closed).
template <class Select>
int open_mail(std::string_view owner, Select&& select) {
  if (g_mail.get() != nullptr) write_error_log("Mail/Board", "Re Open", "");
  Rs& rs = g_mail.renew();
  if (!is_valid_owner_name(owner)) return 0;
  rs.set_owner(owner);
  select(rs);
  return rs.OpenLogged(rs.contexts().open) ? 1 : 0;
}

// Copies a column into a caller's 256-byte buffer: whole as the library
// stores it (at most 255 bytes), cut on a character boundary when the file
// holds a longer value.
void copy_whole(char* buffer, std::string_view value) {
  if (buffer != nullptr) copy_to_buffer(buffer, kNameBufferBytes, value);
}

}  // namespace

extern "C" {

ZIRIZ_API int dbMailOpen(const char* owner, const char* folder, const char* msgid, const char* kind) {
  return guarded(0, [&] {
    if (!ensure_data_location(nullptr)) return 0;
    std::string name(arg_text(owner));
    if (kind != nullptr && std::strcmp(kind, kBoardType) == 0) name = board_owner(name);
    if (!owner_exists(name)) return 0;  // the earlier cursor stays
    return open_mail(name, [&](Rs& rs) { rs.Select(folder, -1, msgid, nullptr); });
  });
}

// No owner test: an owner the User table does not hold gets its data made.
ZIRIZ_API int dbMailOpenID(const char* owner, int32_t id) {
  return guarded(0, [&] {
    if (!ensure_data_location(nullptr)) return 0;
    return open_mail(arg_text(owner), [&](Rs& rs) { rs.Select(nullptr, id, nullptr, nullptr); });
  });
}

ZIRIZ_API void dbMailClose(void) { close_family(g_mail); }

ZIRIZ_API int dbMailGet(DB_MAIL* rec, int32_t next) {
  return on_open_cursor(g_mail, [&](Rs& rs) {
    if (!rs.HasCurrent()) return 0;
    if (rec != nullptr) {
      bool filled = false;
      if (!rs.Logged(rs.contexts().get, [&] { filled = mail_fields().fill(rs, *rec); }) || !filled) return 0;
    }
    if (next != 0) rs.Next();
    return 1;
  });
}

ZIRIZ_API void dbMailFirst(void) {
  on_open_cursor(g_mail, [](Rs& rs) {
    rs.FirstQuiet();
    return 0;
  });
}

ZIRIZ_API int dbMailLast(void) {
  return on_open_cursor(g_mail, [](Rs& rs) { return rs.Last() ? 1 : 0; });
}

ZIRIZ_API int dbMailNext(void) {
  return on_open_cursor(g_mail, [](Rs& rs) { return rs.HasCurrent() && rs.Next() ? 1 : 0; });
}

ZIRIZ_API int dbMailPrev(void) {
  return on_open_cursor(g_mail, [](Rs& rs) { return rs.Prev() ? 1 : 0; });
}

ZIRIZ_API int dbMailFind(int32_t id) {
  return on_open_cursor(g_mail, [&](Rs& rs) { return rs.FindId(id) ? 1 : 0; });
}

// The new message's ID, 0 when it could not be stored.
ZIRIZ_API int dbMailAppend(const DB_MAIL* rec) {
  return on_open_cursor(g_mail, [&](Rs& rs) {
    const StoreContexts where{rs.contexts().add, rs.contexts().update};
    bool stored = store_row(rs, RowChange::kAdd, where, [&] {
      if (!mail_fields().store(rs, *rec)) return false;
      rs.set_number(Rs::kKeywordCount, -1);
      rs.set_number(Rs::kKeywordPoints, -1);
      rs.set_date(Rs::kReadDate, local_date_time());
      return true;
    });
    if (!stored) return 0;
    int64_t id = rs.GetLastModifiedBookmark();
    rs.Logged(rs.contexts().find, [&] { rs.SetBookmark(id); });
    return static_cast<int>(id);
  }, rec);
}

ZIRIZ_API int dbMailUpdate(const DB_MAIL* rec) {
  return on_open_cursor(g_mail, [&](Rs& rs) {
    if (!rs.HasCurrent()) return 0;
    return store_record(rs, RowChange::kEdit, {rs.contexts().edit, rs.contexts().update}, mail_fields(), *rec)
               ? 1 : 0;
  }, rec);
}

ZIRIZ_API int dbMailSetMark(int32_t /*ignored*/, int32_t read) {
  return on_open_cursor(g_mail, [&](Rs& rs) {
    if (!rs.HasCurrent() || !rs.EditLogged()) return 0;
    rs.set_yes_no(Rs::kRead, read != 0);
    return rs.UpdateLogged();
  });
}

// The points are written only with a count that differs from the stored one.
ZIRIZ_API int dbMailSetKeyword(int32_t count, int32_t points) {
  return on_open_cursor(g_mail, [&](Rs& rs) {
    if (!rs.HasCurrent()) return 0;
    if (rs.number(Rs::kKeywordCount) == count) return 1;
    if (!rs.EditLogged()) return 0;
    rs.set_number(Rs::kKeywordCount, count);
    rs.set_number(Rs::kKeywordPoints, points);
    return rs.UpdateLogged();
  });
}

// Moving a message that is in "削除済み" there again is the second step of
// its erasure: it goes on to "消去待ち" without body and header.
ZIRIZ_API int dbMailMove(int32_t id, const char* folder) {
  return on_open_cursor(g_mail, [&](Rs& rs) {
    if (id == -1 || (rs.HasCurrent() && rs.CurrentId() == id)) {
      if (!rs.HasCurrent() || !rs.EditLogged()) return 0;
    } else if (!rs.FindId(id) || !rs.EditLogged()) {
      return 0;
    }
    if (rs.text(Rs::kFolder) == kDeleted && std::strcmp(folder, kDeleted) == 0) {
      rs.set_text(Rs::kFolder, kAwaitingErasure);
      rs.set_text(Rs::kMessage, "");
      rs.set_text(Rs::kHeader, "");
    } else {
      rs.set_text(Rs::kFolder, folder);
    }
    return rs.UpdateLogged();
  }, folder);
}

ZIRIZ_API void dbMailDelete(int32_t id) {
  on_open_cursor(g_mail, [&](Rs& rs) {
    if (!rs.HasCurrent()) return 0;
    if (id != -1 && rs.CurrentId() != id && !rs.FindId(id)) return 0;
    rs.DeleteLogged();
    // Also after a failed delete; with no row left the cursor is at its end.
    if (!rs.IsEOF()) rs.Next();
    return 0;
  });
}

ZIRIZ_API void dbMailDeleteAll(void) {
  on_open_cursor(g_mail, [](Rs& rs) {
    // A delete that fails (logged) ends the walk: its unit rolled back and
    // the cursor was opened again, so moving on could come back to rows
    // already passed and never reach the end while the store keeps failing.
    while (rs.HasCurrent()) {
      if (rs.DeleteLogged() == 0) break;
      if (rs.IsEOF() || !rs.Next()) break;
    }
    return 0;
  });
}

ZIRIZ_API int dbIsMail(char* folder, char* title, DB_TM* readdate) {
  return on_open_cursor(g_mail, [&](Rs& rs) {
    if (!rs.HasCurrent()) return 0;
    copy_whole(folder, rs.text(Rs::kFolder));
    copy_whole(title, rs.text(Rs::kTitle));
    if (readdate != nullptr) read_broken_time(rs.date(Rs::kReadDate), *readdate);
    return 1;
  });
}

}  // extern "C"
