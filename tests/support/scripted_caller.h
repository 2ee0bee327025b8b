// A caller on its own thread that reads everything the door sends and answers as a person
// would: it waits until a text has arrived, then types. A one-key answer to a question is
// typed again until its echo arrives, because the door throws away keys typed before its
// question is ready (it flushes typed-ahead keys after sending the prompt).
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptStep {
  std::string waitFor;  // text that must arrive (after the previous step's match) first
  std::string keys;     // then typed
  bool answer = false;  // a one-key answer: retyped until echoed, then Enter
};

class ScriptedCaller {
 public:
  // The echo of a typed answer: the line input's light cyan, then the key.
  static std::string Echo(const std::string& key) { return "\x1b[0;1;36;40m" + key; }

  ScriptedCaller(int fd, std::vector<ScriptStep> steps) : fd_(fd), steps_(std::move(steps)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedCaller() { Finish(); }

  // Call once the door routine has returned: collects what is still on its way and returns
  // everything received.
  std::string Finish() {
    finishing_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }
  // How many steps were carried out.
  size_t StepsDone() {
    std::lock_guard<std::mutex> hold(mutex_);
    return done_;
  }

 private:
  // Quiet polls after which a door that never sends the awaited text fails the test instead
  // of hanging it.
  static constexpr int kGiveUpPolls = 1500;

  enum class Got { Closed, Nothing, Data };
  // Reads what arrives within `ms`.
  Got ReadSome(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return Got::Nothing;
    char buf[8192];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return Got::Closed;
    std::lock_guard<std::mutex> hold(mutex_);
    received_.append(buf, static_cast<size_t>(n));
    return Got::Data;
  }
  size_t Size() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_.size();
  }
  // End of `text` in what arrived after `from`, npos when absent.
  size_t Find(const std::string& text, size_t from) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t at = received_.find(text, from);
    return at == std::string::npos ? at : at + text.size();
  }
  void Type(const std::string& keys) {
    size_t off = 0;
    while (off < keys.size()) {
      ssize_t n = send(fd_, keys.data() + off, keys.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  // Waits for `text` after `mark` (moved past it when found) for up to `maxQuiet` quiet polls.
  bool Await(const std::string& text, size_t& mark, int maxQuiet) {
    for (int quiet = 0;;) {
      size_t at = Find(text, mark);
      if (at != std::string::npos) {
        mark = at;
        return true;
      }
      if (!open_) return false;
      Got got = ReadSome(20);
      if (got == Got::Closed) open_ = false;
      if (got == Got::Nothing && (finishing_ || ++quiet >= maxQuiet)) return false;
    }
  }
  void Run() {
    size_t mark = 0;
    for (const ScriptStep& step : steps_) {
      if (!Await(step.waitFor, mark, kGiveUpPolls)) break;
      if (step.answer) {
        bool echoed = false;
        for (int tries = 0; open_ && !echoed && tries < 100; ++tries) {
          // Only bytes that arrive after the key was typed can be its echo (the question's
          // own highlighted "N" looks the same).
          size_t typedAt = Size();
          Type(step.keys);
          echoed = Await(Echo(step.keys), typedAt, 5);
          if (echoed) mark = typedAt;
        }
        if (!echoed) break;
        Type("\r");
      } else {
        Type(step.keys);
      }
      std::lock_guard<std::mutex> hold(mutex_);
      ++done_;
    }
    // Nothing more to type: half-close, so a door still waiting for keys sees the caller go
    // instead of waiting for ever; keep reading until it closes the line or has returned.
    shutdown(fd_, SHUT_WR);
    for (int quiet = 0; open_;) {
      Got got = ReadSome(20);
      if (got == Got::Closed) open_ = false;
      if (got == Got::Nothing && (finishing_ || ++quiet >= kGiveUpPolls)) break;
    }
  }

  int fd_;
  std::vector<ScriptStep> steps_;
  std::atomic<bool> finishing_{false};
  bool open_ = true;
  std::mutex mutex_;
  std::string received_;
  size_t done_ = 0;
  std::thread thread_;
};
