// The request processes of one web host of the hosts bed (tests/hosts/run.sh),
// and the checks and figures of its runs. The loads are the crash campaign's
// table of operations (crash/write_ops.h) plus posts to a board that is
// trimmed to its least limit; each run writes its journal (every Ack of
// every writer) to a file, so that the runs of several hosts are checked
// together from one of them.
//
//   host_load now                      the monotonic clock, in ns
//   host_load seed SITE                an office for the load (the site's
//                                      ziriz.conf names its engine)
//   host_load run SITE FIRST WRITERS CALLS SECONDS MIX JOURNAL
//                                      WRITERS processes numbered from
//                                      FIRST, each at most CALLS requests,
//                                      stopped after SECONDS (killed 60 s
//                                      later if one still has not ended)
//   host_load figures JOURNAL [T0 T1]  requests, latency, throughput; with a
//                                      fault from T0 to T1, what the calls
//                                      saw of it
//   host_load check SITE JOURNAL...    every acknowledged change there,
//                                      every rule of the office kept
//   host_load unit-fault kill|freeze SECONDS SERVER POOLER ADDRESS
//                                      finds a request process of the web
//                                      host at ADDRESS that holds a unit
//                                      lock (SERVER: a libpq string of the
//                                      database server, POOLER: of that
//                                      host's pooler's console), freezes it
//                                      and kills it, or lets it go after
//                                      SECONDS; prints "PID T0 T1": the
//                                      fault's start and the lock's release
//
// MIX: "all" (every op), "units" (the ops that run units: unique names,
// room bookings, board posts with trimming, renames) or "own" (each writer
// changes rows of its own: no two wait for each other).
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "crash/write_ops.h"
#include "platform/library_path.h"
#include "store/postgresql/module.h"
#include "users/password_scrambler.h"
#include "ziriz.h"

