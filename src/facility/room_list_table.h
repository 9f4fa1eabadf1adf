// CRoomListRecordset: the facilities that can be reserved, in the SharedDatabase.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/record_set.h"
#include "store/predicate.h"

namespace ziriz {

class CRoomListRecordset : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column { kId, kName, kLevel };
  // Open wrapper ("Re Open", "Open Error:"); moves log "Next Error:".
  static const TableSpec kSpec;

  CRoomListRecordset() : SharedRecordSet(kSpec) {}

  // Selects, for the next open, the facilities whose name compares equal to
  // `name` as the store compares texts (a byte-exact match is among them).
  void SetName(std::string_view name) { name_ = std::string(name); }

 protected:
  store::Query GetDefaultSQL() override;

 private:
  std::optional<std::string> name_;  // none: every facility
};

}  // namespace ziriz
