// The libpq session and the binary form of values.
#include "store/postgresql/session.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "store/date_time.h"
#include "store/store_error.h"

namespace ziriz::store::postgresql {
namespace {

void put_big_endian(std::string& out, uint64_t n, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

uint64_t get_big_endian(const char* p, int bytes) {
  uint64_t n = 0;
  for (int i = 0; i < bytes; ++i) n = (n << 8) | static_cast<unsigned char>(p[i]);
  return n;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// PostgreSQL's timestamps count microseconds from 2000-01-01 00:00:00.
constexpr int64_t kEpochDays2000 = 10957;
constexpr int64_t kMicrosPerSecond = 1000000;

std::optional<int64_t> timestamp_of(const std::string& text) {
  std::optional<DateTime> d = DateTime::from_text(text);
  if (!d) return std::nullopt;
  int64_t days = days_from_civil(d->year, static_cast<unsigned>(d->month), static_cast<unsigned>(d->day)) - kEpochDays2000;
  int64_t seconds = days * 86400 + d->hour * 3600 + d->minute * 60 + d->second;
  return seconds * kMicrosPerSecond;
}

std::string text_of_timestamp(int64_t micros) {
  int64_t seconds = micros / kMicrosPerSecond;
  if (micros % kMicrosPerSecond < 0) --seconds;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  DateTime d;
  civil_from_days(days + kEpochDays2000, d.year, d.month, d.day);
  d.hour = static_cast<int>(rest / 3600);
  d.minute = static_cast<int>(rest / 60 % 60);
  d.second = static_cast<int>(rest % 60);
  return d.to_text();
}

// The connection string's keywords and values (libpq's own reading), or
// nothing when libpq cannot read it.
std::optional<std::vector<std::pair<std::string, std::string>>> parsed(const std::string& connection) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
  // libpq's message may quote the string itself: it is never shown.
  if (error != nullptr) PQfreemem(error);
  if (options == nullptr) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> given;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
    if (o->val != nullptr) given.emplace_back(o->keyword, o->val);
  PQconninfoFree(options);
  return given;
}

std::string describe(const std::string& connection) {
  std::string host = "(default host)", port, dbname, user;
  if (auto given = parsed(connection)) {
    for (const auto& [key, value] : *given) {
      if (key == "host" || key == "hostaddr") host = value;
      if (key == "port") port = value;
      if (key == "dbname") dbname = value;
      if (key == "user") user = value;
    }
  }
  std::string where = "host=" + host;
  if (!port.empty()) where += " port=" + port;
  if (!dbname.empty()) where += " dbname=" + dbname;
  if (!user.empty()) where += " user=" + user;
  return where;
}

// libpq's message of the last failure, without its line end; bounded.
std::string message_of(PGconn* conn, const PGresult* result) {
  const char* text = result != nullptr ? PQresultErrorMessage(result) : nullptr;
  if ((text == nullptr || *text == '\0') && conn != nullptr) text = PQerrorMessage(conn);
  std::string message = text != nullptr ? text : "";
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  while (!message.empty() && message.back() == ' ') message.pop_back();
  if (message.size() > 400) message.resize(400);
  return message;
}

std::atomic<int> g_lock_timeout_ms{kLockTimeoutMs};

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  std::size_t from = 0;
  for (std::size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1)
    items.push_back(list.substr(from, comma - from));
  items.push_back(list.substr(from));
  return items;
}

// The servers of a string that names several (host=a,b port=p,q), as
// (host, port), and what it asks of the one it takes
// (target_session_attrs); no servers when it names one.
struct Servers {
  std::vector<std::pair<std::string, std::string>> list;
  std::string wanted;
};

Servers servers_of(const std::string& connection) {
  Servers servers;
  std::optional<std::vector<std::pair<std::string, std::string>>> given = parsed(connection);
  if (!given) return servers;
  std::string hosts, ports;
  for (const auto& [key, value] : *given) {
    if (key == "hostaddr") return servers;  // addresses beside names: left to libpq
    if (key == "host") hosts = value;
    if (key == "port") ports = value;
    if (key == "target_session_attrs") servers.wanted = value;
  }
  std::vector<std::string> host_list = split_list(hosts), port_list = split_list(ports);
  if (host_list.size() < 2) return servers;
  if (port_list.size() != host_list.size()) port_list.assign(host_list.size(), port_list.size() == 1 ? ports : "");
  for (std::size_t i = 0; i < host_list.size(); ++i) servers.list.emplace_back(host_list[i], port_list[i]);
  return servers;
}

// A session of a string that names several servers is proven by one round
// trip before it is used: a pooler replays the settings its server sent
// when the pooler first connected, so libpq would judge a server by what
// it was then (a standby since promoted stays read-only to it, a primary
// that is down writable, failing the first statement). The engine asks the
// server itself, in place of libpq's target_session_attrs. Empty when the
// session is usable, else why not.
std::string unproven(PGconn* conn, const Servers& servers) {
  if (servers.list.empty()) return {};
  PGresult* r = PQexec(conn, "SELECT pg_is_in_recovery(), current_setting('transaction_read_only')");
  std::string why;
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
    why = message_of(conn, r);
    if (why.empty()) why = "the server did not answer";
  } else if ((servers.wanted == "read-write" && std::strcmp(PQgetvalue(r, 0, 1), "on") == 0) ||
             (servers.wanted == "primary" && std::strcmp(PQgetvalue(r, 0, 0), "t") == 0)) {
    why = "the server does not take writes";
  }
  PQclear(r);
  return why;
}

// The holds of the maintenance lock in process g_maintenance_pid (a child
// holds none of its parent's).
std::atomic<int> g_maintenance_pid{0};
std::atomic<int> g_maintenance_holds{0};

}  // namespace

