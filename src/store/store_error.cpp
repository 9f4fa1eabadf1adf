// Descriptions of the record store's error numbers. They are plain ASCII, so
// they read the same in the ErrorLog whatever the code page.

#include "store/store_error.h"

#include <string>

namespace ziriz::store {

std::string error_description(int32_t number, const std::string& detail) {
  switch (number) {
    case kUpdateWithoutEdit:
      return "Update or CancelUpdate without AddNew or Edit.";
    case kNoCurrentRecord:
      return "No current record.";
    case kDuplicateKey:
      return "The changes you requested to the table were not successful because they would "
             "create duplicate values in the index or primary key.";
    case kFileNotFound:
      return "Could not find file '" + detail + "'.";
    case kDiskFull:
      return "Not enough space on disk.";
    case kInvalidPath:
      return "'" + detail + "' isn't a valid path.";
    case kCorrupt:
      return "The database file is damaged.";
    case kCannotOpen:
      return "Cannot open the file '" + detail + "'.";
    case kSyntaxError:
      return "Syntax error in query expression '" + detail + "'.";
    case kTableNotFound:
      return "Cannot find the input table '" + detail + "'.";
    case kFieldTooSmall:
      return "The field is too small to accept the amount of data you attempted to add.";
    case kRecordDeleted:
      return "Record is deleted.";
    case kDataChanged:
      return "The Microsoft Jet database engine stopped the process because you and another user are "
             "attempting to change the same data at the same time.";
    case kLocked:
      return "Couldn't update; currently locked.";
    case kItemNotFound:
      return "Item not found in this collection.";
    case kUnrecognizedFormat:
      return "Unrecognized database format '" + detail + "'.";
    case kObjectClosed:
      return "Object invalid or no longer set.";
    case kTypeMismatch:
      return "Data type mismatch in criteria expression.";
    case kLinkInSite:
      return "A symbolic link stands at '" + detail + "', where a file or folder of the site belongs: it is not followed.";
    case kStoreFailure:
      return detail.empty() ? std::string("Record store failure.")
                            : "Record store failure: " + detail + ".";
    default:
      return "Record store error " + std::to_string(number) +
             (detail.empty() ? std::string(".") : ": " + detail + ".");
  }
}

// Builds the text before throwing; the number travels beside it, so a catcher can branch on
// number() without parsing the message.
void fail(int32_t number, const std::string& detail) {
  throw StoreError(number, error_description(number, detail));
}

}  // namespace ziriz::store
