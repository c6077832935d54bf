/*
 * Forwards a static call to the registered host object with the activity token in front: arguments
 * {"a", "b"} arrive as {"currentActivity", "a", "b"}.
 */
#include "engine/scene/host_channel.h"

#include "engine/core/errors.h"

namespace facereel::engine {

std::string HostChannel::CallStatic(const std::string& className, const std::string& method,
                                    std::vector<std::string> args) {
  if (!host_) throw HostException("no host application to call " + className + "." + method);
  args.insert(args.begin(), kCurrentActivity);
  return host_->Call(className, method, args);
}

}  // namespace facereel::engine
