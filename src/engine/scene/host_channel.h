#pragma once
// The engine's channel into the host application's classes: (class name, method, text arguments),
// the first argument being the current activity. The app registers the host object that answers;
// host/host_bridge.h names the calls the core makes through it.
#include <memory>
#include <string>
#include <vector>

namespace facereel::engine {

class HostObject {
 public:
  virtual ~HostObject() = default;
  // Throws HostException for an unknown class or method, like a failing host call.
  virtual std::string Call(const std::string& className, const std::string& method,
                           const std::vector<std::string>& args) = 0;
};

class HostChannel {
 public:
  // The token passed as the first argument of every call.
  static constexpr const char* kCurrentActivity = "currentActivity";

  void SetHost(std::shared_ptr<HostObject> host) { host_ = std::move(host); }
  bool hasHost() const { return static_cast<bool>(host_); }
  // Calls a static method of a host class with the current activity prepended to the arguments.
  // Throws HostException when no host is registered or the host refuses.
  std::string CallStatic(const std::string& className, const std::string& method,
                         std::vector<std::string> args = {});

 private:
  std::shared_ptr<HostObject> host_;
};

}  // namespace facereel::engine