namespace ziriz::load {
namespace {

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// ---- Posts to a board trimmed to its least limit -------------------------------

constexpr const char* kTrimmedBoard = "回覧板";
constexpr int kTrimLimit = 10;  // the least limit a board keeps

std::string post_title(int writer, int seq) { return "回覧" + std::to_string(writer) + "-" + std::to_string(seq); }

bool trimmed_post(int w, int i) {
  const std::string user = "writer" + std::to_string(w);
  dbOpen(user.c_str(), "load");
  static DB_BOARD b;
  std::memset(&b, 0, sizeof b);
  std::snprintf(b.title, sizeof b.title, "%s", post_title(w, i).c_str());
  std::snprintf(b.senderName, sizeof b.senderName, "writer%d", w);
  std::snprintf(b.message, sizeof b.message, "回覧 %d", i);
  const bool stored = dbBoardOpen(kTrimmedBoard, 0) == 1 && dbBoardAppend(&b) == 1;
  dbBoardClose();
  dbClose();
  return stored;
}

// The ops of a run: the table's, then the trimmed board's post.
int trimmed_op() { return static_cast<int>(write_ops().size()); }

bool run_op(int op, int writer, int seq) {
  return op == trimmed_op() ? trimmed_post(writer, seq) : write_ops()[op].run(writer, seq);
}

// The trimmed board keeps at most its limit, and the posts it keeps are the
// newest: an acknowledged post that began after every listed post's call
// had ended has a higher ID than all of them, so it is listed.
std::string trimmed_board_violation(const Journal& journal) {
  std::vector<std::pair<int, int>> listed;  // writer, seq
  dbOpen("checker", "check");
  static DB_BOARD b;
  if (dbBoardOpen(kTrimmedBoard, 0) == 1)
    while (dbBoardGet(&b, 1) == 1) {
      int w = -1, i = -1;
      if (std::sscanf(b.title + std::strlen("回覧"), "%d-%d", &w, &i) == 2) listed.emplace_back(w, i);
    }
  dbBoardClose();
  dbClose();
  if (listed.size() > static_cast<std::size_t>(kTrimLimit))
    return std::to_string(listed.size()) + " posts kept on a board of " + std::to_string(kTrimLimit);
  int64_t newest_end = 0;
  for (const auto& [w, i] : listed) {
    const Ack* begun = journal.find(Ack::kBegun, trimmed_op(), w, i);
    if (begun == nullptr) return "a post " + post_title(w, i) + " that no writer began";
    const Ack* done = journal.find(Ack::kDone, trimmed_op(), w, i);
    newest_end = std::max(newest_end, done != nullptr ? done->ended_ns : INT64_MAX);
  }
  int missing = 0;
  for (const Ack& a : journal.records())
    if (a.kind == Ack::kDone && a.op == trimmed_op() && a.begun_ns > newest_end &&
        std::find(listed.begin(), listed.end(), std::make_pair(int(a.writer), int(a.seq))) == listed.end())
      ++missing;
  return missing == 0 ? "" : std::to_string(missing) + " acknowledged posts newer than the listing missing";
}

// ---- The writers ---------------------------------------------------------------

std::vector<int> mix_of(const std::string& name) {
  std::vector<int> mix;
  if (name == "units") {
    for (const char* op : {"group append common name", "schedule with a contended room", "schedule with its own room",
                           "board post", "user rename", "user append"})
      mix.push_back(op_index(op));
    mix.push_back(trimmed_op());
    mix.push_back(trimmed_op());
  } else if (name == "own") {
    for (const char* op : {"group append", "user append", "memo append", "schedule with its own room", "phone note",
                           "address append", "mail append", "task append", "diary append", "whereabouts set",
                           "set_user_info", "list groups", "read system"})
      mix.push_back(op_index(op));
  } else {
    for (std::size_t i = 0; i < write_ops().size(); ++i) mix.push_back(static_cast<int>(i));
    mix.push_back(trimmed_op());
  }
  return mix;
}

void report(int fd, const Ack& a) {
  if (write(fd, &a, sizeof a) != sizeof a) _exit(3);
}

bool stopped(int stop_fd) {
  pollfd p{stop_fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;  // readable only at its end: the parent closed it
}

[[noreturn]] void writer(int w, const std::vector<int>& mix, int report_fd, int stop_fd, long calls) {
  std::mt19937 random(static_cast<unsigned>(w) * 7919u + static_cast<unsigned>(getpid()));
  for (long seq = 0; seq < calls && !stopped(stop_fd); ++seq) {
    const int op = mix[random() % mix.size()];
    Ack a{Ack::kBegun, op, w, static_cast<int32_t>(seq), now_ns(), 0};
    report(report_fd, a);
    const bool ok = run_op(op, w, a.seq);
    a.ended_ns = now_ns();
    a.kind = ok ? Ack::kDone : Ack::kRefused;
    report(report_fd, a);
  }
  _exit(0);
}

int run(int first, int writers, long calls, long seconds, const std::string& mix_name,
        const std::string& journal_file) {
  const std::vector<int> mix = mix_of(mix_name);
  int stop[2];
  if (pipe(stop) != 0) return 1;
  std::vector<int> reads;
  std::vector<pid_t> pids;
  for (int k = 0; k < writers; ++k) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // the bed's end ends every writer
      close(stop[1]);
      close(fds[0]);
      for (int fd : reads) close(fd);
      writer(first + k, mix, fds[1], stop[0], calls);
    }
    close(fds[1]);
    reads.push_back(fds[0]);
    pids.push_back(pid);
  }
  close(stop[0]);
  const int64_t began = now_ns();
  const int64_t stop_at = began + seconds * 1000000000L;
  const int64_t kill_at = stop_at + 60 * 1000000000L;
  std::vector<std::string> pending(reads.size());
  std::vector<Ack> records;
  bool stopping = false, killed = false;
  for (;;) {
    std::vector<pollfd> polls;
    for (int fd : reads)
      if (fd >= 0) polls.push_back({fd, POLLIN, 0});
    if (polls.empty()) break;
    const int64_t now = now_ns();
    if (!stopping && now >= stop_at) {
      close(stop[1]);
      stopping = true;
    }
    if (!killed && now >= kill_at) {
      for (std::size_t k = 0; k < pids.size(); ++k)
        if (reads[k] >= 0) {
          std::fprintf(stderr, "host_load: writer %d has not ended 60 s after the stop: killed\n", first + int(k));
          kill(pids[k], SIGKILL);
        }
      killed = true;
    }
    poll(polls.data(), polls.size(), 100);
    for (const pollfd& p : polls) {
      if (p.revents == 0) continue;
      const std::size_t k = static_cast<std::size_t>(std::find(reads.begin(), reads.end(), p.fd) - reads.begin());
      char buf[4096];
      const ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        reads[k] = -1;
        continue;
      }
      std::string& bytes = pending[k];
      bytes.append(buf, static_cast<std::size_t>(n));
      std::size_t at = 0;
      for (; bytes.size() - at >= sizeof(Ack); at += sizeof(Ack)) {
        Ack a;
        std::memcpy(&a, bytes.data() + at, sizeof a);
        records.push_back(a);
      }
      bytes.erase(0, at);
    }
  }
  if (!stopping) close(stop[1]);
  int abnormal = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    abnormal += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ofstream out(journal_file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size() * sizeof(Ack)));
  if (!out) return 1;
  std::printf("writers %d..%d: %zu records, %d ended other than normally\n", first, first + writers - 1,
              records.size(), abnormal);
  return 0;
}

