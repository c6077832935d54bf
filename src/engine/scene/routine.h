#pragma once
// Timed routines: C++20 coroutines that a behaviour starts and the engine resumes on the main thread,
// once per frame after the per-frame callbacks, when what they wait for has come:
//   co_await WaitSeconds{1};   // game-clock seconds
//   co_await NextFrame{};      // the next frame
//   const WaitUntil loaded{[&] { return request->isDone(); }};
//   co_await loaded;  // named: g++ 12 mishandles temporary awaitables that own captures
// A routine runs synchronously up to its first wait when it is started.
#include <coroutine>
#include <exception>
#include <functional>
#include <utility>
#include <variant>

namespace facereel::engine {

struct WaitSeconds {
  double seconds;
};
struct NextFrame {};
struct WaitUntil {
  std::function<bool()> condition;
};

// What a suspended routine waits for.
struct RoutineWait {
  struct ResumeAt {
    double time;
  };
  struct AfterFrame {
    long long frame;
  };
  std::variant<std::monostate, ResumeAt, AfterFrame, std::function<bool()>> until;
};

class Routine {
 public:
  struct promise_type {
    RoutineWait wait;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    std::suspend_always await_transform(WaitSeconds w);
    std::suspend_always await_transform(NextFrame);
    std::suspend_always await_transform(const WaitUntil& w);
  };

  Routine() = default;
  explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  bool done() const { return !handle_ || handle_.done(); }
  // True when the wait the routine is suspended on has come.
  bool ready(double now, long long frame) const;
  // Resumes up to the next wait; rethrows what the routine threw.
  void resume();

 private:
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  std::coroutine_handle<promise_type> handle_;
};

}  // namespace facereel::engine
