#include "frame/family_api.h"

#include "platform/clock.h"

namespace ziriz {

bool find_matching(RecordSet& rs, const store::Predicate& condition) {
  bool found = false;
  rs.Logged(rs.contexts().find, [&] { found = rs.FindFirst(condition); });
  return found;
}

bool find_by_text(RecordSet& rs, int column, std::string_view text) {
  return find_matching(rs, store::equals(column, store::text_value(text)));
}

bool find_by_number(RecordSet& rs, int column, int64_t number) {
  return find_matching(rs, store::equals(column, store::long_value(number)));
}

store::DateTime local_date_time() {
  platform::LocalTime now = platform::local_now();
  return store::DateTime{now.year, now.month, now.day, now.hour, now.minute, now.second};
}

int add_unique(RecordSet& rs, const store::Predicate& same, const std::function<void()>& set) {
  bool added = false;
  bool done = rs.Logged(rs.contexts().add, [&] {
    added = rs.AsUnit([&] {
      if (rs.FindFirst(same) || rs.ExistsInTable(same)) return false;
      rs.AddNew();
      set();
      rs.Update();
      return true;
    });
  });
  if (!done) rs.CancelUpdate();
  // Decided after the commit: a unit that could not commit added nothing.
  return done && added ? 1 : 0;
}

int store_single_row(RecordSet& rs, StoreContexts where, const std::function<bool()>& set) {
  bool began = false, stored = false;
  bool done = rs.Logged(where.update, [&] {
    stored = rs.AsUnit([&] {
      bool empty = rs.IsBOF() && rs.IsEOF();
      if (empty && rs.ExistsInTable(store::constant(true))) {
        // Another process added the row since this cursor opened.
        rs.Close();
        rs.Open();
        empty = rs.IsBOF() && rs.IsEOF();
      }
      if (!rs.Logged(where.begin, [&] {
            if (empty) {
              rs.AddNew();
            } else {
              rs.MoveFirst();
              rs.Edit();
            }
          }))
        return false;
      began = true;
      if (!set()) return false;
      rs.Update();
      return true;
    });
  });
  if (began && !(done && stored)) rs.Logged(where.update, [&] { rs.CancelUpdate(); });
  // Decided after the commit: a unit that could not commit stored nothing.
  return done && stored ? 1 : 0;
}

int delete_current(RecordSet& rs, const std::function<void()>& after) {
  if (!rs.Logged(rs.contexts().remove, [&] { rs.Delete(); })) return 0;
  if (after) after();
  rs.First();  // logged when no row is left; the delete stands
  return 1;
}

}  // namespace ziriz