// ---- Journals, figures and checks -------------------------------------------------

std::vector<Ack> read_journal(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<Ack> records;
  Ack a;
  while (in.read(reinterpret_cast<char*>(&a), sizeof a)) records.push_back(a);
  return records;
}

double ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// One call: its begin, its end (0 when it never ended), acknowledged or not.
struct Call {
  int64_t begun, ended;
  bool done;
  int op;
};

std::vector<Call> calls_of(const std::vector<Ack>& records) {
  Journal journal;
  for (const Ack& a : records) journal.add(a);
  std::vector<Call> calls;
  for (const Ack& a : records) {
    if (a.kind != Ack::kBegun) continue;
    const Ack* end = journal.find(Ack::kDone, a.op, a.writer, a.seq);
    const bool done = end != nullptr;
    if (end == nullptr) end = journal.find(Ack::kRefused, a.op, a.writer, a.seq);
    calls.push_back({a.begun_ns, end != nullptr ? end->ended_ns : 0, done, a.op});
  }
  return calls;
}

// key=value figures on one line, for the bed's table.
int figures(const std::string& file, int64_t t0, int64_t t1) {
  const std::vector<Call> calls = calls_of(read_journal(file));
  if (calls.empty()) {
    std::printf("requests=0\n");
    return 0;
  }
  std::vector<int64_t> latencies;
  int64_t first = INT64_MAX, last = 0;
  int done = 0, refused = 0, unfinished = 0;
  for (const Call& c : calls) {
    first = std::min(first, c.begun);
    if (c.ended == 0) {
      ++unfinished;
      continue;
    }
    last = std::max(last, c.ended);
    c.done ? ++done : ++refused;
    latencies.push_back(c.ended - c.begun);
  }
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) { return latencies.empty() ? 0.0 : ms(latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))]); };
  const double seconds = last > first ? static_cast<double>(last - first) / 1e9 : 0;
  std::printf("requests=%zu acknowledged=%d refused=%d unfinished=%d rps=%.1f median_ms=%.2f p99_ms=%.2f max_ms=%.1f",
              calls.size(), done, refused, unfinished, seconds > 0 ? (done + refused) / seconds : 0.0, at(0.5),
              at(0.99), latencies.empty() ? 0.0 : ms(latencies.back()));
  if (t0 > 0) {
    // The calls the fault met: begun before its end, not ended before its
    // start. The longest of them is the longest wait a request saw.
    int64_t longest = 0, outage_end = 0, recovered = 0;
    int met = 0, failed = 0, longest_op = 0;
    for (const Call& c : calls) {
      const int64_t end = c.ended != 0 ? c.ended : last;
      if (c.begun <= t1 && end >= t0) {
        ++met;
        failed += !c.done;
        if (end - c.begun > longest) longest = end - c.begun, longest_op = c.op;
      }
      // The first acknowledged change begun after the fault's start, and
      // the first begun after its end (a read answers 1 without the server
      // at times: changes only).
      const bool change = c.op == trimmed_op() || write_ops()[static_cast<std::size_t>(c.op)].check != nullptr;
      if (!change) continue;
      if (c.done && c.begun >= t0 && (outage_end == 0 || c.ended < outage_end)) outage_end = c.ended;
      if (c.done && c.begun >= t1 && (recovered == 0 || c.ended < recovered)) recovered = c.ended;
    }
    std::string name = longest_op == trimmed_op() ? "trimmed board post" : write_ops()[longest_op].name;
    std::replace(name.begin(), name.end(), ' ', '_');
    std::printf(" fault_ms=%.0f met=%d failed=%d longest_wait_ms=%.0f outage_ms=%.0f recover_ms=%.0f longest_op=%s",
                ms(t1 - t0), met, failed, ms(longest), outage_end != 0 ? ms(outage_end - t0) : -1.0,
                recovered != 0 ? ms(recovered - t1) : -1.0, name.c_str());
  }
  std::printf("\n");
  return 0;
}

