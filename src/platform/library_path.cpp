/*
 * Looks up the folder of the loaded object on the first call of library_folder() and keeps it for
 * later calls; set_library_folder() overwrites the same stored answer, so it works before or after
 * that first call.
 */
#include "platform/library_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace ziriz::platform {
namespace {

std::string& folder_slot() {
  static std::string folder;
  return folder;
}
bool& folder_known() {
  // Kept apart from the folder itself, so that a failed lookup, stored as an empty string, is not
  // tried again.
  static bool known = false;
  return known;
}

std::string folder_of_this_object() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&folder_of_this_object), &info) == 0 || info.dli_fname == nullptr)
    return {};
  char resolved[PATH_MAX];
  // Symbolic links are resolved first, so the answer is the real file's folder: /a/b/lib.so gives
  // /a/b/.
  if (realpath(info.dli_fname, resolved) == nullptr) return {};
  std::string path(resolved);
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

}  // namespace

const std::string& library_folder() {
  if (!folder_known()) {
    folder_slot() = folder_of_this_object();
    folder_known() = true;
  }
  return folder_slot();
}

void set_library_folder(const std::string& folder) {
  folder_slot() = folder;
  if (!folder.empty() && folder.back() != '/') folder_slot() += '/';
  folder_known() = true;
}

}  // namespace ziriz::platform
