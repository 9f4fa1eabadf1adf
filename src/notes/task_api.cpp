// The Task family: listings of tasks by owner, category or ID in the caller's
// order, and adding, changing and erasing tasks.
#include <algorithm>
#include <cstdint>

#include "frame/family_api.h"
#include "notes/task_table.h"
#include "utilities/calendar.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CTaskRecordset> g_task(Family::kTask);
using Rs = CTaskRecordset;

// A task's date: read as stored; written from its first six fields with the
// day of month cut down to the month's length (31 April is stored as 30
// April; a day of 0 or less is passed on, and so stored as no value).
Field<DB_TASK> task_date_field(DB_TM DB_TASK::*member, int column) {
  Field<DB_TASK> f = date_field(member, column);
  f.store = [=](RecordSet& rs, const DB_TASK& rec) {
    DB_TM t = rec.*member;
    int64_t year = int64_t{t.tm_year} + 1900;
    if (year >= INT32_MIN && year <= INT32_MAX && t.tm_mon < INT32_MAX)
      t.tm_mday = std::min(t.tm_mday, days_in_month(static_cast<int>(year), t.tm_mon + 1));
    rs.set_date(column, write_broken_time(t));
    return true;
  };
  return f;
}

const FieldMap<DB_TASK>& fields() {
  static const FieldMap<DB_TASK> map{
      number_field(&DB_TASK::id, Rs::kId, Copy::kFillOnly),
      text_field(&DB_TASK::title, Rs::kTitle),
      text_field(&DB_TASK::owner, Rs::kOwner),
      text_field(&DB_TASK::requester, Rs::kRequester),
      task_date_field(&DB_TASK::startDate, Rs::kStart),
      task_date_field(&DB_TASK::dueDate, Rs::kDue),
      text_field(&DB_TASK::remarks, Rs::kRemarks),
      text_field(&DB_TASK::progress, Rs::kProgress),
      text_field(&DB_TASK::priority, Rs::kPriority),
      text_field(&DB_TASK::category, Rs::kCategory),
  };
  return map;
}

constexpr StoreContexts kAddContexts{"AddNew Error:", "Update Error:"};
constexpr StoreContexts kEditContexts{"Edit Error:", "Update Error:"};

int open_tasks(const char* owner, const char* category, int32_t id, const char* sort) {
  return guarded(0, [&] {
    return open_family(g_task, [&](Rs& rs) {
      rs.set_owner_filter(std::string(arg_text(owner)));
      rs.set_category_filter(std::string(arg_text(category)));
      rs.set_id_filter(id);
      rs.set_sort(std::string(arg_text(sort)));
    });
  });
}

}  // namespace

extern "C" {

ZIRIZ_API int dbTaskOpen(const char* owner, const char* category, int32_t id) {
  return open_tasks(owner, category, id, nullptr);
}

ZIRIZ_API int dbTaskOpenOrder(const char* owner, const char* category, const char* sort) {
  return open_tasks(owner, category, -1, sort);
}

ZIRIZ_API void dbTaskClose(void) { close_family(g_task); }

ZIRIZ_API int dbTaskGet(DB_TASK* rec, int32_t advance) { return get_entry(g_task, rec, fields(), advance != 0); }

ZIRIZ_API int dbTaskFirst(void) {
  return on_open_cursor(g_task, [](Rs& rs) { return rs.First() ? 1 : 0; });
}

// Also at the end, where the missing current row is logged.
ZIRIZ_API int dbTaskNext(void) {
  return on_open_cursor(g_task, [](Rs& rs) { return rs.Next() ? 1 : 0; });
}

// The new row joins the listing at its end; the cursor stays where it stood.
ZIRIZ_API int dbTaskAppend(const DB_TASK* rec) {
  return on_open_cursor(g_task, [&](Rs& rs) {
    return store_record(rs, RowChange::kAdd, kAddContexts, fields(), *rec) ? 1 : 0;
  }, rec);
}

// Overwrites the first row of the listing, whatever the first argument says.
ZIRIZ_API int dbTaskUpdate(int32_t, const DB_TASK* rec) {
  return on_open_cursor(g_task, [&](Rs& rs) {
    if (!rs.First()) return 0;
    return store_record(rs, RowChange::kEdit, kEditContexts, fields(), *rec) ? 1 : 0;
  }, rec);
}

// The cursor stays on the erased row's position.
ZIRIZ_API int dbTaskErase(int32_t id) {
  return on_open_cursor(g_task, [&](Rs& rs) {
    if (!find_by_number(rs, Rs::kId, id)) return 0;
    return rs.Logged(rs.contexts().remove, [&] { rs.Delete(); }) ? 1 : 0;
  });
}

}  // extern "C"
