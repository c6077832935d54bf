// Mask preparation: the mask image, its face rectangle and landmark points, and the mask mesh's
// forehead and alpha texture.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bridge/mat_texture.h"
#include "compositor/video_capture_vizorel.h"
#include "detection/face_detection.h"
#include "detection/photo_face_cache.h"
#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/scene/engine.h"
#include "host/stack_manger.h"
#include "mask/built_in_masks.h"
#include "mask/forehead.h"
#include "mask/tracked_mesh_overlay.h"
#include "recording/replay_cam.h"

namespace facereel {

using engine::Engine;
using engine::Log;

namespace {

// Gives nullopt only when the file cannot be opened. An empty file gives an empty vector, so the
// caller has to judge the contents itself.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  // With the error_code overload a file system error, such as a folder that may not be entered,
  // comes back as false instead of an exception. A directory also counts as not existing here.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void VideoCaptureVizorel::Refuse(engine::SessionEventKind kind, const std::string& problem) {
  Log::Error(problem);
  engine::ReportSessionEvent(kind, problem);
}

engine::ImageLimits VideoCaptureVizorel::PhotoLimits() const {
  return {static_cast<long long>(maxPhotoMegapixels) * 1'000'000, kPhotoWorkingPixels};
}

bool VideoCaptureVizorel::LoadPhotoFromPath() {
  using Kind = engine::SessionEventKind;
  // A photo that is missing or unreadable stops the preparation like a bad record does.
  if (!FileExists(facemaskpath)) {
    Refuse(Kind::PhotoUnusable, "The face photo does not exist: " + facemaskpath);
    return false;
  }
  Log::Info("Exists " + facemaskpath);
  auto bytes = ReadFileBytes(facemaskpath);
  if (!bytes) {
    Refuse(Kind::PhotoUnusable, "The face photo cannot be read: " + facemaskpath);
    return false;
  }
  fileData = std::move(*bytes);
  imgTexture = std::make_shared<engine::Texture>(8, 8, engine::TextureFormat::RGBA32);
  engine::DecodedImage facts;
  if (!imgTexture->LoadImage(fileData, PhotoLimits(), &facts)) {
    imgTexture.reset();
    fileData.clear();
    Refuse(Kind::PhotoUnusable,
           facts.tooLarge ? "the face photo is " + std::to_string(facts.statedWidth) + " x " +
                                std::to_string(facts.statedHeight) + " pixels, beyond the limit of " +
                                std::to_string(maxPhotoMegapixels) +
                                " megapixels (the setting maxPhotoMegapixels): " + facemaskpath
                          : "The face photo is not an image that can be decoded: " + facemaskpath);
    return false;
  }
  if (auto* preview = custommask.get()) {
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->texture = imgTexture;
    sprite->rect = {0, 0, static_cast<float>(imgTexture->width()), static_cast<float>(imgTexture->height())};
    sprite->pixelsPerUnit = 1;
    preview->sprite = sprite;
  }
  faceMaskTexture = imgTexture;
  Log::Info("LoadImage ");
  return true;
}

void VideoCaptureVizorel::StartPlayButtonRoutine() {
  const bool recording = ReplayCam::_instace && ReplayCam::_instace->startrec;
  myCoroutine = StartRoutine(recording ? Visibleplaybuttonrecord(videolenth) : Visibleplaybutton(videolenth));
}

void VideoCaptureVizorel::OnChangeFaceMaskButtonClick() {
  RemoveFaceMask();
  if (faceMaskDatas.empty()) return;
  const int number = StackManger::_instace->facemasknumber;
  if (number < 0 || number >= static_cast<int>(faceMaskDatas.size()))
    throw std::out_of_range(
        "Index was out of range. Must be non-negative and less than the size of the collection.");
  const std::shared_ptr<FaceMaskData> maskData = faceMaskDatas[number];
  using Kind = engine::SessionEventKind;
  if (!maskData) return Refuse(Kind::MaskUnusable, "maskData == null");
  if (!maskData->image) return Refuse(Kind::MaskUnusable, "image == null");
  if (!maskData->landmarkPoints || maskData->landmarkPoints->size() != 68)
    return Refuse(Kind::MaskUnusable, "landmarkPoints.Count != 68");
  Log::Info("OnChangeFaceMaskButtonClick ");

  if (StackManger::_instace->facefrompath) {
    if (!LoadPhotoFromPath()) return;
  } else {
    Log::Info("LoadImage2 ");
    if (auto* preview = custommask.get()) preview->sprite = Engine::Current().LoadResourceSprite("22");
    faceMaskTexture = maskData->image;
  }

  faceMaskMat.emplace(faceMaskTexture->height(), faceMaskTexture->width(), CV_8UC4);
  TextureToMat(*faceMaskTexture, *faceMaskMat);
  videostarttime = 0;
  const bool hostedTemplate = Engine::Current().application().isAndroid() && !webCamSource;
  if (hostedTemplate) StartPlayButtonRoutine();

  photoFaceProblem = {Kind::PhotoHasNoFace, std::to_string(faceMaskMat->cols) + " x " +
                                                std::to_string(faceMaskMat->rows) + " pixels"};
  if (maskData->isDynamicMode) {
    faceRectInMask = FindPhotoFace();
    faceLandmarkPointsInMask =
        std::make_shared<PointList>(DetectFaceLandmarkPoints(*faceMaskMat, faceRectInMask));
    maskData->faceRect = faceRectInMask;
    maskData->landmarkPoints = faceLandmarkPointsInMask;
  } else {
    faceRectInMask = maskData->faceRect;
    faceLandmarkPointsInMask = maskData->landmarkPoints;
  }
  if (extendForehead) {
    auto extended = std::make_shared<PointList>(*faceLandmarkPointsInMask);
    AddForeheadPoints(*extended);
    faceLandmarkPointsInMask = extended;
  }
  if (faceRectInMask.width == 0 && faceRectInMask.height == 0) {
    ReportMissingPhotoFace();
  } else {
    const auto& face = faceRectInMask;
    engine::ReportSessionEvent(
        Kind::MaskReady,
        std::to_string(std::lround(face.width)) + "x" + std::to_string(std::lround(face.height)) + " at " +
            std::to_string(std::lround(face.x)) + "," + std::to_string(std::lround(face.y)) + " of " +
            std::to_string(faceMaskMat->cols) + "x" + std::to_string(faceMaskMat->rows));
  }
  if (auto* toggle = enableColorCorrectionToggle.get()) toggle->set_isOn(enableColorCorrection);
  Log::Info("loading called ");
  Show(loading, false);
  if (hostedTemplate) StartRoutine(Example());
}

// photoFace counts from 1, and zero or less is taken as 1. With photoFace 2 and one face found,
// the result is an empty rectangle and photoFaceProblem becomes PhotoFaceMissing; with two found,
// faces[1] is returned.
engine::Rect VideoCaptureVizorel::FindPhotoFace() {
  const size_t wanted = static_cast<size_t>(std::max(photoFace, 1));
  const PhotoFaces found = SearchPhotoFaces(wanted);
  const std::string smallest = std::to_string(found.smallestFaceSearched);
  // Extends the detail set by the caller, so that must be fresh for each search, or the text would
  // grow with every call.
  const std::string facts =
      photoFaceProblem.detail + ", searched for faces down to " + smallest + " x " + smallest + " pixels";
  if (found.faces.size() >= wanted) return found.faces[wanted - 1];
  const size_t count = found.faces.size();
  if (count == 0)
    photoFaceProblem = {engine::SessionEventKind::PhotoHasNoFace, facts};
  else
    photoFaceProblem = {engine::SessionEventKind::PhotoFaceMissing,
                        std::to_string(wanted) + " of the photo, counted largest first, but " +
                            std::to_string(count) + (count == 1 ? " face was" : " faces were") +
                            " found in it (" + facts + ")"};
  return {};
}

PhotoFaces VideoCaptureVizorel::SearchPhotoFaces(size_t wanted) {
  // What the search depends on besides the pixels; "search 1" names this way of searching, and goes up
  // with any change to DetectPhotoFaces that changes what it finds.
  const std::string search =
      std::string("search 1 ") +
      (useDlibFaceDetecter ? "hog" : "haar " + FileStamp(haarcascade_frontalface_alt_xml_filepath)) +
      " wanted " + std::to_string(wanted);
  const PhotoFaceCache cache(PhotoFaceCache::DefaultDir());
  const std::string key = PhotoFaceCache::KeyOf(*faceMaskMat, search);
  if (std::optional<PhotoFaces> kept = cache.Find(key, faceMaskMat->size())) return *kept;
  PhotoFaces found =
      DetectPhotoFaces(*faceMaskMat, wanted, useDlibFaceDetecter, *cascade, *faceLandmarkDetector);
  // Only what a working detector found: a cascade that failed to load finds nothing, and says so.
  if (!found.faces.empty()) cache.Keep(key, found);
  return found;
}

// The problem is kept as ready text because RemoveFaceMask drops faceMaskMat, whose size the text
// quotes. The mask is gone before the event is reported.
void VideoCaptureVizorel::ReportMissingPhotoFace() {
  RemoveFaceMask();
  Log::Error("A face could not be detected from the input image.");
  engine::ReportSessionEvent(photoFaceProblem.kind, photoFaceProblem.detail);
}

void VideoCaptureVizorel::RemoveFaceMask() {
  faceMaskTexture.reset();
  if (faceMaskMat) faceMaskMat->release(), faceMaskMat.reset();
  // Every track ends with the mask: their records go with the tracker's and the overlay's faces.
  if (rectangleTracker) rectangleTracker->Reset();
  DropFollowedFaces();
  if (auto* overlay = meshOverlay.get()) overlay->Reset();
}

void VideoCaptureVizorel::OnRemoveFaceMaskButtonClick() {
  RemoveFaceMask();
}

void VideoCaptureVizorel::ExtendForehead(engine::Mesh& mesh) {
  // The namespace has to be spelled out: inside the class the plain name finds this method first,
  // which would call itself without end. The same holds for the forwarding methods below.
  facereel::ExtendForehead(mesh);
}

void VideoCaptureVizorel::AddForeheadPoints(PointList& points) {
  facereel::AddForeheadPoints(points);
}

engine::TexturePtr VideoCaptureVizorel::CreateFaceMaskAlphaMaskTexture(float width, float height,
                                                                       const PointList& uv, bool eyes,
                                                                       bool mouth) {
  return facereel::CreateFaceMaskAlphaMaskTexture(width, height, uv, eyes, mouth);
}

void VideoCaptureVizorel::CreatePandaMaskData(engine::Rect& faceRect, SharedPointList& landmarkPoints) {
  facereel::CreatePandaMaskData(faceRect, landmarkPoints);
}

void VideoCaptureVizorel::CreateAnimeMaskData(engine::Rect& faceRect, SharedPointList& landmarkPoints) {
  facereel::CreateAnimeMaskData(faceRect, landmarkPoints);
}

void VideoCaptureVizorel::SetFaceMaskData(FaceMaskData& data, const engine::Rect& faceRect,
                                          SharedPointList landmarkPoints) {
  facereel::SetFaceMaskData(data, faceRect, std::move(landmarkPoints));
}

}  // namespace facereel