// The checks of the table that read a whole listing for each change
// (every booking among all of the booker's schedules, every post among all
// of the board's), done with one reading of each listing: the same finding
// for each acknowledged change, in one pass instead of one per change.
std::vector<Finding> one_pass_checks(const Journal& journal, const std::vector<int>& ops, int& checked) {
  std::set<std::pair<std::string, std::string>> reserved, posted;  // (subject, room), (title, message)
  dbOpen("checker", "check");
  static DB_SCHEDULE s;
  if (dbSchaduleOpen("予約係", nullptr) == 1)
    while (dbSchaduleGet(&s, 1) == 1)
      if (s.reservationId > 0) reserved.emplace(s.subject, s.facility);
  dbSchaduleClose();
  static DB_BOARD b;
  if (dbBoardOpen("お知らせ", 0) == 1)
    while (dbBoardGet(&b, 1) == 1) posted.emplace(b.title, b.message);
  dbBoardClose();
  // Whereabouts: each run's writer w is the only one setting those of user
  // memo_owner(w) (w modulo 16); a later run's writers of the same user have
  // higher numbers. The stored call is the acknowledged one or a later one
  // of its user's writers, and some writer began it.
  std::map<int, std::pair<int, int>> whereabouts;  // user -> (writer, seq) of the stored call
  for (int user = 0; user < 16; ++user) {
    static DB_STATUSINFO info;
    int w = -1, i = -1;
    const std::string name = "書記" + std::to_string(user), prefix = "客先";
    if (dbStatusInfoGet(name.c_str(), &info) == 1 && std::strncmp(info.destination, prefix.c_str(), prefix.size()) == 0 &&
        std::sscanf(info.destination + prefix.size(), "%d-%d", &w, &i) == 2 && info.returnTime == i &&
        info.outMemo == "戻り " + std::to_string(i) && journal.find(Ack::kBegun, ops[3], w, i) != nullptr)
      whereabouts[user] = {w, i};
  }
  dbClose();
  std::vector<Finding> findings;
  checked = 0;
  for (const Ack& a : journal.records()) {
    if (a.kind != Ack::kDone || std::count(ops.begin(), ops.end(), a.op) == 0) continue;
    ++checked;
    const std::string n = std::to_string(a.writer) + "-" + std::to_string(a.seq);
    bool there = false;
    if (a.op == ops[0]) there = reserved.count({"打合せ" + n, "会議室A"}) != 0;
    if (a.op == ops[1]) there = reserved.count({"会議" + n, "会議室B"}) != 0;
    if (a.op == ops[2]) there = posted.count({"告知" + n, "本文 " + std::to_string(a.seq)}) != 0;
    if (a.op == ops[3]) {
      const auto it = whereabouts.find(a.writer % 16);
      there = it != whereabouts.end() && it->second.first % 16 == a.writer % 16 &&
              (it->second.first > a.writer || (it->second.first == a.writer && it->second.second >= a.seq));
    }
    if (!there) findings.push_back({std::string(write_ops()[a.op].name) + " " + n + " acknowledged, not there", nullptr});
  }
  return findings;
}