bool maintenance_held_here() { return g_maintenance_pid.load() == getpid() && g_maintenance_holds.load() > 0; }
void set_maintenance_held_here(bool held) {
  if (g_maintenance_pid.load() != getpid()) {
    g_maintenance_pid.store(getpid());
    g_maintenance_holds.store(0);
  }
  if (held)
    ++g_maintenance_holds;
  else if (g_maintenance_holds.load() > 0)
    --g_maintenance_holds;
}

int lock_timeout_ms() { return g_lock_timeout_ms.load(); }
void set_lock_timeout_ms(int ms) { g_lock_timeout_ms.store(ms); }

std::string Params::push(Oid type, std::string bytes, bool null) {
  types_.push_back(type);
  buffers_.push_back(std::move(bytes));
  nulls_.push_back(null);
  return "$" + std::to_string(types_.size());
}

std::string Params::add(const Value& v, ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kText:
    case ColumnKind::kLongText:
      if (const auto* s = std::get_if<std::string>(&v)) return add_bytes(*s);
      if (const auto* n = std::get_if<int64_t>(&v)) return add_bytes(std::to_string(*n));
      return push(kByteaOid, {}, true);
    case ColumnKind::kDateTime: {
      if (const auto* s = std::get_if<std::string>(&v)) {
        std::optional<int64_t> micros = timestamp_of(*s);
        if (!micros) fail(kTypeMismatch);
        std::string bytes;
        put_big_endian(bytes, static_cast<uint64_t>(*micros), 8);
        return push(kTimestampOid, std::move(bytes), false);
      }
      if (!is_null(v)) fail(kTypeMismatch);
      return push(kTimestampOid, {}, true);
    }
    case ColumnKind::kYesNo:
    case ColumnKind::kLong:
    case ColumnKind::kAutoId: {
      int64_t n = 0;
      if (const auto* i = std::get_if<int64_t>(&v)) {
        n = *i;
      } else if (is_null(v)) {
        return push(kind == ColumnKind::kYesNo ? kInt2Oid : kind == ColumnKind::kLong ? kInt4Oid : kInt8Oid, {}, true);
      } else {
        fail(kTypeMismatch);
      }
      std::string bytes;
      if (kind == ColumnKind::kYesNo) {
        put_big_endian(bytes, static_cast<uint64_t>(static_cast<int16_t>(n != 0 ? 1 : 0)), 2);
        return push(kInt2Oid, std::move(bytes), false);
      }
      if (kind == ColumnKind::kLong) {
        if (n < INT32_MIN || n > INT32_MAX) fail(kTypeMismatch);
        put_big_endian(bytes, static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(n))), 4);
        return push(kInt4Oid, std::move(bytes), false);
      }
      put_big_endian(bytes, static_cast<uint64_t>(n), 8);
      return push(kInt8Oid, std::move(bytes), false);
    }
  }
  fail(kTypeMismatch);
}

