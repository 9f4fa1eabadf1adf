// ziriz-admin sql DIR: the office database of a server site in psql, with
// views of every table whose texts are readable there (the stored texts are
// Shift-JIS bytes, which psql shows as hex).
#include <unistd.h>

#include <cstdio>

#include "admin_commands.h"
#include "command_line.h"
#include "site_files.h"
#include "store/store_error.h"

namespace ziriz::admin {
namespace {

// With psql started, this function does not return: the process becomes psql, whose exit status is
// then the command's. It returns 0 only for --views.
int run_sql(int argc, char** argv) {
  bool views_only = false;
  CommandSpec spec{kSqlCommand.name, kSqlCommand.operands, kSqlCommand.summary,
                   {{"views", 0, "make the views and say how to reach them; start no psql", &views_only}}, 1, 1, {}};
  ParsedLine line = parse_command_line(spec, argc, argv);
  if (!line.run) return line.status;
  SiteFiles site(line.operands[0]);
  if (!site.has_shared_database()) {
    print_error(spec, site.holds_no_site());
    return 1;
  }
  std::string where;
  try {
    std::unique_ptr<store::Maintenance> maintenance = site.maintenance();
    where = maintenance->make_readable_views();
  } catch (const store::StoreError& error) {
    print_error(spec, std::string("cannot make the views: ") + error.description());
    return 1;
  }
  // An empty answer means there are no views to reach, so the command ends with 1, even with
  // --views.
  if (where.empty()) {
    print_error(spec, site.dir() + " keeps its databases as SQLite files in " + site.data() +
                          " (texts in Shift-JIS): sqlite3 opens them; no views are needed");
    return 1;
  }
  std::printf("made the views: %s\n", where.c_str());
  std::printf("texts are shown through readable.sjis(); a character without a Unicode form shows as \\xHHHH\n");
  if (views_only) return 0;
  // exec discards what stdio still buffers, so without the flush the two lines above could be lost
  // when standard output is a pipe or a file.
  std::fflush(stdout);
  const std::string connection = site.description().store_connection();
  // -X keeps psql from reading its startup files. The connection text is joined to --dbname= as
  // one argument, so spaces in it do not split it. execlp returns only on failure, which is why
  // the error below needs no test.
  execlp("psql", "psql", "-X", ("--dbname=" + connection).c_str(), static_cast<char*>(nullptr));
  print_error(spec, "cannot start psql; reach the views with: psql \"" + connection + "\"");
  return 1;
}

}  // namespace

const CommandInfo kSqlCommand = {
    "sql", "DIR",
    "open the office database of a server site in psql, with views (schemas readable, readable_owners) of every "
    "table whose texts are readable",
    run_sql};

}  // namespace ziriz::admin
