// A store that another process keeps locked for writing longer than a
// request waits: the request gives up after the busy timeout, answers 0 and
// logs why; it never hangs and never reports success.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "site_fixture.h"
#include "frame/store_engine.h"
#include "store/engines.h"
#include "ziriz.h"

namespace ziriz {
namespace {

constexpr int kWaitMs = 200;  // the shortened busy timeout of this test

class LockedStoreTest : public testing::Site {
 protected:
  void SetUp() override {
    Site::SetUp();
    store::set_lock_wait_for_testing(kWaitMs);
    ASSERT_EQ(dbOpen("taro", "locked_store"), 1);
    ASSERT_EQ(dbUserOpen(nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(dbUserAppend("taro", "taro", nullptr, 0, 1), 1);
    dbUserClose();
    ASSERT_EQ(dbMemoOpen("taro", 0), 1);
    dbMemoClose();
    dbClose();
  }
  void TearDown() override {
    release();
    store::set_lock_wait_for_testing(0);
    Site::TearDown();
  }

  // A child holds the database for writing (a unit on a connection of its
  // own) until release(); returns once it is held.
  void hold_write_lock(const store::DatabaseName& name) {
    int ready[2], stop[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    holder_ = ::fork();
    if (holder_ == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      char ok = 0;
      std::unique_ptr<store::Connection> db;
      std::unique_ptr<store::Connection::Unit> unit;
      try {
        db = store_engine().connect_apart(name);
        unit = std::make_unique<store::Connection::Unit>(*db);
        ok = 1;
      } catch (const std::exception&) {
      }
      (void)!::write(ready[1], &ok, 1);
      char b;
      (void)!::read(stop[0], &b, 1);  // until the parent closes its end
      unit.reset();  // rolled back
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 1) << "the child could not hold " << name.owner;
  }
  // True while the child still holds its lock.
  bool holding() const {
    int status;
    return holder_ > 0 && ::waitpid(holder_, &status, WNOHANG) == 0;
  }
  void release() {
    if (holder_ <= 0) return;
    ::close(stop_);
    ::waitpid(holder_, nullptr, 0);
    holder_ = -1;
  }
  std::size_t log_size() const { return log_lines().size(); }

  pid_t holder_ = -1;
  int stop_ = -1;
};

struct Request {
  const char* name;
  store::DatabaseName database;
  std::function<void()> prepare;
  std::function<int()> call;
};

TEST_F(LockedStoreTest, ARequestGivesUpAfterTheBusyTimeoutAndSaysSo) {
  const std::vector<Request> requests = {
      {"dbGroupAppend", store::DatabaseName::shared(), [] { dbGroupOpen(); }, [] { return dbGroupAppend("locked", 1); }},
      {"dbUserAppend", store::DatabaseName::shared(), [] { dbUserOpen(nullptr, nullptr, nullptr); },
       [] { return dbUserAppend("jiro", "jiro", nullptr, 0, 1); }},
      {"dbStatusSet", store::DatabaseName::shared(), [] {}, [] { return dbStatusSet("taro", "out", "dest", "contact"); }},
      {"dbTaskAppend", store::DatabaseName::shared(), [] { dbTaskOpen("taro", nullptr, 0); },
       [] {
         auto rec = std::make_unique<DB_TASK>();
         std::strcpy(rec->title, "locked");
         std::strcpy(rec->owner, "taro");
         return dbTaskAppend(rec.get());
       }},
      {"dbSystemUpdate", store::DatabaseName::shared(), [] { dbSystemOpen(); },
       [] {
         DB_SYSTEM s{};
         std::strcpy(s.pop3Server, "pop.example.jp");
         return dbSystemUpdate(&s);
       }},
      {"dbMemoAppend", store::DatabaseName::personal("taro"), [] { dbMemoOpen("taro", 0); },
       [] {
         auto rec = std::make_unique<DB_MEMO>();
         std::strcpy(rec->title, "locked");
         return dbMemoAppend(rec.get());
       }},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.name);
    // The child is made while this process has no connection open.
    hold_write_lock(r.database);
    ASSERT_EQ(dbOpen("taro", "locked_store"), 1);
    r.prepare();  // reads go on beside the writer
    std::size_t lines = log_size();
    int64_t started = platform::monotonic_ms();
    EXPECT_EQ(r.call(), 0);
    int64_t waited = platform::monotonic_ms() - started;
    // It gave up while the lock was still held, and said why.
    EXPECT_TRUE(holding());
    std::vector<std::string> log = log_lines();
    ASSERT_GT(log.size(), lines);
    EXPECT_NE(log.back().find("3260"), std::string::npos) << log.back();
    std::printf("locked store: %-14s answered 0 after %lld ms (busy timeout %d ms): %s\n", r.name,
                static_cast<long long>(waited), kWaitMs, log.back().substr(log.back().find('\t') + 1).c_str());
    release();
    // Once the lock is gone the same request goes through.
    EXPECT_EQ(r.call(), 1);
    dbClose();
  }
}

// With the library's own wait: the request waits its busy timeout, not for
// the lock to go.
TEST_F(LockedStoreTest, TheDefaultWaitIsBounded) {
  store::set_lock_wait_for_testing(0);
  hold_write_lock(store::DatabaseName::shared());
  ASSERT_EQ(dbOpen("taro", "locked_store"), 1);
  ASSERT_EQ(dbGroupOpen(), 1);
  int64_t started = platform::monotonic_ms();
  EXPECT_EQ(dbGroupAppend("locked", 1), 0);
  int64_t waited = platform::monotonic_ms() - started;
  EXPECT_TRUE(holding());
  std::printf("locked store: dbGroupAppend answered 0 after %lld ms (the engine's own wait)\n",
              static_cast<long long>(waited));
  release();
  EXPECT_EQ(dbGroupAppend("locked", 1), 1);
}

}  // namespace
}  // namespace ziriz
