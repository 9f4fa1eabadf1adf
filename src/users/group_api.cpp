// The Group family: the list of organisation groups.
#include "frame/data_location.h"
#include "frame/export.h"
#include "frame/family_cursor.h"
#include "frame/record_fields.h"
#include "store/predicate.h"
#include "store/store_error.h"
#include "users/group_table.h"
#include "ziriz.h"

using namespace ziriz;

namespace {

FamilyCursor<CGroupRecordSet> g_group(Family::kGroup);

store::Predicate named(std::string_view name) { return store::equals(CGroupRecordSet::kName, store::text_value(name)); }

void fill(const CGroupRecordSet& rs, DB_GROUP& rec) {
  copy_to_field(rec.name, rs.text(CGroupRecordSet::kName));
  rec.level = rs.number(CGroupRecordSet::kLevel);
}

}  // namespace

extern "C" {

ZIRIZ_API int dbGroupOpen(void) {
  return guarded(0, [] {
    if (!ensure_data_location(nullptr)) return 0;
    CGroupRecordSet& rs = g_group.renew();
    // The class has no open wrapper: a failed open leaves the object closed.
    try {
      rs.Open();
    } catch (const store::StoreError&) {
    }
    return rs.IsOpen() ? 1 : 0;
  });
}

ZIRIZ_API void dbGroupClose(void) {
  guarded_void([] { g_group.dispose(); });
}

ZIRIZ_API int dbGroupGet(DB_GROUP* rec) {
  return guarded(0, [&] {
    CGroupRecordSet* rs = g_group.open_object();
    if (rs == nullptr || rec == nullptr || rs->IsEOF()) return 0;
    if (!rs->Logged("Get Error:", [&] { fill(*rs, *rec); })) return 0;
    rs->Next();  // a failed move is logged; the row was copied all the same
    return 1;
  });
}

ZIRIZ_API int dbGroupAppend(const char* name, int32_t level) {
  return guarded(0, [&] {
    CGroupRecordSet* rs = g_group.open_object();
    if (rs == nullptr || name == nullptr) return 0;
    int added = 0;
    // The test and the add are one unit: a name is added at most once, also
    // when another process appends it at the same moment.
    rs->Logged("AddNew Error:", [&] {
      rs->AsUnit([&] {
        if (rs->FindFirst(named(name)) || rs->ExistsInTable(named(name))) return;
        rs->AddNew();
        rs->set_text(CGroupRecordSet::kName, name);
        rs->set_number(CGroupRecordSet::kLevel, level);
        rs->Update();
        added = 1;
      });
    });
    if (!added) rs->CancelUpdate();
    return added;
  });
}

ZIRIZ_API int dbGroupFind(const char* name, DB_GROUP* rec) {
  return guarded(0, [&] {
    CGroupRecordSet* rs = g_group.open_object();
    if (rs == nullptr || name == nullptr || rec == nullptr) return 0;
    bool found = false;
    if (!rs->Logged("Find Error:", [&] { found = rs->FindFirst(named(name)); }) || !found) return 0;
    return rs->Logged("Get Error:", [&] { fill(*rs, *rec); }) ? 1 : 0;
  });
}

ZIRIZ_API int dbGroupUpdate(const DB_GROUP* rec) {
  return guarded(0, [&] {
    CGroupRecordSet* rs = g_group.open_object();
    if (rs == nullptr || rec == nullptr || rs->IsEOF()) return 0;
    bool stored = rs->Logged("Update Error:", [&] {
      rs->Edit();
      rs->set_text(CGroupRecordSet::kName, field_text(rec->name));
      rs->set_number(CGroupRecordSet::kLevel, rec->level);
      rs->Update();
    });
    if (!stored) rs->CancelUpdate();
    return stored ? 1 : 0;
  });
}

ZIRIZ_API int dbGroupDelete(const char* name) {
  return guarded(0, [&] {
    CGroupRecordSet* rs = g_group.open_object();
    if (rs == nullptr || name == nullptr) return 0;
    bool found = false;
    if (!rs->Logged("Find Error:", [&] { found = rs->FindFirst(named(name)); }) || !found) return 0;
    if (!rs->Logged("Delete Error:", [&] { rs->Delete(); })) return 0;
    rs->First();  // logged when no row is left; the delete stands
    return 1;
  });
}

}  // extern "C"