std::string Params::add_bytes(const std::string& bytes) { return push(kByteaOid, bytes, false); }

std::string Params::add_int8(int64_t n) {
  std::string bytes;
  put_big_endian(bytes, static_cast<uint64_t>(n), 8);
  return push(kInt8Oid, std::move(bytes), false);
}

std::string Params::add_int4(int32_t n) {
  std::string bytes;
  put_big_endian(bytes, static_cast<uint64_t>(static_cast<uint32_t>(n)), 4);
  return push(kInt4Oid, std::move(bytes), false);
}

void Params::settle() {
  pointers_.resize(buffers_.size());
  lengths_.resize(buffers_.size());
  formats_.assign(buffers_.size(), 1);
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    pointers_[i] = nulls_[i] ? nullptr : buffers_[i].data();
    lengths_[i] = static_cast<int>(buffers_[i].size());
  }
}

Value read_value(const PGresult* result, int row, int column) {
  if (PQgetisnull(result, row, column)) return Value{};
  const char* p = PQgetvalue(result, row, column);
  int length = PQgetlength(result, row, column);
  switch (PQftype(result, column)) {
    case kInt2Oid: return Value{int64_t{static_cast<int16_t>(get_big_endian(p, 2))}};
    case kInt4Oid: return Value{int64_t{static_cast<int32_t>(get_big_endian(p, 4))}};
    case kInt8Oid: return Value{static_cast<int64_t>(get_big_endian(p, 8))};
    case kBoolOid: return Value{int64_t{p[0] != 0 ? 1 : 0}};
    case kTimestampOid: return Value{text_of_timestamp(static_cast<int64_t>(get_big_endian(p, 8)))};
    default: return Value{std::string(p, static_cast<std::size_t>(length))};
  }
}

int64_t read_integer(const PGresult* result, int row, int column) {
  Value v = read_value(result, row, column);
  const auto* n = std::get_if<int64_t>(&v);
  return n != nullptr ? *n : 0;
}

Session::Session(std::string connection) : connection_(std::move(connection)), where_(describe(connection_)) {}

Session::~Session() {
  if (conn_ != nullptr && pid_ == getpid()) PQfinish(conn_);
}

std::string Session::refusal(const std::string& connection) {
  std::optional<std::vector<std::pair<std::string, std::string>>> given = parsed(connection);
  if (!given) return "the record store connection string cannot be read";
  for (const auto& entry : *given)
    if (entry.first == "password")
      return "the record store connection string holds a password: keep it in a pgpass file";
  return {};
}

