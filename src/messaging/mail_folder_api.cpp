// The MailFolder family: the folder names of one user or board.
#include <cstring>

#include "frame/family_api.h"
#include "frame/owner_data.h"
#include "messaging/mail_folder_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CMailFolderRecordset> g_mail_folder(Family::kMailFolder);
using Rs = CMailFolderRecordset;

}  // namespace

extern "C" {

ZIRIZ_API int dbMailFolderOpen(const char* owner) {
  return guarded(0, [&] { return open_owner_family(g_mail_folder, owner, [](Rs&) {}); });
}

ZIRIZ_API void dbMailFolderClose(void) { close_family(g_mail_folder); }

// The name, cut to the caller's 256 bytes on a character boundary: the
// library stores at most 255 bytes, but the file may hold a longer value.
ZIRIZ_API int dbMailFolderGet(char* name) {
  return on_open_cursor(g_mail_folder, [&](Rs& rs) {
    if (rs.IsEOF()) return 0;
    copy_to_buffer(name, kNameBufferBytes, rs.text_view(Rs::kName));
    rs.Next();
    return 1;
  }, name);
}

// A name is added at most once, also when another process adds it at the
// same moment. An empty name, stored as no value, would never equal itself:
// it is refused, so that the list never holds it twice.
ZIRIZ_API int dbMailFolderAppend(const char* name) {
  return on_open_cursor(g_mail_folder, [&](Rs& rs) {
    if (*name == '\0') return 0;
    return add_unique(rs, store::equals(Rs::kName, store::text_value(name)), [&] {
      rs.set_text(Rs::kName, name);
      rs.set_yes_no(Rs::kFixed, false);
    });
  }, name);
}

// The fixed folders (marked do-not-change, as the template holds them) stay:
// the library and the request programs file messages under their names.
ZIRIZ_API int dbMailFolderDelete(const char* name) {
  return on_open_cursor(g_mail_folder, [&](Rs& rs) {
    if (!find_by_text(rs, Rs::kName, name) || rs.yes_no(Rs::kFixed)) return 0;
    return delete_current(rs);
  }, name);
}

}  // extern "C"
