// Export and import of a whole site's schedules, address book and boards
// through the library's C interface.
#pragma once

#include <string>

namespace ziriz::admin::exchange {

// The name of an exchange file for an owner or board (UTF-8): the name with
// '/', '%', and a leading '.' or '_' written as %XX, so that every name gives
// one plain file name and "_nobody" names nobody's calendar.
std::string file_stem(const std::string& name_utf8);
// The name back from a file stem (UTF-8).
std::string name_of_stem(const std::string& stem);

// The file names inside an export folder.
inline constexpr const char* kAddressFile = "addresses.vcf";
inline constexpr const char* kScheduleFolder = "schedules";
inline constexpr const char* kBoardFolder = "boards";
inline constexpr const char* kMailFolder = "mail";  // mail/USER/FOLDER.mbox
inline constexpr const char* kNobodyStem = "_nobody";

}  // namespace ziriz::admin::exchange
