// The shared debug area: pending texts, the ring, the caller's buffer, the
// area's life across attach and detach, several processes at once, and the
// ziriz-admin viewer. Every test runs on an area of its own name, never on the
// deployment's.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "debug/debug_area.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "site_fixture.h"
#include "ziriz.h"

namespace ziriz {
namespace {

using debug_area::kAreaSize;
using debug_area::Layout;

std::string unique_area_name() {
  static int counter = 0;
  return "/ziriz-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Every unread line, collected as a reader would.
std::vector<std::string> drain() {
  std::vector<std::string> lines;
  char buf[debug_area::kSlotSize];
  while (dbGetDebugLog(buf, sizeof buf) == 1) lines.emplace_back(buf);
  return lines;
}

// Where glibc keeps shm objects; some tests look at the objects as files.
std::string shm_file(const std::string& name) { return "/dev/shm" + name; }

// Waits for a child process; its exit status, or -1 when it did not exit.
int wait_for(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets a fresh area name; the area and its lock object are removed
// afterwards.
class DebugAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = unique_area_name();
    set_shared_area_name_for_testing(name_);
  }
  void TearDown() override {
    detach_shared_area();
    remove_shared_area();
  }

  // The area as this process maps it (attaching when needed).
  Layout& area() {
    Layout* view = attach_shared_area();
    if (view == nullptr) throw std::runtime_error("area unavailable");
    return *view;
  }

  std::string name_;
};

// ---------------------------------------------------------------------------
// Pending text and line breaks

struct PendingCase {
  const char* what;
  std::vector<std::pair<std::string, int>> calls;  // text and expected result
  std::vector<std::string> stored;                 // lines in the ring afterwards
};

TEST_F(DebugAreaTest, PendingTextBecomesLinesAtBreaksOrPast1000Bytes) {
  const std::string a1000(1000, 'a');
  const std::string a255(255, 'a');
  std::string numbered;  // 1,200 bytes whose cut shows exactly where it fell
  for (int i = 0; numbered.size() < 1200; ++i) numbered += std::to_string(i % 10);
  const PendingCase cases[] = {
      {"text without a break stays pending", {{"abc", 0}, {"def\r\n", 1}}, {"abcdef"}},
      {"only the first line is stored", {{"one\r\ntwo\r\n", 1}}, {"one"}},
      {"text after the break is discarded", {{"one\ntwo", 1}, {"three\n", 1}}, {"one", "three"}},
      {"a lone CR ends a line", {{"a\rb\n", 1}}, {"a"}},
      {"an empty text changes nothing", {{"", 0}, {"x\n", 1}}, {"x"}},
      {"a bare break stores an empty line", {{"\r\n", 1}}, {""}},
      {"1,200 bytes are stored at once, cut", {{numbered, 1}}, {numbered.substr(0, 255)}},
      {"exactly 1,000 bytes stay pending", {{a1000, 0}, {"b", 1}}, {a255}},
      {"a long line ended by a break is cut", {{a1000, 0}, {"\n", 1}}, {a255}},
      {"255 bytes are kept whole", {{a255 + "\n", 1}}, {a255}},
      {"Shift-JIS text is stored as its bytes", {{"日本語の行\r\n", 1}}, {"日本語の行"}},
  };
  for (const PendingCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [text, expected] : c.calls) EXPECT_EQ(dbDebugString(text.c_str()), expected);
    EXPECT_EQ(drain(), c.stored);
  }
}

TEST_F(DebugAreaTest, NullTextLeavesThePendingTextAlone) {
  EXPECT_EQ(dbDebugString("ab"), 0);
  EXPECT_EQ(dbDebugString(nullptr), 0);
  EXPECT_EQ(dbDebugString("c\n"), 1);
  EXPECT_EQ(drain(), std::vector<std::string>{"abc"});
}

TEST_F(DebugAreaTest, MegabyteTextIsOneCutLine) {
  std::string huge(1 << 20, 'x');
  huge[300] = '\n';
  EXPECT_EQ(dbDebugString(huge.c_str()), 1);
  EXPECT_EQ(drain(), std::vector<std::string>{std::string(255, 'x')});
  EXPECT_EQ(dbDebugString("next\n"), 1);
  EXPECT_EQ(drain(), std::vector<std::string>{"next"});
}

// ---------------------------------------------------------------------------
// The ring

struct RingCase {
  int first;  // lines written before reading
  int read;   // lines read then (all of them exist)
  int more;   // lines written after
};

// The ring keeps the newest 998 lines and a reader never sees a line twice:
// what is left to read is every line from max(read, total - 998) on.
TEST_F(DebugAreaTest, RingKeepsTheNewest998UnreadLines) {
  const RingCase cases[] = {
      {999, 0, 0},  // no reader: the first line is lost, 998 remain
      {998, 0, 0},  {10, 3, 990}, {10, 3, 992}, {998, 998, 998}, {500, 500, 3000}, {5, 5, 0}, {0, 0, 1},
  };
  int round = 0;
  for (const RingCase& c : cases) {
    SCOPED_TRACE("first " + std::to_string(c.first) + ", read " + std::to_string(c.read) +
                 ", more " + std::to_string(c.more));
    set_shared_area_name_for_testing(name_ + "-" + std::to_string(++round));
    auto line = [](int i) { return "line " + std::to_string(i); };
    for (int i = 0; i < c.first; ++i) ASSERT_EQ(dbDebugString((line(i) + "\r\n").c_str()), 1);
    char buf[debug_area::kSlotSize];
    for (int i = 0; i < c.read; ++i) {
      ASSERT_EQ(dbGetDebugLog(buf, sizeof buf), 1);
      EXPECT_EQ(buf, line(i));
    }
    const int total = c.first + c.more;
    for (int i = c.first; i < total; ++i) ASSERT_EQ(dbDebugString((line(i) + "\n").c_str()), 1);

    std::vector<std::string> expected;
    for (int i = std::max(c.read, total - 998); i < total; ++i) expected.push_back(line(i));
    EXPECT_EQ(drain(), expected);
    EXPECT_EQ(dbGetDebugLog(buf, sizeof buf), 0);
    remove_shared_area();
  }
}

TEST_F(DebugAreaTest, IndicesAfter999LinesWithoutReader) {
  for (int i = 0; i < 999; ++i) ASSERT_EQ(dbDebugString("x\n"), 1);
  // The 999th line went into slot 998; W wrapped to 0 and pushed O and R on.
  EXPECT_EQ(area().write_index, 0);
  EXPECT_EQ(area().oldest_index, 1);
  EXPECT_EQ(area().read_index, 1);
  EXPECT_EQ(drain().size(), 998u);
  EXPECT_EQ(area().read_index, 0);
  EXPECT_EQ(area().slots[999][0], '\0') << "slot 999 is never used";
}

TEST_F(DebugAreaTest, FreshAreaHasNothingToRead) {
  char buf[16] = "untouched";
  EXPECT_EQ(dbGetDebugLog(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "untouched");
}

TEST_F(DebugAreaTest, StrayIndicesInTheAreaAreTakenAsZero) {
  // Any process can scribble on the area; that must never make this one write
  // or read outside its view.
  area().write_index = 5000;
  area().oldest_index = -7;
  area().read_index = 1 << 30;
  EXPECT_EQ(dbDebugString("safe\n"), 1);
  EXPECT_EQ(area().write_index, 1);
  EXPECT_EQ(drain(), std::vector<std::string>{"safe"});
}

// ---------------------------------------------------------------------------
// The caller's buffer

struct BufferCase {
  const char* what;
  bool null_buffer;
  int32_t size;
  int expected;
  const char* copied;  // nullptr: the buffer is not touched
  bool consumed;       // the line is gone afterwards
};

TEST_F(DebugAreaTest, CallerBufferSizes) {
  const BufferCase cases[] = {
      {"size 1 gives an empty text and consumes the line", false, 1, 1, "", true},
      {"a short buffer cuts the line", false, 4, 1, "abc", true},
      {"a buffer of the line's size minus one cuts its last byte", false, 6, 1, "abcde", true},
      {"a buffer just large enough", false, 7, 1, "abcdef", true},
      {"size 0 copies nothing", false, 0, 0, nullptr, false},
      {"a negative size copies nothing", false, -5, 0, nullptr, false},
      {"a NULL buffer", true, 100, 0, nullptr, false},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(dbDebugString("abcdef\n"), 1);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(dbGetDebugLog(c.null_buffer ? nullptr : buf, c.size), c.expected);
    if (c.copied != nullptr)
      EXPECT_STREQ(buf, c.copied);
    else
      EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(drain(), c.consumed ? std::vector<std::string>{} : std::vector<std::string>{"abcdef"});
  }
}

// ---------------------------------------------------------------------------
// The area's header, attach and detach

TEST_F(DebugAreaTest, NewAreaHasTheLayoutsHeader) {
  ASSERT_EQ(dbSetDialupWnd(0x12345678), 1);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&area());
  const unsigned char header[] = {'z', 'i', 'r', 'i', 'z', 0, 0, 0,   // signature
                                  0x1C, 0xE8, 0x03, 0x00,             // 256028
                                  0x78, 0x56, 0x34, 0x12,             // dial-up window
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // R, W, O
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof header),
            std::vector<unsigned char>(header, header + sizeof header));
  if (auto object = platform::read_file(shm_file(name_))) {
    EXPECT_EQ(object->size(), static_cast<size_t>(kAreaSize));
  }
}