int check_journals(const std::vector<std::string>& files) {
  // The table's checks see the table's ops, but for those checked here in
  // one pass; the trimmed board's rule sees all.
  const std::vector<int> one_pass = {op_index("schedule with its own room"), op_index("schedule with a contended room"),
                                     op_index("board post"), op_index("whereabouts set")};
  Journal journal, table;
  for (const std::string& file : files)
    for (const Ack& a : read_journal(file)) {
      journal.add(a);
      const bool here = a.kind == Ack::kDone && std::count(one_pass.begin(), one_pass.end(), a.op) != 0;
      if ((a.op != trimmed_op() || a.kind == Ack::kStats) && !here) table.add(a);
    }
  int checked = 0;
  std::vector<Finding> findings = one_pass_checks(journal, one_pass, checked);
  int table_checked = 0;
  for (Finding& f : check_site(table, table_checked)) findings.push_back(std::move(f));
  checked += table_checked;
  int posts = 0;
  for (const Ack& a : journal.records()) posts += a.kind == Ack::kDone && a.op == trimmed_op();
  if (std::string v = trimmed_board_violation(journal); !v.empty())
    findings.push_back({"trimmed board: " + v, nullptr});
  // A user delete counts itself after its commit, in a transaction of its
  // own: a server lost in between (killed, failed over) keeps the delete,
  // answers 1 and loses the count, with an ErrorLog line.
  for (Finding& f : findings)
    if (f.awaiting == nullptr && f.what.rfind("deletions counted:", 0) == 0)
      f.awaiting = "the deletion count in the delete's own transaction";
  int lost = 0, broken = 0, known = 0;
  for (const Finding& f : findings) {
    if (f.awaiting != nullptr) {
      ++known;
      std::printf("known: %s (awaits %s)\n", f.what.c_str(), f.awaiting);
      continue;
    }
    std::printf("FAILED: %s\n", f.what.c_str());
    f.what.find("acknowledged, not there") != std::string::npos ? ++lost : ++broken;
  }
  int requests = 0;
  for (const Ack& a : journal.records()) requests += a.kind == Ack::kBegun;
  std::printf("requests=%d checked=%d trimmed_posts=%d lost=%d rules_broken=%d known=%d\n", requests, checked + posts,
              posts, lost, broken, known);
  return lost + broken == 0 ? 0 : 1;
}

// The checks read the office through the test fixture's store view too,
// which throws when the server cannot be read: a failed check then.
int check(const std::vector<std::string>& files) {
  try {
    return check_journals(files);
  } catch (const std::exception& e) {
    std::printf("FAILED: the office cannot be read: %s\n", e.what());
    return 1;
  }
}

// ---- A request process stopped inside a unit ------------------------------------

// The rows of a query in text format (empty when it fails).
std::vector<std::vector<std::string>> rows_of(PGconn* conn, const std::string& sql,
                                              std::vector<std::string>* names = nullptr) {
  std::vector<std::vector<std::string>> rows;
  PGresult* r = PQexec(conn, sql.c_str());
  if (PQresultStatus(r) == PGRES_TUPLES_OK) {
    for (int c = 0; names != nullptr && c < PQnfields(r); ++c) names->push_back(PQfname(r, c));
    for (int i = 0; i < PQntuples(r); ++i) {
      rows.emplace_back();
      for (int c = 0; c < PQnfields(r); ++c) rows.back().push_back(PQgetvalue(r, i, c));
    }
  }
  PQclear(r);
  return rows;
}

// In a SHOW list of the pooler's console, `wanted` of the row whose `key` is `value`.
std::string pooler_lookup(PGconn* pooler, const char* list, const char* key, const std::string& value,
                          const char* wanted) {
  std::vector<std::string> names;
  auto rows = rows_of(pooler, std::string("SHOW ") + list, &names);
  auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const std::size_t k = column(key), w = column(wanted);
  for (const auto& row : rows)
    if (k < row.size() && w < row.size() && row[k] == value) return row[w];
  return {};
}

bool holds_unit_lock(PGconn* server, const std::string& backend) {
  return !rows_of(server, "SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND mode = 'ExclusiveLock' AND granted "
                          "AND pid = " + backend)
              .empty();
}

