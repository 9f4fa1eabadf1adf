// A site as the operations tool sees it: the library folder, its data folder,
// the owners' folders and its databases, named as the store names them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/site_description.h"
#include "store/engine.h"
#include "store/maintenance.h"

namespace ziriz::admin {

// One folder of data/USER or data/Board.
struct OwnerFolder {
  std::string owner;  // owner name as the library spells it: "taro", "\Board\news" (Shift-JIS bytes)
  std::string path;   // the folder, ending in '/'
  std::string area;   // "USER" or "Board"
  std::string name;   // the folder's own name
};

class SiteFiles {
 public:
  // The site in the library folder `dir` (a '/' is appended when missing).
  explicit SiteFiles(std::string dir);

  const std::string& dir() const { return dir_; }
  // The data folder, ending in '/' (the existing one in any ASCII case).
  const std::string& data() const { return data_; }
  // True when the site holds a SharedDatabase.
  bool has_shared_database() const;
  // The error line of a command given a folder without a SharedDatabase.
  std::string holds_no_site() const;
  // True when there is anything of a site here: a data folder that is not
  // empty, or ziriz.conf.
  bool holds_anything() const;

  // The site description (ziriz.conf), read when the site is made.
  const SiteDescription& description() const { return description_; }
  // Why the site description names no engine this tool can make (empty when
  // it names one).
  std::string engine_problem() const;
  // The engine's maintenance of this site's databases; null when the site
  // description names no engine this tool can make.
  std::unique_ptr<store::Maintenance> maintenance() const;
  // The store engine of this site (row access); null as above.
  std::unique_ptr<store::Engine> engine() const;

  // The folders in data/USER and data/Board, users first, each area in byte
  // order of the names. Plain files and symbolic links there are not owners'
  // and are left out.
  std::vector<OwnerFolder> owner_folders() const;
  // Entries of data/USER and data/Board that are neither folders nor links.
  std::vector<std::string> stray_files() const;
  // Every symbolic link inside the site, where the library follows none:
  // below the data folder, and ziriz.conf, Log, Log/Error.log and the
  // maintenance files of the site folder. (The site folder and the data
  // folder themselves may be links.)
  std::vector<std::string> links() const;

  // The owner's folder (ending in '/'), empty for a refused owner name.
  std::string owner_folder(const std::string& owner) const;
  // How a report names a database or a file of the site: its path below the
  // site folder, in UTF-8.
  std::string shown(const store::DatabaseName& name) const;
  std::string shown(const std::string& path) const;

 private:
  std::string dir_;
  std::string data_;
  SiteDescription description_;
};

// How a report names an owner: "user 太郎" or "board ニュース" (UTF-8).
std::string shown_owner(const std::string& owner);

}  // namespace ziriz::admin
