/*
 * Matches table descriptions with the catalogue: the first def() checks names and positions and
 * keeps the pointer for later calls. Registration stores only a spec's address, so the spec must
 * outlive the list's use.
 */
#include "frame/table_spec.h"

#include <cstring>

#include "store/store_error.h"

namespace ziriz {
namespace {

std::vector<const TableSpec*>& specs() {
  // Built on first use, so registrations during start-up find it whatever order the source files
  // initialize in.
  static std::vector<const TableSpec*> all;
  return all;
}

const store::TableDef& checked(const TableSpec& spec) {
  const store::TableDef& def = store::table_def(spec.table, spec.database);
  if (def.columns.size() != spec.columns.size()) store::fail(store::kItemNotFound, spec.table);
  std::vector<bool> seen(def.columns.size(), false);
  for (const auto& [position, name] : spec.columns) {
    auto i = static_cast<std::size_t>(position);
    // With equal counts, refusing repeated positions ensures that each column is named once.
    if (position < 0 || i >= def.columns.size() || seen[i] || std::strcmp(def.columns[i].name, name) != 0)
      store::fail(store::kItemNotFound, name);
    seen[i] = true;
  }
  return def;
}

}  // namespace

const store::TableDef& TableSpec::def() const {
  // The catalogue never changes: a spec that matched it once always does.
  if (resolved_ == nullptr) resolved_ = &checked(*this);
  return *resolved_;
}

const std::vector<const TableSpec*>& registered_table_specs() { return specs(); }

TableSpecRegistration::TableSpecRegistration(const TableSpec& spec) { specs().push_back(&spec); }

}  // namespace ziriz