int unit_fault(bool kill_it, long seconds, const std::string& server_info, const std::string& pooler_info,
               const std::string& address) {
  PGconn* server = PQconnectdb(server_info.c_str());
  PGconn* pooler = PQconnectdb(pooler_info.c_str());
  if (PQstatus(server) != CONNECTION_OK || PQstatus(pooler) != CONNECTION_OK) {
    std::fprintf(stderr, "host_load: %s%s", PQerrorMessage(server), PQerrorMessage(pooler));
    return 1;
  }
  const std::string holders =
      "SELECT l.pid FROM pg_locks l JOIN pg_stat_activity a USING (pid) WHERE l.locktype = 'advisory' AND "
      "l.mode = 'ExclusiveLock' AND l.granted AND a.client_addr = '" + address + "'";
  const int64_t give_up = now_ns() + 30 * int64_t{1000000000};
  while (now_ns() < give_up) {
    for (const auto& row : rows_of(server, holders)) {
      const std::string& backend = row[0];
      // The backend's server connection, linked to the client it serves;
      // the pooler knows a socket client's process id.
      const std::string link = pooler_lookup(pooler, "SERVERS", "remote_pid", backend, "link");
      if (link.empty()) continue;
      const pid_t pid = std::atoi(pooler_lookup(pooler, "CLIENTS", "ptr", link, "remote_pid").c_str());
      if (pid <= 1 || kill(pid, SIGSTOP) != 0) continue;
      // A statement it sent before it stopped (its commit) has run by now.
      usleep(50000);
      if (!holds_unit_lock(server, backend) || pooler_lookup(pooler, "SERVERS", "remote_pid", backend, "link") != link) {
        kill(pid, SIGCONT);
        continue;
      }
      const int64_t t0 = now_ns();
      if (kill_it) kill(pid, SIGKILL);
      const int64_t until = t0 + seconds * int64_t{1000000000};
      int64_t t1 = 0;
      while (now_ns() < until) {
        if (!holds_unit_lock(server, backend)) {
          t1 = now_ns();
          break;
        }
        usleep(1000);
      }
      if (!kill_it) {
        while (now_ns() < until) usleep(10000);
        kill(pid, SIGCONT);
      }
      std::printf("%d %lld %lld\n", pid, static_cast<long long>(t0), static_cast<long long>(t1 != 0 ? t1 : now_ns()));
      PQfinish(server);
      PQfinish(pooler);
      return t1 != 0 ? 0 : 1;
    }
  }
  std::fprintf(stderr, "host_load: no request process of %s was seen holding a unit lock\n", address.c_str());
  PQfinish(server);
  PQfinish(pooler);
  return 1;
}

}  // namespace
}  // namespace ziriz::load

int main(int argc, char** argv) {
  using namespace ziriz;
  using namespace ziriz::load;
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto usage = [] {
    std::fprintf(stderr, "usage: host_load now | seed SITE | run SITE FIRST WRITERS CALLS SECONDS MIX JOURNAL | "
                         "figures JOURNAL [T0 T1] | check SITE JOURNAL...\n");
    return 2;
  };
  if (args.empty()) return usage();
#ifdef ZIRIZ_POSTGRESQL_MODULE
  store::set_postgresql_module_for_testing(ZIRIZ_POSTGRESQL_MODULE);
#endif
  auto site_of = [](std::string site) {
    if (site.back() != '/') site += '/';
    platform::set_library_folder(site);
    forget_password_key();
    return site;
  };
  const std::string& mode = args[0];
  if (mode == "now" && args.size() == 1) {
    std::printf("%lld\n", static_cast<long long>(now_ns()));
    return 0;
  }
  if (mode == "seed" && args.size() == 2) {
    const std::string site = site_of(args[1]);
    if (!make_site(site)) {
      std::fprintf(stderr, "host_load: the office cannot be made in %s\n", site.c_str());
      return 1;
    }
    // The trimmed board, at its least limit.
    site_of(site);
    dbOpen("seed", "seed");
    bool ok = dbBoardGroupOpen() == 1 && dbBoardGroupAppend(kTrimmedBoard, 1) == 1;
    dbBoardGroupClose();
    ok = ok && set_user_info((std::string("\\Board\\") + kTrimmedBoard).c_str(), "Board\\MaxCount",
                             std::to_string(kTrimLimit).c_str()) == 1;
    dbClose();
    if (!ok) std::fprintf(stderr, "host_load: the trimmed board cannot be made\n");
    return ok ? 0 : 1;
  }
  if (mode == "run" && args.size() == 8) {
    site_of(args[1]);
    return run(std::atoi(args[2].c_str()), std::atoi(args[3].c_str()), std::atol(args[4].c_str()),
               std::atol(args[5].c_str()), args[6], args[7]);
  }
  if (mode == "figures" && (args.size() == 2 || args.size() == 4)) {
    return figures(args[1], args.size() == 4 ? std::atoll(args[2].c_str()) : 0,
                   args.size() == 4 ? std::atoll(args[3].c_str()) : 0);
  }
  if (mode == "unit-fault" && args.size() == 6 && (args[1] == "kill" || args[1] == "freeze")) {
    return unit_fault(args[1] == "kill", std::atol(args[2].c_str()), args[3], args[4], args[5]);
  }
  if (mode == "check" && args.size() >= 3) {
    site_of(args[1]);
    return check(std::vector<std::string>(args.begin() + 2, args.end()));
  }
  return usage();
}