PGconn* Session::ensure() {
  if (conn_ != nullptr && pid_ != getpid()) {
    // A session inherited across fork is the parent's: its socket is closed
    // here without a word to the server, and this process opens its own.
    ::close(PQsocket(conn_));
    conn_ = nullptr;
    depth_ = 0;
    doomed_ = false;
    taken_.clear();
    level_starts_.clear();
    steps_.clear();
    pending_.clear();
  }
  if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return conn_;
  if (depth_ > 0) fail(kStoreFailure, "the connection to the database server (" + where_ + ") was lost in a transaction");
  if (conn_ != nullptr) {
    // A broken session is re-established once, as a new connection (which
    // tries every server of the string).
    PQfinish(conn_);
    conn_ = nullptr;
  }
  const Servers servers = servers_of(connection_);
  std::string why;
  // Bounded waits unless the site's string says otherwise (it comes last
  // and wins); `host` and `port`, when given, name one server of it.
  auto open = [&](const char* host, const char* port) {
    const bool judged_here = !servers.list.empty() && (servers.wanted == "read-write" || servers.wanted == "primary");
    const char* keywords[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "application_name", "dbname",
                              "target_session_attrs", "host", "port", nullptr};
    const char* values[] = {"10", "1", "10", "5", "3", "15000", "ziriz", connection_.c_str(),
                            judged_here ? "any" : nullptr, host, port, nullptr};
    // Unused keywords at the end are cut; one in the middle is skipped by
    // libpq (a null value).
    if (host == nullptr) keywords[9] = nullptr;
    else if (port == nullptr || *port == '\0') keywords[10] = nullptr;
    conn_ = PQconnectdbParams(keywords, values, 1);
    pid_ = getpid();
    // The server's notices are no caller's business (libpq would print them
    // on the request program's standard error).
    if (conn_ != nullptr) PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    if (conn_ == nullptr) why = "out of memory";
    else if (PQstatus(conn_) != CONNECTION_OK) why = message_of(conn_, nullptr);
    else why = unproven(conn_, servers);
    return why.empty();
  };
  if (open(nullptr, nullptr)) return conn_;
  // libpq moves on to the next server only when one cannot be reached; one
  // that answers the login with an error (a pooler whose server is down)
  // ends its attempt. The servers after the one it ended on, each alone.
  if (conn_ != nullptr && !servers.list.empty()) {
    const std::string failed_host = PQhost(conn_) != nullptr ? PQhost(conn_) : "";
    const std::string failed_port = PQport(conn_) != nullptr ? PQport(conn_) : "";
    std::size_t i = 0;
    while (i < servers.list.size() && !(servers.list[i].first == failed_host &&
                                        (servers.list[i].second.empty() || servers.list[i].second == failed_port)))
      ++i;
    for (++i; i < servers.list.size(); ++i) {
      PQfinish(conn_);
      if (open(servers.list[i].first.c_str(), servers.list[i].second.c_str())) return conn_;
    }
  }
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
  fail(kCannotOpen, "the database server (" + where_ + "): " + why);
}

void Session::raise(const PGresult* result) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string code = state != nullptr ? state : "";
  last_error_state_ = code;
  std::string message = message_of(conn_, result);
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.empty()) {
    if (depth_ > 0) doomed_ = true;
    fail(kStoreFailure, "the connection to the database server (" + where_ + ") was lost: " + message);
  }
  if (depth_ > 0) doomed_ = true;  // the server aborted the transaction
  if (code == "55P03" || code == "40P01" || code == "57014" || code == "40001") fail(kLocked);
  if (code == "22001") fail(kFieldTooSmall);
  if (code == "23505") fail(kDuplicateKey);
  if (code == "53100") fail(kDiskFull);
  fail(kStoreFailure, "the database server (" + where_ + "): " + message);
}

void Session::count_change(const std::string& sql) {
  // Every statement of the engine that reads begins with SELECT (locks
  // too); anything else may change rows.
  if (sql.compare(0, 7, "SELECT ") != 0) ++changes_;
}

