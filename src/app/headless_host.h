#pragma once
// The host application of a headless run. It plays the part of the phone application: it answers the
// compositor's splash call by sending the start message (or a scripted message sequence), names the
// output directory and file name base, and takes the finished recording.
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/host_channel.h"
#include "recording/mp4_output/partial_files.h"

namespace facereel {

struct HostMessage {
  std::string object;
  std::string method;
  std::string argument;
};

class HeadlessHost final : public engine::HostObject {
 public:
  // messages: sent, in order, when the compositor first asks for the splash screen. outputDirectory:
  // empty when the recording is written to no file, whose announced paths are then not registered for
  // removal on an interrupt.
  HeadlessHost(std::string applicationIdentifier, std::vector<HostMessage> messages,
               std::string outputDirectory, std::string nameBase);

  std::string Call(const std::string& className, const std::string& method,
                   const std::vector<std::string>& args) override;

  // The path the core announced with "setPath", if any.
  const std::optional<std::string>& announcedPath() const { return announcedPath_; }
  // The file handed to the video screen, if any.
  const std::optional<std::string>& playedVideo() const { return playedVideo_; }
  // True once the core went back to the host's splash screen (or the menu's) after the session started.
  bool wentBack() const { return wentBack_; }
  // Every path announced, in order: a session restarted by a later start message announces one per
  // recording it began.
  const std::vector<std::string>& announcedPaths() const { return announcedPaths_; }
  // The announced files are removed if the run is interrupted, for as long as these registrations
  // live: from "setPath" until the host ends or its owner takes them (to keep them until the file is
  // where the user wants it).
  std::vector<InterruptCleanup::Guard> TakeAnnouncedGuards() { return std::move(announcedGuards_); }
  int splashCalls() const { return splashCalls_; }

 private:
  std::string Suffix(const std::string& className) const;
  void SendScriptedMessages();

  std::string identifier_;
  std::vector<HostMessage> messages_;
  std::string outputDirectory_;
  std::string nameBase_;
  std::optional<std::string> announcedPath_;
  std::vector<std::string> announcedPaths_;
  std::vector<InterruptCleanup::Guard> announcedGuards_;
  std::optional<std::string> playedVideo_;
  bool wentBack_ = false;
  int splashCalls_ = 0;
};

}  // namespace facereel
