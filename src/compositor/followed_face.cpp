/*
 * Keeps one record per face id and disposes both filters of a record before erasing it.
 */
#include "compositor/followed_face.h"

namespace facereel {

FollowedFace::FollowedFace(int points, double frameWidth) : lowPass(points), opticalFlow(points) {
  // A 640-pixel-wide frame doubles the threshold.
  lowPass.diffLawPass *= frameWidth / 320.0;
}

FollowedFace& FollowedFaces::Make(int id, int points, double frameWidth) {
  // The record cannot be copied, so it is built inside the map; an id already present keeps its
  // record, and points and frameWidth are then ignored.
  return faces_.try_emplace(id, points, frameWidth).first->second;
}

void FollowedFaces::Drop(int id) {
  const auto it = faces_.find(id);
  if (it == faces_.end()) return;
  it->second.lowPass.Dispose();
  it->second.opticalFlow.Dispose();
  faces_.erase(it);
}

void FollowedFaces::Clear() {
  for (auto& [id, face] : faces_) face.lowPass.Dispose(), face.opticalFlow.Dispose();
  faces_.clear();
}

FollowedFace* FollowedFaces::Find(int id) {
  const auto it = faces_.find(id);
  return it == faces_.end() ? nullptr : &it->second;
}

const FollowedFace* FollowedFaces::Find(int id) const {
  const auto it = faces_.find(id);
  return it == faces_.end() ? nullptr : &it->second;
}

}  // namespace facereel
