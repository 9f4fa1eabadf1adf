// CTaskRecordset: the tasks of the SharedDatabase.
#pragma once

#include <string>

#include "frame/record_set.h"

namespace ziriz {

class CTaskRecordset : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column { kId, kTitle, kRequester, kStart, kDue, kOwner, kProgress, kRemarks, kCategory, kPriority };
  // Open wrapper ("Re Open", "Open Error:"); moves log "First Error:" (3021
  // silently) and "Next Error:"; the delete logs "Delete Error:".
  static const TableSpec kSpec;

  CTaskRecordset() : SharedRecordSet(kSpec) {}

  // The selection of the next open; an empty text is no filter or no sort, an
  // ID of 0 or less no ID filter. The sort text is a list of the table's own
  // columns with ASC or DESC, parsed when the cursor opens (anything else
  // makes the open fail with 3075).
  void set_owner_filter(std::string owner) { owner_ = std::move(owner); }
  void set_category_filter(std::string category) { category_ = std::move(category); }
  void set_id_filter(int32_t id) { id_ = id; }
  void set_sort(std::string sort) { sort_ = std::move(sort); }

 protected:
  store::Query GetDefaultSQL() override;

 private:
  std::string owner_;     // 所有者 equals it when not empty
  std::string category_;  // 分類項目 equals it when not empty
  int32_t id_ = -1;       // ID equals it when greater than 0
  std::string sort_;      // the caller's sort text; empty: stored order
};

}  // namespace ziriz