struct HeaderCase {
  const char* what;
  bool signed_area;    // the signature is present before the attach
  int32_t size_field;  // before the attach
  int32_t size_after;
  bool low_slot_kept;   // slot 2, inside 1028 bytes
  bool high_slot_kept;  // slot 10, beyond 1028 bytes
};

// An area found by attach: without the signature nobody finished initialising
// it; with a smaller size field it has an older layout whose tail is cleared.
TEST_F(DebugAreaTest, AttachPreparesAnAreaItFinds) {
  const HeaderCase cases[] = {
      {"no signature: initialised from scratch", false, 1028, kAreaSize, false, false},
      {"older layout: cleared beyond its size", true, 1028, 1028, true, false},
      {"size field below the header: only slots cleared", true, 3, 3, false, false},
      {"current layout: kept", true, kAreaSize, kAreaSize, true, true},
  };
  int round = 0;
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = name_ + "-" + std::to_string(++round);
    set_shared_area_name_for_testing(name);
    platform::SharedMemory other;  // another program's view of the same object
    ASSERT_TRUE(other.open(name));
    auto* before = static_cast<Layout*>(other.map(kAreaSize));
    ASSERT_NE(before, nullptr);
    if (c.signed_area) std::memcpy(before->signature, "ziriz\0\0", 8);
    before->size = c.size_field;
    before->dialup_window = 77;
    std::strcpy(before->slots[2], "low");
    std::strcpy(before->slots[10], "high");

    Layout& after = area();
    EXPECT_EQ(std::memcmp(after.signature, "ziriz\0\0", 8), 0);
    EXPECT_EQ(after.size, c.size_after);
    EXPECT_EQ(after.dialup_window, c.signed_area ? 77 : 0);
    EXPECT_STREQ(after.slots[2], c.low_slot_kept ? "low" : "");
    EXPECT_STREQ(after.slots[10], c.high_slot_kept ? "high" : "");
    detach_shared_area();
    remove_shared_area();
  }
}

