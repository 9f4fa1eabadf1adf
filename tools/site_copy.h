// Copying a whole site into a new folder: what backup and restore share.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "site_files.h"

namespace ziriz::admin {

struct CopySummary {
  int databases = 0;       // databases copied
  int settings_files = 0;  // owners' settings and ziriz.conf copied
  std::uint64_t bytes = 0; // bytes of the databases copied
  std::vector<std::string> links_left_out;  // linked folders in data/USER, data/Board: no owner's
};

// A copy that could not be made; what() says why, in UTF-8.
class CopyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Copies the site `from` into `to`, a new folder (its parent must exist), in
// the layout of a site: the engine's copy of the site's data (every database
// as a consistent snapshot taken while request processes go on writing, and
// every owner's settings with who may read them: Maintenance::copy_site),
// ziriz.conf (mode 0600) and an empty Log folder. No link inside the site is
// followed: a linked folder of data/USER or data/Board is no owner's and is
// left out (links_left_out), and a link where a database or settings belong
// fails the copy. A progress bar is drawn when `progress`
// and standard error is a terminal. Throws CopyError; `to` may then hold a
// partial copy, which the caller removes.
CopySummary copy_site(const SiteFiles& from, const std::string& to, bool progress);

// Removes a folder with everything in it; true when it is gone. A removal
// that fails part-way is tried once more.
bool remove_tree(const std::string& folder);

// Removes the partial copy `folder`: "" when it is gone, else a note for the
// error line that names what is left (" (... could not be removed)").
std::string remove_partial(const std::string& folder);

// A name beside `path` (no trailing '/') that nothing uses yet:
// path + "." + tag + "-" + a number.
std::string unused_name_beside(const std::string& path, const std::string& tag);

}  // namespace ziriz::admin
