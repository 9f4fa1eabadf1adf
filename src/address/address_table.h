// CAddressRecordSet: the office's address book in the SharedDatabase.
#pragma once

#include <cstdint>
#include <string>

#include "frame/family_api.h"
#include "ziriz.h"

namespace ziriz {

// The owner of the entries of the common address book.
inline constexpr const char* kCommonOwner = "_Common_";

class CAddressRecordSet : public SharedRecordSet {
 public:
  // Columns in binding order.
  enum Column {
    kId, kTitle, kCompany, kOwner, kGroup, kReading, kCompanyFax1, kCompanyFax2, kCompanyHomePage, kCompanyCity,
    kCompanyMail, kCompanyPhone1, kCompanyPhone2, kCompanyPrefecture, kCompanyStreet, kCompanyPostcode, kHomeFax,
    kHomePage, kMobilePhone, kHomeMail, kHomePhone1, kHomePhone2, kHomeCity, kHomePrefecture, kHomeStreet,
    kHomePostcode, kSurnameReading, kSurname, kRemarks, kGivenName, kGivenNameReading, kLevel, kPublic
  };
  // Open wrapper ("Re Open", "Open Error:"), first ("MoveFirst:", no current
  // record logged too), next ("MoveNext:"), update ("Update:"), delete
  // ("Delete Error:").
  static const TableSpec kSpec;

  CAddressRecordSet() : SharedRecordSet(kSpec) {}

  // The selection of the next open (NULL and 0 keep the initial values):
  // the view of `owner`, one entry ID (> 0), one group, and the readings
  // from the byte `from` up to those that begin with the byte `to`.
  void Select(const char* owner, int32_t id, const char* group, unsigned char from, unsigned char to);

 protected:
  // The selected rows, sorted by reading.
  store::Query GetDefaultSQL() override;

 private:
  std::string owner_;         // empty: every owner
  int32_t id_ = -1;           // > 0: only this entry
  std::string group_;         // empty: every group
  unsigned char from_ = 0;    // 0: no reading range
  unsigned char to_ = 0;      // 0: no reading range
};

// Every field of DB_ADDRESS. A store writes every column but ID, with the
// title and readings derived and normalised (see address_table.cpp).
const FieldMap<DB_ADDRESS>& address_fields();

}  // namespace ziriz
