#include "frame/site.h"

#include <random>
#include <string_view>

#include "frame/site_description.h"
#include "platform/files.h"
#include "frame/store_engine.h"
#include "store/engine.h"
#include "store/predicate.h"
#include "store/schema.h"
#include "store/store_error.h"

namespace ziriz {
namespace {

constexpr int kScrambleKeyLength = 20;

// 20 printable ASCII characters (no space, so that no editor trims one) from
// the system's random source.
std::string random_scramble_key() {
  std::random_device source;
  // Both bounds are included: 0x21 is '!' and 0x7E is '~'.
  std::uniform_int_distribution<int> printable(0x21, 0x7E);
  std::string key;
  for (int i = 0; i < kScrambleKeyLength; ++i) key += static_cast<char>(printable(source));
  return key;
}

// The five mail folders of a new PersonalDatabase, none of them changeable.
void add_mail_folders(store::Connection& db) {
  const store::TableDef& folders = store::table_def(u8"メールトレイ一覧", store::DatabaseKind::kPersonal);
  int name = folders.column_index(u8"フォルダー名");
  int fixed = folders.column_index(u8"変更不可");
  // Checked before the casts below: -1 cast to size_t would be a huge index.
  if (name < 0 || fixed < 0) store::fail(store::kItemNotFound, "mail folders");
  std::vector<bool> set(folders.columns.size(), false);
  set[static_cast<std::size_t>(name)] = set[static_cast<std::size_t>(fixed)] = true;
  store::Connection::Unit unit(db);
  for (const char* folder : {"受信トレイ", "送信トレイ", "送信済みトレイ", "削除済み", "消去待ち"}) {
    std::vector<store::Value> row(folders.columns.size());
    row[static_cast<std::size_t>(name)] = store::text_value(folder);
    row[static_cast<std::size_t>(fixed)] = store::yes_no_value(true);
    db.insert_row(folders, row, set);
  }
  // Reached only when all the inserts went through, since one that throws leaves the loop first.
  unit.commit();
}

}  // namespace

namespace {

bool write_new_description(const platform::SiteFolder& site, const std::string& conf, const std::string& engine_lines) {
  std::string text = "# Deployment settings of this site.\n" + engine_lines + "PasswordScrambleKey=" +
                     random_scramble_key() + "\n";
  return site.replace_file(conf, text, 0600);
}

}  // namespace

std::string provision_site(const std::string& dir_arg, const std::string& engine_lines) {
  std::string dir = dir_arg.empty() ? std::string("./") : dir_arg;
  if (dir.back() != '/') dir += '/';
  // The site folder and its data folder may be links (the administrator's
  // choice); nothing below them is followed or made through a link.
  if (!platform::make_folder(dir)) return "cannot create the folder " + dir;
  std::string data = platform::child_path(dir, "data");
  if (!platform::make_folder(data)) return "cannot create the folder " + data;
  data += '/';
  const platform::SiteFolder site(dir), data_site(data);
  auto refused = [](const platform::SiteFolder& in, const std::string& path) {
    return in.link_found().empty() ? "cannot create the folder " + path
                                   : "cannot create the folder " + path + ": a symbolic link stands at " +
                                         in.link_found() + " and is not followed";
  };
  for (std::string_view sub : {"USER", "Board"}) {
    std::string folder = data_site.child_path(data, sub);
    if (!data_site.make_folder(folder)) return refused(data_site, folder);
  }
  std::string log = site.child_path(dir, "Log");
  if (!site.make_folder(log)) return refused(site, log);

  std::string conf = dir + "ziriz.conf";
  if (site.kind(conf) == platform::EntryKind::kLink)
    return "cannot use " + conf + ": a symbolic link stands there and is not followed";
  if (!engine_lines.empty() && !site.is_file(conf) && !write_new_description(site, conf, engine_lines))
    return "cannot write " + conf;
  SiteDescription description = read_site_description(dir);
  std::unique_ptr<store::Engine> engine = make_store_engine(data, description);
  if (!engine) return engine_problem(description) + " in " + conf;
  try {
    engine->create(store::DatabaseName::shared(), nullptr);
    engine->create(store::DatabaseName::personal_template(), add_mail_folders);
    engine->close_all();
  } catch (const store::StoreError& error) {
    engine->close_all();
    return "cannot create the databases in " + data + ": " + error.description();
  }

  if (!site.is_file(conf) && !write_new_description(site, conf, {})) return "cannot write " + conf;
  return {};
}

}  // namespace ziriz
