#pragma once
// Listens to the progress every worker publishes on Redis ("facereel:progress:<id>") on a connection of
// its own, so that a caller waiting for a job's next change wakes as soon as a worker on any machine
// reports it, instead of looking again after a fixed time. Reconnects by itself after Redis was gone.
//
//   ProgressListener listener(address);
//   listener.AwaitChange(id, 200ms);   // returns at the next message about `id`, or after 200 ms
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "service/redis_address.h"

namespace facereel::service {

class ProgressListener {
 public:
  explicit ProgressListener(RedisAddress address);
  ~ProgressListener();  // the listening thread stopped and joined
  ProgressListener(const ProgressListener&) = delete;
  ProgressListener& operator=(const ProgressListener&) = delete;

  // Ensures: returned when a message about job `id` arrived after the call, or `upTo` passed.
  void AwaitChange(const std::string& id, std::chrono::milliseconds upTo);

 private:
  void Listen(const std::stop_token& stop);
  void Notify(const std::string& channel);

  RedisAddress address_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, unsigned long long> messages_;  // per watched job id: messages seen
  std::map<std::string, int> watchers_;
  std::jthread thread_;
};

}  // namespace facereel::service
