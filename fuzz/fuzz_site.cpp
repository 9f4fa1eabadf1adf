/*
 * Builds a throwaway site on the first fuzz_site() call and returns the same path on later ones.
 * make_site checks the literals, creates and provisions the folder, then points the library at it;
 * a failure along the way aborts. The path stays in site_slot, where remove_site finds it at exit.
 */
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "platform/library_path.h"
#include "frame/site.h"
#include "store/schema.h"
#include "fuzz/fuzz_target.h"

namespace ziriz::fuzz {
namespace {

std::string site_parent() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
}

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "fuzz site: %s\n", why.c_str());
  std::abort();
}

std::string make_site() {
  // The CP932 rewrite of the fuzzing build must have given this name its
  // Shift-JIS bytes, as g++ does.
  if (std::strcmp(store::table_def(u8"スケジュール").sjis_name, "\x83\x58\x83\x50\x83\x57\x83\x85\x81\x5B\x83\x8B") != 0)
    stop("the library's literals are not Shift-JIS");
  std::string folder = site_parent() + "/ziriz-fuzz.XXXXXX";
  // mkdtemp fills in the X's in place and needs them last, so the slash is appended only
  // afterwards.
  if (::mkdtemp(folder.data()) == nullptr) stop("cannot make a folder in " + site_parent());
  folder += '/';
  if (std::string error = provision_site(folder); !error.empty()) stop(error);
  platform::set_library_folder(folder);
  return folder;
}

std::string& site_slot() {
  static std::string site;
  return site;
}

void remove_site() {
  std::error_code ec;
  std::filesystem::remove_all(site_slot(), ec);
}

}  // namespace

const std::string& fuzz_site() {
  std::string& site = site_slot();
  if (site.empty()) {
    site = make_site();
    // Registered after site_slot has constructed its static string, so remove_site runs before
    // that string is destroyed.
    std::atexit(remove_site);
  }
  return site;
}

}  // namespace ziriz::fuzz
