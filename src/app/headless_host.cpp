/*
 * Answers the calls a recording session makes to its host application, matched by class name
 * suffix and method. The first splash call queues the scripted messages on the engine's main
 * thread; a later one, or a menu splash call after it, marks the session as gone back. Announced
 * paths and the played video's path are kept for the owner to read. A call that matches no branch
 * throws HostException.
 */
#include "app/headless_host.h"

#include <algorithm>

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/scene/engine.h"
#include "host/host_bridge.h"

namespace facereel {

HeadlessHost::HeadlessHost(std::string applicationIdentifier, std::vector<HostMessage> messages,
                           std::string outputDirectory, std::string nameBase)
    : identifier_(std::move(applicationIdentifier)),
      messages_(std::move(messages)),
      outputDirectory_(std::move(outputDirectory)),
      nameBase_(std::move(nameBase)) {}

// Strips the identifier from the front of the class name: with identifier "com.x", "com.x.Main"
// gives ".Main".
std::string HeadlessHost::Suffix(const std::string& className) const {
  if (className.rfind(identifier_, 0) != 0)
    throw engine::HostException("ClassNotFoundException: " + className);
  return className.substr(identifier_.size());
}

void HeadlessHost::SendScriptedMessages() {
  // Messages arrive between frames, as the phone's messages do, not inside the call that asked.
  auto& engine = engine::Engine::Current();
  for (const auto& m : messages_)
    engine.mainThread().Post([m] {
      auto& current = engine::Engine::Current();
      if (current.SendMessage(m.object, m.method, m.argument)) return;
      // Received by no one now, and by no one ever: the user's script names a method that does not exist.
      const std::vector<std::string> known = current.KnownMessages();
      // A known method that was not taken just now is no event; only an unknown name is reported.
      if (std::find(known.begin(), known.end(), m.method) != known.end()) return;
      std::string names;
      for (const auto& name : known) names += (names.empty() ? "" : ", ") + name;
      engine::ReportSessionEvent(engine::SessionEventKind::MessageUnknown,
                                 "--message: nothing in the scene takes the method '" + m.method +
                                     "' (the methods are " + names + ")");
    });
}

std::string HeadlessHost::Call(const std::string& className, const std::string& method,
                               const std::vector<std::string>& args) {
  const std::string suffix = Suffix(className);
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
  if (suffix == HostBridge::kSplashActivity && method == "Call") {
    // The post-increment lets only the first call see 0. The menu branch below reads the same
    // counter.
    if (splashCalls_++ == 0)
      SendScriptedMessages();
    else
      wentBack_ = true;
    return {};
  }
  if (suffix == HostBridge::kMenuSplashActivity && method == "Call") {
    // The menu's splash once the start message went out: back from the session, to the launcher.
    if (splashCalls_ > 0) wentBack_ = true;
    return {};
  }
  if (suffix == HostBridge::kMainThemeList) {
    if (method == "getAppDerectory") return outputDirectory_;
    if (method == "getAppName") return nameBase_;
    if (method == "setPath") {
      // The path is the second argument; arg() gives an empty string when the call is too short.
      announcedPath_ = arg(1);
      announcedPaths_.push_back(*announcedPath_);
      if (!outputDirectory_.empty()) announcedGuards_.emplace_back(*announcedPath_);
      return {};
    }
  }
  if ((suffix == HostBridge::kVideoActivity && method == "PlayVideo") ||
      (suffix == HostBridge::kLiveVideoActivity && method == "PlayLiveVideo")) {
    playedVideo_ = arg(1);
    return {};
  }
  throw engine::HostException("NoSuchMethodError: " + className + "." + method);
}

}  // namespace facereel
