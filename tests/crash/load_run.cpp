/*
 * Forks the writer processes and gathers the Ack records each one sends through its own pipe into
 * a single journal. The parent reads those pipes only in drain, which sleep_for, wait_for and
 * finish call in loops. One more pipe, shared by all writers, carries the stop signal: finish
 * closes its write end, drains every report pipe to its end, and only then reaps the children.
 */
#include "crash/load_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ziriz::load {

LoadRun::LoadRun(int writers, unsigned seed, const std::function<std::vector<int>(int)>& mix,
                 const std::function<long(int)>& max_calls, long warm_up) {
  // Every pipe closed on exec: a program the parent starts meanwhile (a
  // server started again) keeps no end of one open.
  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<int> write_ends;
  for (int w = 0; w < writers; ++w) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    reports_.push_back(fds[0]);
    write_ends.push_back(fds[1]);
  }
  pending_.resize(writers);
  for (int w = 0; w < writers; ++w) {
    const std::vector<int> ops = mix(w);
    const long calls = max_calls(w);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      close(stop[1]);
      for (int fd : reports_) close(fd);
      // A write end left open in a sibling would keep a killed writer's pipe from reaching end of
      // file.
      for (int v = 0; v < writers; ++v)
        if (v != w) close(write_ends[v]);
      writer_main(w, seed + static_cast<unsigned>(w), ops, write_ends[w], stop[0],
                  calls < 0 ? __LONG_MAX__ : calls, warm_up);
    }
    pids_.push_back(pid);
  }
  close(stop[0]);
  // The parent's copies must go too, or drain would never see a pipe end and finish would loop
  // forever.
  for (int fd : write_ends) close(fd);
  stop_ = stop[1];
}

LoadRun::~LoadRun() {
  if (stop_ >= 0) finish();
}

// False means every report pipe has ended; a timeout still returns true.
bool LoadRun::drain(int timeout_ms) {
  std::vector<pollfd> polls;
  for (int fd : reports_)
    if (fd >= 0) polls.push_back({fd, POLLIN, 0});
  if (polls.empty()) return false;
  if (poll(polls.data(), polls.size(), timeout_ms) <= 0) return true;
  for (const pollfd& p : polls) {
    if (p.revents == 0) continue;
    const std::size_t w = static_cast<std::size_t>(std::find(reports_.begin(), reports_.end(), p.fd) - reports_.begin());
    char buf[4096];
    const ssize_t n = read(p.fd, buf, sizeof buf);
    if (n <= 0) {
      close(p.fd);
      reports_[w] = -1;
      continue;
    }
    std::string& bytes = pending_[w];
    bytes.append(buf, static_cast<std::size_t>(n));
    std::size_t at = 0;
    for (; bytes.size() - at >= sizeof(Ack); at += sizeof(Ack)) {
      Ack a;
      std::memcpy(&a, bytes.data() + at, sizeof a);
      journal_.add(a);
    }
    // A read may stop inside a record: of two and a half, two are journaled and the half waits for
    // the next read.
    bytes.erase(0, at);
  }
  return true;
}

namespace {

// <chrono> cannot be compiled for Shift-JIS literals (its micro sign).
long now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000L + t.tv_nsec / 1000;
}

}  // namespace

void LoadRun::sleep_for(long microseconds) {
  const long until = now_us() + microseconds;
  // Rounded up, so 2500 us left polls for 3 ms and a remainder below 1 ms doesn't spin.
  for (long now = now_us(); now < until; now = now_us())
    if (!drain(static_cast<int>((until - now) / 1000) + 1)) break;
}

// The pid stays reserved until finish reaps it.
void LoadRun::kill_writer(int writer) { kill(pids_[static_cast<std::size_t>(writer)], SIGKILL); }

void LoadRun::wait_for(int writer) {
  while (reports_[static_cast<std::size_t>(writer)] >= 0 && drain(1000)) {
  }
}

Journal LoadRun::finish(int* exits) {
  close(stop_);
  stop_ = -1;
  while (drain(1000)) {
  }
  int abnormal = 0;
  for (pid_t pid : pids_) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A writer killed by signal counts as abnormal.
    abnormal += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  if (exits != nullptr) *exits = abnormal;
  return journal_;
}

}  // namespace ziriz::load