TEST_F(DebugAreaTest, DetachReportsAClosedHandleAndKeepsTheArea) {
  EXPECT_EQ(dbClose(), 0) << "never attached";
  ASSERT_EQ(dbDebugString("kept\n"), 1);
  EXPECT_EQ(dbClose(), 1);
  EXPECT_EQ(dbClose(), 0) << "already detached";
  // The area outlives every attachment: the line is still there.
  EXPECT_EQ(drain(), std::vector<std::string>{"kept"});
  EXPECT_EQ(dbClose(), 1);
}

TEST_F(DebugAreaTest, UnavailableAreaAnswersZeroAndKeepsNoText) {
  // A folder in the area's place makes the system refuse the object.
  const std::string place = shm_file(name_);
  if (!platform::is_folder("/dev/shm")) GTEST_SKIP() << "shm objects are not files here";
  ASSERT_TRUE(platform::make_folder(place));
  char buf[16] = "untouched";
  EXPECT_EQ(dbDebugString("abc"), 0);
  EXPECT_EQ(dbDebugString("def\n"), 0);
  EXPECT_EQ(dbGetDebugLog(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(dbSetDialupWnd(5), 0);
  EXPECT_EQ(attach_shared_area(), nullptr);
  EXPECT_EQ(dbClose(), 0) << "no handle was open";

  ASSERT_TRUE(platform::remove_folder(place));
  EXPECT_EQ(dbDebugString("ghi\n"), 1);
  EXPECT_EQ(drain(), std::vector<std::string>{"ghi"}) << "nothing of the refused calls was kept";
}

// ---------------------------------------------------------------------------
// Several processes

// A process that dies holding the lock must not wedge the others.
TEST_F(DebugAreaTest, LockHeldByADeadProcessIsRecovered) {
  ASSERT_EQ(dbDebugString("before\n"), 1);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::SharedMutex lock;
    bool held = lock.open(shared_area_lock_name()) && lock.lock(1000);
    ::_exit(held ? 0 : 1);  // dies holding it
  }
  ASSERT_EQ(wait_for(child), 0);
  EXPECT_EQ(dbDebugString("after\n"), 1);
  EXPECT_EQ(drain(), (std::vector<std::string>{"before", "after"}));
}

// Processes attaching to a new area at the same moment: exactly one
// initialises it, so no line written meanwhile is wiped by a late initialiser.
TEST_F(DebugAreaTest, ConcurrentFirstAttachesInitialiseOnce) {
  constexpr int kRounds = 20;
  constexpr int kProcesses = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = name_ + "-" + std::to_string(round);
    set_shared_area_name_for_testing(name);  // not attached: each child attaches itself
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int k = 0; k < kProcesses; ++k) {
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        (void)!::read(gate[0], &c, 1);  // returns when the parent closes the gate
        std::string line = "child " + std::to_string(k) + "\n";
        ::_exit(dbDebugString(line.c_str()) == 1 ? 0 : 1);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // all children start at once
    for (pid_t pid : children) EXPECT_EQ(wait_for(pid), 0);

    std::vector<std::string> lines = drain();
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected;
    for (int k = 0; k < kProcesses; ++k) expected.push_back("child " + std::to_string(k));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    detach_shared_area();
    remove_shared_area();
  }
}

