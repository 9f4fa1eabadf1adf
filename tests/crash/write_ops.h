// The exported write functions as a load: a table of operations, each a change
// that a writer process makes through the C interface and that a checker
// finds again afterwards, and the site-wide rules that no load may break.
// The crash campaign and the soak both run on these tables; a family joins
// them with one entry in write_ops() (and a rule in site_rules() when it
// promises something of the whole site).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ziriz::load {

// What a writer reports of one call, through a pipe: a record when it begins
// and one when the library has answered. Fixed size, written whole.
struct Ack {
  enum Kind : int32_t { kBegun, kDone, kRefused, kStats };
  Kind kind;
  int32_t op;      // index in write_ops(); kStats: what the figures are
  int32_t writer;  // the writer's number
  int32_t seq;     // the writer's call number; kStats: request cycles so far
  int64_t begun_ns;  // monotonic clock before the call; kStats: open files
  int64_t ended_ns;  // after it returned; kStats: resident memory in KiB
};

// Every record of one run, from every writer.
class Journal {
 public:
  void add(const Ack& a);
  const std::vector<Ack>& records() const { return records_; }
  // The record of that kind for (op, writer, seq), or null.
  const Ack* find(Ack::Kind kind, int op, int writer, int seq) const;
  // How many calls of `op` the library answered 1 for, and how many began.
  int done(int op) const;
  int begun(int op) const;

 private:
  static uint64_t key_of(int kind, int op, int writer, int seq);
  std::vector<Ack> records_;
  std::unordered_map<uint64_t, std::size_t> index_;  // key_of -> position in records_
};

struct WriteOp {
  const char* name;
  // Makes change `seq` of writer `writer` through the C interface, inside a
  // request (dbOpen .. dbClose): true when the library answered 1 for every
  // call of it. Reads report whether their open answered 1.
  bool (*run)(int writer, int seq);
  // In the checking process, after the load: the change acknowledged by `ack`
  // is there. Null for reads.
  bool (*check)(const Ack& ack, const Journal& journal);
  // Set while a known fault of the library breaks the check: its failures are
  // reported and counted, not failed. Says what mend it waits for.
  const char* awaiting = nullptr;
};

// A rule of the whole site: empty when it holds, else what breaks it.
struct SiteRule {
  const char* name;
  std::string (*violation)(const Journal& journal);
  const char* awaiting = nullptr;  // as WriteOp::awaiting
};

const std::vector<WriteOp>& write_ops();
const std::vector<SiteRule>& site_rules();

// The index of the op named `name` in write_ops() (-1 when none).
int op_index(const char* name);

// What one check of a run found.
struct Finding {
  std::string what;
  const char* awaiting;  // null: a failure
};

// Runs every op's check on every acknowledged change and every site rule.
// `checked` receives the number of acknowledged changes checked.
std::vector<Finding> check_site(const Journal& journal, int& checked);

// Makes a fresh provisioned site in `folder` (ending in '/') and points the
// library at it; false when it cannot. Nothing stays open.
bool make_site(const std::string& folder);

// PRAGMA integrity_check of every database file of the site: empty when each
// answers "ok", else what failed.
std::string integrity_of(const std::string& folder);

// The writer process: request after request, each a random op of `mix`
// (indexes of write_ops()), reporting through `report_fd`, until `stop_fd`
// reaches its end or `max_calls` calls were made. Writer 0 reports its open
// files and memory (kStats) after `warm_up` calls and at the end. Never
// returns.
[[noreturn]] void writer_main(int writer, unsigned seed, const std::vector<int>& mix, int report_fd, int stop_fd,
                              long max_calls, long warm_up);

// Open file descriptors and resident memory (KiB) of this process.
int64_t open_files();
int64_t resident_kib();

}  // namespace ziriz::load
