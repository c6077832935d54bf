/*
 * Inspects photos and videos on disk and reports what a render would make of them. One cascade and
 * one landmark model are loaded at construction and shared by photo inspections, which take turns
 * with them under the mutex. The video check and the poster keep everything in locals, so they run
 * without that lock. A file that cannot be used yields a report with its defaults, a problem text
 * or an empty string.
 */
#include "app/media_inspection.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "app/template_facts.h"
#include "app/video_check.h"
#include "bridge/asset_resolver.h"
#include "bridge/landmark_detector.h"
#include "detection/face_detection.h"
#include "engine/media/image_file.h"
#include "engine/media/video_decoder.h"

namespace facereel {

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

struct RenderMediaInspector::Detectors {
  cv::CascadeClassifier cascade = LoadCascade(GetFilePath("haarcascade_frontalface_alt.xml"));
  LandmarkDetector landmarks{GetDlibFilePath("sp_human_face_68.dat")};
};

RenderMediaInspector::RenderMediaInspector() : detectors_(std::make_unique<Detectors>()) {}
// Defined here rather than in the header because unique_ptr needs the complete Detectors type to
// delete it.
RenderMediaInspector::~RenderMediaInspector() = default;

service::PhotoReport RenderMediaInspector::InspectPhoto(const fs::path& file, int wantedFaces) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  const cv::Mat rgba = engine::DecodeImageRgba(bytes);
  service::PhotoReport report;
  if (rgba.empty()) return report;
  report.decodes = true;
  report.width = rgba.cols;
  report.height = rgba.rows;
  // Taken only after decoding, so several photos can be decoded at once while the face search
  // waits its turn.
  std::lock_guard lock(mutex_);
  // A count of zero or below becomes 1; cast straight to size_t, -1 would turn into a huge number.
  const PhotoFaces found = DetectPhotoFaces(rgba, static_cast<size_t>(std::max(wantedFaces, 1)), false,
                                            detectors_->cascade, detectors_->landmarks);
  for (const auto& face : found.faces)
    report.faces.push_back({static_cast<int>(std::lround(face.x)), static_cast<int>(std::lround(face.y)),
                            static_cast<int>(std::lround(face.width)),
                            static_cast<int>(std::lround(face.height))});
  return report;
}

service::VideoReport RenderMediaInspector::InspectVideo(const fs::path& file) {
  service::VideoReport report;
  if (auto problem = CheckTemplateVideo(file.string())) {
    report.problem = *problem;
    return report;
  }
  const TemplateFacts facts = ReadTemplateFacts(file.string());
  report.width = facts.width;
  report.height = facts.height;
  report.fps = facts.fps;
  report.seconds = facts.seconds();
  return report;
}

std::string RenderMediaInspector::PosterPng(const fs::path& file, int longSide) {
  engine::VideoDecoder video;
  cv::Mat bgr;
  if (!video.Open(file.string(), 1) || !video.Read(bgr) || bgr.empty()) return "";
  // Shrinks but never enlarges: with longSide 320 a 1920x1080 frame is scaled by 1/6 to 320x180,
  // while a 200x100 frame keeps its size.
  const double scale = std::min(1.0, static_cast<double>(longSide) / std::max(bgr.cols, bgr.rows));
  cv::Mat rgb;
  cv::resize(bgr, rgb, cv::Size(), scale, scale, cv::INTER_AREA);
  cv::cvtColor(rgb, rgb, cv::COLOR_BGR2RGB);
  // The PNG writer writes files; the poster goes through one that is gone at once.
  const fs::path scratch =
      fs::temp_directory_path() / ("facereel-poster-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(reinterpret_cast<uintptr_t>(&video)) + ".png");
  // The process id and the address of this call's decoder keep the names of simultaneous calls
  // apart.
  if (!engine::WritePng(scratch, rgb)) return "";
  const std::vector<uint8_t> bytes = ReadBytes(scratch);
  std::error_code ec;
  // The error_code overload does not throw, so a failed removal cannot lose the bytes already
  // read.
  fs::remove(scratch, ec);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace facereel
