#pragma once
// The service's media inspector, answered as the render command would see the files: photos decoded
// and searched for faces as a render searches them (the Haar cascade, largest face first), videos
// checked as a render checks its template.
#include <memory>
#include <mutex>

#include "service/media_inspector.h"

namespace facereel {

class RenderMediaInspector final : public service::MediaInspector {
 public:
  RenderMediaInspector();
  ~RenderMediaInspector() override;

  service::PhotoReport InspectPhoto(const std::filesystem::path& file, int wantedFaces) override;
  service::VideoReport InspectVideo(const std::filesystem::path& file) override;
  std::string PosterPng(const std::filesystem::path& file, int longSide) override;

 private:
  struct Detectors;
  std::mutex mutex_;  // the detectors search one photo at a time
  std::unique_ptr<Detectors> detectors_;
};

}  // namespace facereel