Result Session::send_pipeline(const std::string* sql, Params* params, bool commit) {
  PGconn* conn = ensure();
  if (PQenterPipelineMode(conn) != 1) raise(nullptr);
  std::vector<std::string> steps;
  steps.swap(pending_);
  bool sent = true;
  for (const std::string& step : steps)
    sent = sent && PQsendQueryParams(conn, step.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) == 1;
  if (sql != nullptr) {
    params->settle();
    sent = sent && PQsendQueryParams(conn, sql->c_str(), params->count(), params->types(), params->values(),
                                     params->lengths(), params->formats(), 1) == 1;
  }
  if (commit) sent = sent && PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 1) == 1;
  sent = sent && PQpipelineSync(conn) == 1;
  // Every result up to the pipeline's end is read (a broken connection ends
  // them early); the first failure is the one reported.
  const std::size_t statements = steps.size() + (sql != nullptr ? 1 : 0) + (commit ? 1 : 0);
  Result failure(nullptr, PQclear), answer(nullptr, PQclear);
  bool failed = !sent, committed = !commit;
  std::size_t seen = 0;
  while (sent) {
    PGresult* r = PQgetResult(conn);
    if (r == nullptr) {
      if (PQstatus(conn) != CONNECTION_OK) break;
      continue;  // the end of one statement's results
    }
    Result result(r, PQclear);
    ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_PIPELINE_SYNC) break;
    ++seen;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
      if (commit && seen == statements) committed = std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
      if (sql != nullptr && seen == steps.size() + 1) answer = std::move(result);
      continue;
    }
    if (!failed && status != PGRES_PIPELINE_ABORTED) failure = std::move(result);
    failed = true;
  }
  if (PQstatus(conn) == CONNECTION_OK) PQexitPipelineMode(conn);
  if (!failed && !committed && seen == statements) {
    // COMMIT answered without committing (the server ended the transaction).
    fail(kStoreFailure, "the database server (" + where_ + ") rolled the transaction back");
  }
  if (failed || !committed || seen != statements) {
    if (commit) {
      // The statement's own transaction: ended here, whatever was done of it.
      if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) != PQTRANS_IDLE) {
        Result r(PQexec(conn, "ROLLBACK"), PQclear);
      }
    }
    raise(failure.get());
  }
  return answer;
}

Result Session::run_committed(const std::string& lock_statement, const std::string& sql, Params& params) {
  if (depth_ > 0) {
    lock(lock_statement);
    return run(sql, params);
  }
  ensure();
  doomed_ = false;
  taken_.clear();
  ++transactions_;
  pending_ = {"BEGIN ISOLATION LEVEL READ COMMITTED", "SET LOCAL lock_timeout = " + std::to_string(lock_timeout_ms()),
              "SET LOCAL statement_timeout = " + std::to_string(kStatementTimeoutMs)};
  // A transaction that writes waits for a maintenance of another process,
  // and keeps one from starting, until it ends.
  if (!maintenance_held_here())
    pending_.push_back("SELECT pg_advisory_xact_lock_shared(" + std::to_string(kMaintenanceLock) + ", 0)");
  pending_.push_back(lock_statement);
  count_change(sql);
  try {
    return send_pipeline(&sql, &params, true);
  } catch (...) {
    pending_.clear();
    throw;
  }
}

Result Session::run(const std::string& sql, Params& params) {
  PGconn* conn = ensure();
  if (doomed_) fail(kStoreFailure, "the transaction was rolled back after a failure");
  count_change(sql);
  ++statements_;
  if (!pending_.empty()) return send_pipeline(&sql, &params, false);
  params.settle();
  Result result(PQexecParams(conn, sql.c_str(), params.count(), params.types(), params.values(), params.lengths(),
                             params.formats(), 1),
                PQclear);
  ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) raise(result.get());
  return result;
}

Result Session::run(const std::string& sql) {
  Params none;
  return run(sql, none);
}

void Session::run_script(const std::string& sql) {
  PGconn* conn = ensure();
  if (doomed_) fail(kStoreFailure, "the transaction was rolled back after a failure");
  ++statements_;
  count_change(sql);
  if (!pending_.empty()) send_pipeline(nullptr, nullptr, false);
  Result result(PQexec(conn, sql.c_str()), PQclear);
  ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) raise(result.get());
}

void Session::begin(const std::string& lock_statement, bool deferred) {
  if (depth_ > 0) {
    if (!lock_statement.empty()) lock(lock_statement);
    ++depth_;
    level_starts_.push_back(statements_);
    return;
  }
  // One round trip: the transaction, its bounded waits and its lock; when
  // deferred, they go to the server with its first statement instead (a
  // failure of any of them is that statement's failure).
  ensure();
  doomed_ = false;
  taken_.clear();
  level_starts_.clear();
  steps_.clear();
  ++transactions_;
  pending_ = {"BEGIN ISOLATION LEVEL READ COMMITTED", "SET LOCAL lock_timeout = " + std::to_string(lock_timeout_ms()),
              "SET LOCAL statement_timeout = " + std::to_string(kStatementTimeoutMs)};
  if (!lock_statement.empty()) {
    // A transaction that locks a database writes: it waits for a
    // maintenance of another process, and keeps one from starting, until it
    // ends.
    if (!maintenance_held_here())
      pending_.push_back("SELECT pg_advisory_xact_lock_shared(" + std::to_string(kMaintenanceLock) + ", 0)");
    pending_.push_back(lock_statement);
    taken_.insert(lock_statement);
  }
  ++depth_;
  if (deferred) return;
  try {
    send_pipeline(nullptr, nullptr, false);
  } catch (...) {
    depth_ = 0;
    doomed_ = false;
    pending_.clear();
    taken_.clear();
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
      Result r(PQexec(conn_, "ROLLBACK"), PQclear);
    }
    throw;
  }
}