// An attacher decides about initialising only once it holds the lock: while
// another process is still initialising (here: this test, holding the lock
// over an object without a signature), it waits, then keeps what it finds.
TEST_F(DebugAreaTest, AttachWaitsForAnInitialiserHoldingTheLock) {
  platform::SharedMutex lock;
  ASSERT_TRUE(lock.open(shared_area_lock_name()));
  platform::SharedMemory initialiser;
  ASSERT_TRUE(initialiser.open(name_));
  ASSERT_TRUE(lock.lock(1000));
  auto* area = static_cast<Layout*>(initialiser.map(kAreaSize));
  ASSERT_NE(area, nullptr);
  // Half initialised: everything but the signature, which comes last.
  area->size = kAreaSize;
  std::strcpy(area->slots[0], "initialiser");
  area->write_index = 1;

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(dbDebugString("child\n") == 1 ? 0 : 1);
  // Give the child time to reach the lock; if it is slower, the test only
  // proves less, it cannot fail for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::memcpy(area->signature, "ziriz\0\0", 8);
  lock.unlock();

  ASSERT_EQ(wait_for(child), 0);
  EXPECT_EQ(drain(), (std::vector<std::string>{"initialiser", "child"}));
}

// Line k of writer w: its sequence number, then a padding of a length and
// pattern both derived from (w, seq), so that a slot mixing two lines or cut
// short cannot pass for a well-formed one.
std::string writer_line(int w, int seq) {
  int pad = (w * 31 + seq * 7) % 200;
  char head[32];
  std::snprintf(head, sizeof head, "w%d %05d %03d ", w, seq, pad);
  std::string line = head;
  for (int i = 0; i < pad; ++i) line.push_back(static_cast<char>('a' + (w + seq + i) % 26));
  return line;
}

