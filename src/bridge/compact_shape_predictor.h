#pragma once
// Inside the bridge only: dlib's shape predictor held as a few flat arrays instead of some 120 000
// separately allocated leaf vectors, kept in a cache file of that same layout so that later runs read
// it in one go instead of parsing dlib's format (three quarters of a second for the 68-point model).
// The leaf vectors, which every fit reads at random, lie in one block: mapped straight from the cache
// file, whose pages the disk cache already holds, so that loading costs a few milliseconds; a model
// parsed from its source keeps them on huge pages where the system allows.
//
//   auto model = CompactShapePredictor::Load("sp_human_face_68.dat",
//   CompactShapePredictor::DefaultCacheDir()); model->Fit(image, box, points);
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dlib/geometry/rectangle.h>
#include <dlib/geometry/vector.h>
#include <dlib/matrix.h>
#include "bridge/dlib_buffer_image.h"

namespace facereel {

class CompactShapePredictor {
 public:
  // Ensures: the model of the dlib shape predictor file at `source`, read through its compact copy in
  // `cacheDir`. The copy is made there when absent, unreadable, or recorded for another size or
  // modification time of the source; it is written under a temporary name and renamed, so that runs
  // side by side never read half a copy. An empty `cacheDir`, or one that cannot be written, leaves the
  // model in memory only. Throws std::runtime_error when `source` cannot be read or is no shape predictor.
  static std::shared_ptr<const CompactShapePredictor> Load(const std::filesystem::path& source,
                                                           const std::filesystem::path& cacheDir);

  // Ensures: the user's cache folder for facereel: $XDG_CACHE_HOME/facereel, else $HOME/.cache/facereel;
  // empty when neither variable is set.
  static std::filesystem::path DefaultCacheDir();

  // Ensures: the file the compact copy of `source` has in `cacheDir` (whether or not it exists yet).
  static std::filesystem::path CacheFileFor(const std::filesystem::path& source,
                                            const std::filesystem::path& cacheDir);

  unsigned long num_parts() const { return static_cast<unsigned long>(initialShape_.size() / 2); }

  // True when this model was read from a compact copy rather than parsed from the source.
  bool fromCache() const { return fromCache_; }

  // Ensures: parts = the num_parts() points the source's dlib::shape_predictor fits inside `box` of
  // `img`, bit for bit the same. Safe to call from several threads at once.
  void Fit(const detail::GreyImage& img, const dlib::rectangle& box, std::vector<dlib::point>& parts) const;
  void Fit(const detail::RgbImage& img, const dlib::rectangle& box, std::vector<dlib::point>& parts) const;

  struct Split {
    uint32_t feature1, feature2;  // indices into the level's feature pixels
    float threshold;
  };
  struct Tree {
    uint32_t firstSplit, splitCount;  // a full binary tree: splitCount + 1 leaves
    uint64_t firstLeaf;               // index of the tree's first leaf vector
  };
  struct Level {
    uint32_t firstTree, treeCount;
  };

  // The leaf vectors' storage: one block of floats, mapped from the compact copy or, for a model
  // parsed from its source, on huge pages where possible.
  class LeafBlock;

  CompactShapePredictor();
  ~CompactShapePredictor();
  CompactShapePredictor(const CompactShapePredictor&) = delete;
  CompactShapePredictor& operator=(const CompactShapePredictor&) = delete;

 private:
  friend struct CompactShapePredictorIo;

  template <typename Image>
  void FitImage(const Image& img, const dlib::rectangle& box, std::vector<dlib::point>& parts) const;

  dlib::matrix<float, 0, 1> initialShape_;
  // Per level, the feature pixels as dlib keeps them: the nearest shape point and the offset from it.
  std::vector<std::vector<unsigned long>> anchors_;
  std::vector<std::vector<dlib::vector<float, 2>>> deltas_;
  std::vector<Level> levels_;
  std::vector<Tree> trees_;
  std::vector<Split> splits_;
  std::unique_ptr<LeafBlock> leaves_;  // trees_' leaves, initialShape_.size() floats each
  bool fromCache_ = false;
};

}  // namespace facereel