void Session::lock(const std::string& lock_statement) {
  // A lock held already (or held exclusively, for a shared one) is not asked again.
  if (taken_.count(lock_statement) != 0) return;
  const std::string shared = "_shared";
  if (std::size_t at = lock_statement.find(shared); at != std::string::npos) {
    std::string exclusive = lock_statement;
    exclusive.erase(at, shared.size());
    if (taken_.count(exclusive) != 0) return;
  }
  if (!pending_.empty())
    pending_.push_back(lock_statement);
  else
    run_script(lock_statement);
  taken_.insert(lock_statement);
}

void Session::commit() {
  if (depth_ == 0) return;
  if (--depth_ > 0) {
    if (!level_starts_.empty()) level_starts_.pop_back();
    return;
  }
  if (doomed_) {
    rollback();
    fail(kStoreFailure, "the transaction was rolled back after a failure");
  }
  if (!pending_.empty()) {
    // Nothing of the transaction reached the server: nothing to commit.
    pending_.clear();
    return;
  }
  if (conn_ == nullptr) {
    ++depth_;
    raise(nullptr);
  }
  Result result(PQexec(conn_, "COMMIT"), PQclear);
  if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    ++depth_;
    doomed_ = true;
    raise(result.get());
  }
}

void Session::rollback() noexcept {
  if (depth_ > 1) {
    --depth_;
    // A nested level that sent nothing leaves nothing to undo (a value
    // refused before its statement); else the whole transaction goes.
    const bool sent = level_starts_.empty() || level_starts_.back() != statements_;
    if (!level_starts_.empty()) level_starts_.pop_back();
    if (sent) doomed_ = true;
    return;
  }
  depth_ = 0;
  doomed_ = false;
  pending_.clear();
  if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
    PGresult* r = PQexec(conn_, "ROLLBACK");
    if (r != nullptr) PQclear(r);
  }
}

int Session::begin_step() {
  if (depth_ == 0 || doomed_ || conn_ == nullptr) return 0;
  const int mark = ++last_mark_;
  // A transaction none of whose statements was sent yet takes the savepoint
  // with its first one.
  const std::string savepoint = "SAVEPOINT ziriz_step_" + std::to_string(mark);
  if (!pending_.empty()) {
    pending_.push_back(savepoint);
    ++changes_;
  } else {
    run_script(savepoint);
  }
  steps_.push_back(Step{mark, depth_, taken_});
  return mark;
}

void Session::end_step(int mark, bool kept) noexcept {
  if (mark == 0 || steps_.empty() || steps_.back().mark != mark) return;
  Step step = std::move(steps_.back());
  steps_.pop_back();
  // Nothing failed on the server: what the step did stays, as on SQLite.
  if (kept || !doomed_) return;
  if (depth_ != step.depth || conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK ||
      PQtransactionStatus(conn_) != PQTRANS_INERROR)
    return;
  PGresult* r = PQexec(conn_, ("ROLLBACK TO SAVEPOINT ziriz_step_" + std::to_string(mark)).c_str());
  const bool undone = r != nullptr && PQresultStatus(r) == PGRES_COMMAND_OK;
  if (r != nullptr) PQclear(r);
  if (!undone) return;
  doomed_ = false;
  // Rows the step changed are back as they were: what was read before is
  // no longer known to hold.
  ++changes_;
  // Locks taken since the savepoint went with it.
  taken_ = std::move(step.taken);
}

}  // namespace ziriz::store::postgresql