// The indices, read under the area's own lock so that they are one
// consistent state: before the first wrap O is 0 and R <= W; after it O is
// W + 1 and R lies in the ring from O to W.
bool indices_consistent(const Layout& area, platform::SharedMutex& lock) {
  if (!lock.lock(5000)) return false;
  int32_t r = area.read_index, w = area.write_index, o = area.oldest_index;
  lock.unlock();
  auto in_range = [](int32_t i) { return i >= 0 && i < debug_area::kIndexLimit; };
  if (!in_range(r) || !in_range(w) || !in_range(o)) return false;
  if (o == 0 && r <= w) return true;
  if (o != debug_area::next_index(w)) return false;
  return o <= w ? (r >= o && r <= w) : (r >= o || r <= w);
}

TEST_F(DebugAreaTest, EightWritersAndAReaderAtOnce) {
  constexpr int kWriters = 8;
  constexpr int kLinesEach = 10000;
  testing::TempFolder folder;
  const std::string collected = folder.path() + "lines.txt";

  pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Collects until the parent's "end" line; exit 2 on inconsistent indices,
    // 3 when the end never comes.
    FILE* out = std::fopen(collected.c_str(), "w");
    Layout* area = attach_shared_area();
    platform::SharedMutex lock;
    if (out == nullptr || area == nullptr || !lock.open(shared_area_lock_name())) ::_exit(1);
    const int64_t give_up = platform::monotonic_ms() + 120'000;
    char buf[debug_area::kSlotSize];
    for (long polls = 0;; ++polls) {
      if (dbGetDebugLog(buf, sizeof buf) == 1) {
        if (std::strcmp(buf, "end") == 0) break;
        std::fputs(buf, out);
        std::fputc('\n', out);
      } else {
        std::this_thread::yield();
      }
      if (polls % 64 == 0 && !indices_consistent(*area, lock)) ::_exit(2);
      if (polls % 1024 == 0 && platform::monotonic_ms() > give_up) ::_exit(3);
    }
    std::fclose(out);
    ::_exit(indices_consistent(*area, lock) ? 0 : 2);
  }

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int seq = 0; seq < kLinesEach; ++seq) {
        if (dbDebugString((writer_line(w, seq) + "\r\n").c_str()) != 1) ::_exit(1);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) EXPECT_EQ(wait_for(pid), 0);
  ASSERT_EQ(dbDebugString("end\n"), 1);
  ASSERT_EQ(wait_for(reader), 0) << "1: setup, 2: inconsistent indices, 3: no end line";

  auto text = platform::read_file(collected);
  ASSERT_TRUE(text.has_value());
  std::vector<int> last_seq(kWriters, -1);
  std::vector<int> count(kWriters, 0);
  size_t lines = 0;
  for (size_t at = 0; at < text->size();) {
    size_t end = text->find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text->substr(at, end - at);
    at = end + 1;
    ++lines;
    int w = -1, seq = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "w%d %d", &w, &seq), 2) << line;
    ASSERT_TRUE(w >= 0 && w < kWriters && seq >= 0 && seq < kLinesEach) << line;
    ASSERT_EQ(line, writer_line(w, seq)) << "torn or foreign slot";
    ASSERT_GT(seq, last_seq[w]) << "writer " << w << " out of order";
    last_seq[w] = seq;
    ++count[w];
  }
  EXPECT_GT(lines, 0u);
  EXPECT_LE(lines, static_cast<size_t>(kWriters * kLinesEach));

  // Drained: nothing unread, and the ring has wrapped.
  const Layout& ring = area();
  EXPECT_EQ(ring.read_index, ring.write_index);
  EXPECT_EQ(ring.oldest_index, debug_area::next_index(ring.write_index));
}

