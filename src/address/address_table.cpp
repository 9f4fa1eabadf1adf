/*
 * Ties the address book table to DB_ADDRESS and builds the query that lists it. Select keeps what
 * the caller asked for in the object, and GetDefaultSQL later turns that state into a filter, so a
 * selection must be made before the open that is to use it. The field map serves both reading and
 * storing, but the title and readings are stored by a function of their own. Stored readings are
 * normalised to single bytes, which lets a reading range be a comparison of first bytes.
 */
#include "address/address_table.h"

#include "address/reading.h"

namespace ziriz {
namespace {

using Rs = CAddressRecordSet;

// The last half-width kana: a range up to it has no upper end.
constexpr unsigned char kLastKana = 0xDD;  // ﾝ

// The title and readings as stored: a missing title comes from the person's
// name (with its reading from the name readings) or else from the company;
// the three readings in their single-byte form, the reading at least " ".
bool store_title_and_readings(RecordSet& rs, const DB_ADDRESS& rec) {
  // Copies, because the branches below may replace them. The caller's reading survives only beside
  // a title, or when surname and company are both empty.
  std::string title(field_text(rec.title));
  std::string reading(field_text(rec.reading));
  std::string_view surname = field_text(rec.surname), company = field_text(rec.company);
  if (title.empty() && !surname.empty()) {
    // The joining space stays even without a given name: surname "Mori" alone gives the title
    // "Mori ".
    title = std::string(surname) + " " + std::string(field_text(rec.givenName));
    reading = std::string(field_text(rec.surnameReading)) + " " + std::string(field_text(rec.givenNameReading));
  } else if (title.empty() && !company.empty()) {
    title = company;
    // The name doubles as its reading. Normalising drops kanji, so "ＡＢ商会" is filed under "AB".
    reading = company;
  }
  reading = normalize_reading(reading);
  // This test must follow normalisation, which returns nothing for a reading of only spaces or
  // only kanji. The space, byte 0x20, sorts ahead of letters and kana.
  if (reading.empty()) reading = " ";
  rs.set_text(Rs::kTitle, title);
  rs.set_text(Rs::kReading, reading);
  // Taken from the record itself, whichever way the title was found. Unlike the main reading,
  // these two get no space when empty.
  rs.set_text(Rs::kSurnameReading, normalize_reading(field_text(rec.surnameReading)));
  rs.set_text(Rs::kGivenNameReading, normalize_reading(field_text(rec.givenNameReading)));
  return true;
}

}  // namespace

// The columns stand in the order of the Column enum; keep the two in step when adding one.
const TableSpec CAddressRecordSet::kSpec{
    .table = u8"アドレス帳",
    .database = store::DatabaseKind::kShared,
    .log_name = "Address",
    .columns = {
        {Rs::kId, u8"ID"},
        {Rs::kTitle, u8"タイトル"},
        {Rs::kCompany, u8"会社名"},
        {Rs::kOwner, u8"所有者"},
        {Rs::kGroup, u8"グループ名"},
        {Rs::kReading, u8"よみ"},
        {Rs::kCompanyFax1, u8"会社FAX1"},
        {Rs::kCompanyFax2, u8"会社FAX2"},
        {Rs::kCompanyHomePage, u8"会社ホームページ"},
        {Rs::kCompanyCity, u8"会社市町村"},
        {Rs::kCompanyMail, u8"会社電子メール"},
        {Rs::kCompanyPhone1, u8"会社電話番号1"},
        {Rs::kCompanyPhone2, u8"会社電話番号2"},
        {Rs::kCompanyPrefecture, u8"会社都道府県"},
        {Rs::kCompanyStreet, u8"会社番地"},
        {Rs::kCompanyPostcode, u8"会社郵便番号"},
        {Rs::kHomeFax, u8"自宅FAX"},
        {Rs::kHomePage, u8"自宅ホームページ"},
        {Rs::kMobilePhone, u8"自宅携帯電話"},
        {Rs::kHomeMail, u8"自宅電子メール"},
        {Rs::kHomePhone1, u8"自宅電話番号1"},
        {Rs::kHomePhone2, u8"自宅電話番号2"},
        {Rs::kHomeCity, u8"自宅市町村"},
        {Rs::kHomePrefecture, u8"自宅都道府県"},
        {Rs::kHomeStreet, u8"自宅番地"},
        {Rs::kHomePostcode, u8"自宅郵便番号"},
        {Rs::kSurnameReading, u8"姓よみ"},
        {Rs::kSurname, u8"性"},
        {Rs::kRemarks, u8"備考"},
        {Rs::kGivenName, u8"名"},
        {Rs::kGivenNameReading, u8"名よみ"},
        {Rs::kLevel, u8"レベル"},
        {Rs::kPublic, u8"公開"},
    },
    .contexts = {.first = "MoveFirst:", .next = "MoveNext:", .update = "Update:"},
};
ZIRIZ_REGISTER_TABLE_SPEC(CAddressRecordSet::kSpec);

const FieldMap<DB_ADDRESS>& address_fields() {
  using R = DB_ADDRESS;
  // Built on the first call and shared afterwards. The fill-only fields go from row to record but
  // are not copied back: a caller's ID is ignored on a store, and the title and three readings are
  // written by the last entry, which in turn fills nothing.
  static const FieldMap<DB_ADDRESS> fields{
      number_field(&R::id, Rs::kId, Copy::kFillOnly),
      text_field(&R::owner, Rs::kOwner),
      number_field(&R::level, Rs::kLevel),
      yes_no_field(&R::isPublic, Rs::kPublic),
      text_field(&R::group, Rs::kGroup),
      text_field(&R::title, Rs::kTitle, Copy::kFillOnly),
      text_field(&R::reading, Rs::kReading, Copy::kFillOnly),
      text_field(&R::surname, Rs::kSurname),
      text_field(&R::surnameReading, Rs::kSurnameReading, Copy::kFillOnly),
      text_field(&R::givenName, Rs::kGivenName),
      text_field(&R::givenNameReading, Rs::kGivenNameReading, Copy::kFillOnly),
      text_field(&R::company, Rs::kCompany),
      text_field(&R::companyPhone1, Rs::kCompanyPhone1),
      text_field(&R::companyPhone2, Rs::kCompanyPhone2),
      text_field(&R::companyFax1, Rs::kCompanyFax1),
      text_field(&R::companyFax2, Rs::kCompanyFax2),
      text_field(&R::companyMail, Rs::kCompanyMail),
      text_field(&R::companyHomePage, Rs::kCompanyHomePage),
      text_field(&R::companyPostcode, Rs::kCompanyPostcode),
      text_field(&R::companyPrefecture, Rs::kCompanyPrefecture),
      text_field(&R::companyCity, Rs::kCompanyCity),
      text_field(&R::companyStreet, Rs::kCompanyStreet),
      text_field(&R::homePhone1, Rs::kHomePhone1),
      text_field(&R::homePhone2, Rs::kHomePhone2),
      text_field(&R::mobilePhone, Rs::kMobilePhone),
      text_field(&R::homeFax, Rs::kHomeFax),
      text_field(&R::homeMail, Rs::kHomeMail),
      text_field(&R::homePage, Rs::kHomePage),
      text_field(&R::homePostcode, Rs::kHomePostcode),
      text_field(&R::homePrefecture, Rs::kHomePrefecture),
      text_field(&R::homeCity, Rs::kHomeCity),
      text_field(&R::homeStreet, Rs::kHomeStreet),
      text_field(&R::remarks, Rs::kRemarks),
      custom_field<DB_ADDRESS>(nullptr, store_title_and_readings),
  };
  return fields;
}

void CAddressRecordSet::Select(const char* owner, int32_t id, const char* group, unsigned char from,
                               unsigned char to) {
  // A null pointer must not reach the string assignment. The ID needs no such test, since
  // GetDefaultSQL ignores values below 1.
  if (owner != nullptr) owner_ = owner;
  id_ = id;
  if (group != nullptr) group_ = group;
  if (from != 0) from_ = from;
  if (to != 0) to_ = to;
}

store::Query CAddressRecordSet::GetDefaultSQL() {
  using namespace store;
  // Each part of the selection that is set narrows the filter; with none set it stays unset and
  // restricts nothing.
  Predicate filter;
  if (!owner_.empty()) {
    // A user sees their own entries, those without an owner, the common ones and whatever is
    // public. The four alternatives form one condition, so the ID, group and range below apply to
    // all of them.
    filter = either(either(equals(kOwner, text_value(owner_)), is_null(kOwner)),
                    either(equals(kOwner, text_value(kCommonOwner)), equals(kPublic, yes_no_value(true))));
  }
  if (id_ > 0) filter = both(filter, equals(kId, long_value(id_)));
  if (!group_.empty()) filter = both(filter, equals(kGroup, text_value(group_)));
  // A range needs both ends; one alone is ignored.
  if (from_ != 0 && to_ != 0) {
    filter = both(filter, compare(kReading, CompareOp::kGe, text_value(std::string(1, static_cast<char>(from_)))));
    // Up to the readings that begin with `to`: below the byte after it. A
    // range up to ﾝ, the last kana, has no upper end, nor has one up to the
    // last byte, which no byte follows.
    if (to_ != kLastKana && to_ != 0xFF)
      filter = both(filter, compare(kReading, CompareOp::kLt, text_value(std::string(1, static_cast<char>(to_ + 1)))));
  }
  // Reading is the only sort key, so entries with equal readings get no fixed order from this
  // query.
  return Query{&table(), filter, {SortKey{kReading}}};
}

}  // namespace ziriz
