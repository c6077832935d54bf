// The people of the template: which of them get a mask, and from which photo.
#include <fstream>
#include <iterator>

#include "bridge/mat_texture.h"
#include "compositor/video_capture_vizorel.h"
#include "detection/face_detection.h"
#include "engine/core/log.h"
#include "engine/core/session_events.h"

namespace facereel {

using engine::Log;

void VideoCaptureVizorel::PreparePeople() {
  if (const std::optional<FaceOrder> order = ParseFaceOrder(faceOrder))
    people_.SetOrder(*order);
  else
    Log::Warning("Unknown face order '" + faceOrder + "' (" + kFaceOrderNames + "): left-right is used.");
  std::string problem;
  std::optional<FaceChoice> choice = ParseFaceChoice(faces, faceMap, problem);
  if (!choice) return Refuse(engine::SessionEventKind::MaskUnusable, problem);
  faceChoice_ = std::move(*choice);
  using Kind = engine::SessionEventKind;
  for (const MappedPhoto& mapped : faceChoice_.mapped()) {
    std::ifstream in(mapped.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto texture = std::make_shared<engine::Texture>(8, 8, engine::TextureFormat::RGBA32);
    if (!in.good() && !in.eof())
      return Refuse(Kind::PhotoUnusable, "The face photo cannot be read: " + mapped.path);
    if (bytes.empty() || !texture->LoadImage(bytes))
      return Refuse(Kind::PhotoUnusable,
                    "The face photo is not an image that can be decoded: " + mapped.path);
    PersonPhoto photo{texture, cv::Mat(texture->height(), texture->width(), CV_8UC4), {}};
    TextureToMat(*texture, photo.image);
    const size_t wanted = static_cast<size_t>(mapped.photoFace);
    const PhotoFaces found =
        DetectPhotoFaces(photo.image, wanted, useDlibFaceDetecter, *cascade, *faceLandmarkDetector);
    if (found.faces.size() < wanted) {
      const std::string count = std::to_string(found.faces.size());
      return Refuse(found.faces.empty() ? Kind::PhotoHasNoFace : Kind::PhotoFaceMissing,
                    found.faces.empty() ? "no face in " + mapped.path + " (face " +
                                              std::to_string(mapped.person) + "'s photo)"
                                        : std::to_string(mapped.photoFace) + " of " + mapped.path + ", but " +
                                              count + " faces were found in it");
    }
    photo.points = DetectFaceLandmarkPoints(photo.image, found.faces[wanted - 1]);
    if (photo.points.size() != 68)
      return Refuse(Kind::PhotoHasNoFace, "no landmarks in the face of " + mapped.path);
    if (extendForehead) AddForeheadPoints(photo.points);
    personPhotos_[mapped.person] = std::move(photo);
  }
}

std::optional<VideoCaptureVizorel::MaskSource> VideoCaptureVizorel::MaskSourceOf(
    const TrackedRect& face, const MaskSource& session) const {
  const int person = people_.NumberOf(face.id);
  // A face not yet numbered is shown as every face is, until it is.
  if (person == 0)
    return faceChoice_.everyone() && faceChoice_.mapped().empty() ? std::optional(session) : std::nullopt;
  if (!faceChoice_.Replaces(person)) return std::nullopt;
  if (const auto it = personPhotos_.find(person); it != personPhotos_.end())
    return MaskSource{it->second.texture, &it->second.image, &it->second.points};
  return session;
}

}  // namespace facereel