// ---------------------------------------------------------------------------
// The viewer, pointed at the test's area through ZIRIZ_DEBUG_AREA

std::string viewer(const std::string& area_name, const std::string& args) {
  return "ZIRIZ_DEBUG_AREA='" + area_name + "' '" ZIRIZ_ADMIN "' debug-log " + args;
}

TEST_F(DebugAreaTest, ViewerPrintsUnreadLinesAsUtf8) {
  testing::TempFolder folder;
  const std::string out = folder.path() + "out.txt";
  ASSERT_EQ(dbDebugString("first\n"), 1);
  ASSERT_EQ(dbDebugString("日本語の行\r\n"), 1);
  ASSERT_EQ(dbDebugString("third\n"), 1);
  EXPECT_EQ(dbDebugString("still pending"), 0);
  ASSERT_EQ(testing::run_command(viewer(name_, "> '" + out + "'")), 0);
  EXPECT_EQ(platform::read_file(out).value_or("?"), std::string(u8"first\n日本語の行\nthird\n"));
  EXPECT_EQ(drain(), std::vector<std::string>{}) << "the viewer consumed the lines";
  ASSERT_EQ(testing::run_command(viewer(name_, "> '" + out + "'")), 0);
  EXPECT_EQ(platform::read_file(out).value_or("?"), "");
}

TEST_F(DebugAreaTest, ViewerFollowsUntilTerminated) {
  testing::TempFolder folder;
  const std::string out = folder.path() + "out.txt";
  ASSERT_EQ(dbDebugString("early\n"), 1);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("ZIRIZ_DEBUG_AREA", name_.c_str(), 1);
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) ::_exit(90);
    ::execl(ZIRIZ_ADMIN, "ziriz-admin", "debug-log", "--follow", static_cast<char*>(nullptr));
    ::_exit(91);
  }
  // Waits (generously: this is no timing test) until the output holds `text`.
  auto shows = [&](const std::string& text) {
    for (int64_t until = platform::monotonic_ms() + 20'000; platform::monotonic_ms() < until;) {
      if (platform::read_file(out).value_or("") == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  EXPECT_TRUE(shows("early\n"));
  ASSERT_EQ(dbDebugString("late\n"), 1);
  EXPECT_TRUE(shows("early\nlate\n"));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_for(pid), 0);
}

TEST_F(DebugAreaTest, ViewerResetRemovesTheAreaAndItsLock) {
  ASSERT_EQ(dbDebugString("old line\n"), 1);
  ASSERT_EQ(testing::run_command(viewer(name_, "--reset")), 0);
  if (platform::is_folder("/dev/shm")) {
    EXPECT_FALSE(platform::is_file(shm_file(name_)));
    EXPECT_FALSE(platform::is_file(shm_file(shared_area_lock_name())));
  }
  // This process still sees the area it had mapped; after detaching, the next
  // attach finds a new, empty one.
  EXPECT_EQ(dbClose(), 1);
  EXPECT_EQ(drain(), std::vector<std::string>{});
  EXPECT_EQ(testing::run_command(viewer(name_, "--reset")), 0) << "removing nothing is fine";
}

TEST_F(DebugAreaTest, ViewerRefusesUnknownArguments) {
  EXPECT_EQ(testing::run_command(viewer(name_, "--bogus 2>/dev/null")), 2);
  EXPECT_EQ(testing::run_command(viewer(name_, "--follow --reset 2>/dev/null")), 2);
}

}  // namespace
}  // namespace ziriz
