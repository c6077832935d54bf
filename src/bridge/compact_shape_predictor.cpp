#include "bridge/compact_shape_predictor.h"

#include <dlib/image_processing/shape_predictor.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace facereel {

namespace fs = std::filesystem;

// ---- The leaf block --------------------------------------------------------------------------------

class CompactShapePredictor::LeafBlock {
 public:
  // An anonymous mapping aligned to the huge-page size and marked for huge pages, so that the whole
  // block needs a few dozen address-cache entries instead of some 16 000. For a model parsed from its
  // source.
  explicit LeafBlock(size_t floats) : floats_(floats) {
    if (floats == 0) return;
    const size_t bytes = RoundUp(floats * sizeof(float), kHugePage);
    mapBytes_ = bytes + kHugePage;
    map_ = mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED) {
      map_ = nullptr;
      throw std::bad_alloc();
    }
    const auto start = RoundUp(reinterpret_cast<uintptr_t>(map_), kHugePage);
    data_ = reinterpret_cast<float*>(start);
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the block works the same, a little slower.
    madvise(data_, bytes, MADV_HUGEPAGE);
#endif
  }
  // The leaves of a compact copy, mapped read-only from the file at `offset` (a multiple of the page
  // size) rather than read: the pages the disk cache holds are used as they are, where reading them
  // onto fresh huge pages costs from 20 ms to a quarter of a second of clearing memory at start-up.
  // The mapping is filled in at once, so no fit waits on a page fault. Null when it cannot be mapped.
  static std::unique_ptr<LeafBlock> MapFile(int fd, uint64_t offset, size_t floats) {
    auto block = std::unique_ptr<LeafBlock>(new LeafBlock(0));
    if (floats == 0) return block;
    const size_t bytes = floats * sizeof(float);
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(offset));
    if (map == MAP_FAILED) return nullptr;
    block->floats_ = floats;
    block->map_ = map;
    block->mapBytes_ = bytes;
    block->data_ = static_cast<float*>(map);
    return block;
  }
  ~LeafBlock() {
    if (map_) munmap(map_, mapBytes_);
  }
  LeafBlock(const LeafBlock&) = delete;
  LeafBlock& operator=(const LeafBlock&) = delete;

  // Writable only in a block made for a parsed model.
  float* data() const {
    return data_;
  }
  size_t floats() const {
    return floats_;
  }
  size_t bytes() const {
    return floats_ * sizeof(float);
  }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;
  static size_t RoundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
  }

  size_t floats_ = 0;
  void* map_ = nullptr;
  size_t mapBytes_ = 0;
  float* data_ = nullptr;
};

CompactShapePredictor::CompactShapePredictor() = default;
CompactShapePredictor::~CompactShapePredictor() = default;

// ---- Fitting ---------------------------------------------------------------------------------------

namespace {

// shape += leaf, four coordinates at a time: each is still one single-precision addition, so the sum is
// dlib's to the bit, but the compiler leaves this loop unvectorised (it cannot tell the two apart).
inline void AddLeaf(float* __restrict shape, const float* __restrict leaf, long dims) {
  long k = 0;
  for (; k + 4 <= dims; k += 4)
    _mm_storeu_ps(shape + k, _mm_add_ps(_mm_loadu_ps(shape + k), _mm_loadu_ps(leaf + k)));
  for (; k < dims; ++k) shape[k] += leaf[k];
}

}  // namespace

template <typename Image>
void CompactShapePredictor::FitImage(const Image& img, const dlib::rectangle& box,
                                     std::vector<dlib::point>& parts) const {
  // The steps of dlib::shape_predictor's own fit, on the flat arrays. Within a level every tree reads
  // only the level's feature pixels, so all its leaves are known before the first is added: they are
  // fetched ahead while the shape sums them up in dlib's order, which keeps the result bit for bit.
  struct Scratch {
    dlib::matrix<float, 0, 1> shape;
    std::vector<float> features;
    std::vector<const float*> leaves;
  };
  thread_local Scratch s;
  s.shape = initialShape_;
  const long dims = initialShape_.size();
  const float* const leafBase = leaves_ ? leaves_->data() : nullptr;
  constexpr size_t kAhead = 4;
  for (size_t l = 0; l < levels_.size(); ++l) {
    dlib::impl::extract_feature_pixel_values(img, box, s.shape, initialShape_, anchors_[l], deltas_[l],
                                             s.features);
    const float* const f = s.features.data();
    const Level& level = levels_[l];
    s.leaves.resize(level.treeCount);
    for (uint32_t t = 0; t < level.treeCount; ++t) {
      const Tree& tree = trees_[level.firstTree + t];
      const Split* const split = splits_.data() + tree.firstSplit;
      uint32_t i = 0;
      while (i < tree.splitCount)
        i = f[split[i].feature1] - f[split[i].feature2] > split[i].threshold ? 2 * i + 1 : 2 * i + 2;
      s.leaves[t] = leafBase + (tree.firstLeaf + (i - tree.splitCount)) * static_cast<uint64_t>(dims);
    }
    float* const shape = s.shape.begin();
    for (uint32_t t = 0; t < level.treeCount; ++t) {
      if (t + kAhead < level.treeCount) {
        const char* ahead = reinterpret_cast<const char*>(s.leaves[t + kAhead]);
        for (long b = 0; b < dims * static_cast<long>(sizeof(float)); b += 64) __builtin_prefetch(ahead + b);
      }
      AddLeaf(shape, s.leaves[t], dims);
    }
  }
  const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(box);
  parts.resize(static_cast<size_t>(dims / 2));
  for (size_t i = 0; i < parts.size(); ++i) parts[i] = toImage(dlib::impl::location(s.shape, i));
}

void CompactShapePredictor::Fit(const detail::GreyImage& img, const dlib::rectangle& box,
                                std::vector<dlib::point>& parts) const {
  FitImage(img, box, parts);
}

void CompactShapePredictor::Fit(const detail::RgbImage& img, const dlib::rectangle& box,
                                std::vector<dlib::point>& parts) const {
  FitImage(img, box, parts);
}

// ---- Reading, checking and writing -----------------------------------------------------------------

struct CompactShapePredictorIo {
  using Model = CompactShapePredictor;

  // The cache file: this header, then the tables in the order below, then (page-aligned) the leaves.
  struct Header {
    char magic[8];
    uint32_t byteOrder;
    uint32_t headerBytes;
    uint64_t sourceSize;
    int64_t sourceModified;  // the source's modification time, in its clock's ticks
    uint32_t shapeFloats, levelCount;
    uint64_t featureCount, treeCount, splitCount, leafCount;
    uint64_t leavesOffset, fileBytes;
  };
  static constexpr char kMagic[8] = {'f', 'r', 's', 'h', 'a', 'p', 'e', '1'};
  static constexpr uint32_t kByteOrder = 0x01020304;
  static constexpr uint64_t kPage = 4096;

  struct SourceStamp {
    uint64_t size = 0;
    int64_t modified = 0;
  };

  static SourceStamp StampOf(const fs::path& source) {
    return {static_cast<uint64_t>(fs::file_size(source)),
            static_cast<int64_t>(fs::last_write_time(source).time_since_epoch().count())};
  }

  [[noreturn]] static void Fail(const std::string& what) { throw std::runtime_error(what); }

  // A tree's splits and leaves lie inside the model's, and its splits compare the level's pixels.
  static void CheckTree(const Model& m, const Model::Tree& tree, size_t levelPixels, uint64_t leafCount) {
    if (tree.firstSplit > m.splits_.size() || tree.splitCount > m.splits_.size() - tree.firstSplit ||
        tree.firstLeaf > leafCount || uint64_t{tree.splitCount} + 1 > leafCount - tree.firstLeaf)
      Fail("a regression tree reaches beyond the model's splits or leaves");
    for (uint32_t s = tree.firstSplit; s < tree.firstSplit + tree.splitCount; ++s)
      if (m.splits_[s].feature1 >= levelPixels || m.splits_[s].feature2 >= levelPixels)
        Fail("a split compares a feature pixel the level does not have");
  }

  // Level l's trees follow the level before's (from nextTree, which moves past them), and its feature
  // pixels are anchored to points of the shape.
  static void CheckLevel(const Model& m, size_t l, uint64_t leafCount, uint64_t& nextTree) {
    const auto dims = static_cast<uint64_t>(m.initialShape_.size());
    const auto& level = m.levels_[l];
    const auto& anchors = m.anchors_[l];
    if (level.firstTree != nextTree || level.treeCount > m.trees_.size() - nextTree)
      Fail("the cascade's trees do not tile its levels");
    nextTree += level.treeCount;
    if (anchors.size() != m.deltas_[l].size()) Fail("feature pixel anchors and offsets differ in number");
    for (unsigned long a : anchors)
      if (a >= dims / 2) Fail("a feature pixel is anchored to a point the shape does not have");
    for (uint32_t t = level.firstTree; t < level.firstTree + level.treeCount; ++t)
      CheckTree(m, m.trees_[t], anchors.size(), leafCount);
  }

  // Everything Fit indexes lies inside its array, whatever the file held.
  static void Check(const Model& m) {
    const auto dims = static_cast<uint64_t>(m.initialShape_.size());
    if (dims % 2 != 0) Fail("the initial shape has an odd number of coordinates");
    const uint64_t leafCount = dims == 0 ? 0 : (m.leaves_ ? m.leaves_->floats() / dims : 0);
    if (m.anchors_.size() != m.levels_.size() || m.deltas_.size() != m.levels_.size())
      Fail("the cascade's levels and feature pixels do not match");
    uint64_t nextTree = 0;
    for (size_t l = 0; l < m.levels_.size(); ++l) CheckLevel(m, l, leafCount, nextTree);
    if (nextTree != m.trees_.size()) Fail("the cascade's trees do not tile its levels");
  }

  using Forests = std::vector<std::vector<dlib::impl::regression_tree>>;

  // dlib's own format, as dlib::deserialize(shape_predictor&) reads it: the shape and feature
  // pixels into m, the trees into forests.
  static void ReadSource(const fs::path& source, Model& m, Forests& forests) {
    std::ifstream in(source, std::ios::binary);
    if (!in) Fail("cannot open the file");
    try {
      int version = 0;
      dlib::deserialize(version, in);
      if (version != 1) Fail("unexpected version " + std::to_string(version) + " of dlib::shape_predictor");
      dlib::deserialize(m.initialShape_, in);
      dlib::deserialize(forests, in);
      dlib::deserialize(m.anchors_, in);
      dlib::deserialize(m.deltas_, in);
    } catch (const dlib::serialization_error& e) {
      Fail(e.what());
    }
  }

  // A tree's splits into the model's, and its leaves at `leaf`, which moves past them.
  static void AddTree(const dlib::impl::regression_tree& tree, uint64_t firstLeaf, Model& m, float*& leaf) {
    const auto dims = static_cast<size_t>(m.initialShape_.size());
    m.trees_.push_back(
        {static_cast<uint32_t>(m.splits_.size()), static_cast<uint32_t>(tree.splits.size()), firstLeaf});
    for (const auto& split : tree.splits) {
      if (split.idx1 > std::numeric_limits<uint32_t>::max() ||
          split.idx2 > std::numeric_limits<uint32_t>::max())
        Fail("a split compares a feature pixel the level does not have");
      m.splits_.push_back(
          {static_cast<uint32_t>(split.idx1), static_cast<uint32_t>(split.idx2), split.thresh});
    }
    for (const auto& values : tree.leaf_values) {
      if (static_cast<size_t>(values.size()) != dims) Fail("a leaf vector does not match the shape");
      std::memcpy(leaf, &values(0), dims * sizeof(float));
      leaf += dims;
    }
  }

  static std::shared_ptr<Model> ParseSource(const fs::path& source) {
    auto m = std::make_shared<Model>();
    Forests forests;
    ReadSource(source, *m, forests);
    const auto dims = static_cast<size_t>(m->initialShape_.size());
    if (dims == 0) return m;  // nothing to fit with; the caller says so
    size_t leafCount = 0;
    for (const auto& forest : forests)
      for (const auto& tree : forest) {
        if (tree.leaf_values.size() != tree.splits.size() + 1)
          Fail("a regression tree does not have one leaf more than splits");
        leafCount += tree.leaf_values.size();
      }
    m->leaves_ = std::make_unique<Model::LeafBlock>(leafCount * dims);
    float* leaf = m->leaves_->data();
    uint64_t nextLeaf = 0;
    for (auto& forest : forests) {
      m->levels_.push_back({static_cast<uint32_t>(m->trees_.size()), static_cast<uint32_t>(forest.size())});
      for (const auto& tree : forest) {
        AddTree(tree, nextLeaf, *m, leaf);
        nextLeaf += tree.leaf_values.size();
      }
      std::vector<dlib::impl::regression_tree>().swap(forest);  // keeps the peak near one model's size
    }
    Check(*m);
    return m;
  }

  static uint64_t TablesBytes(const Header& h) {
    return sizeof(Header) + h.shapeFloats * sizeof(float) + h.levelCount * (sizeof(Model::Level) + 4) +
           h.featureCount * 12 + h.treeCount * sizeof(Model::Tree) + h.splitCount * sizeof(Model::Split);
  }

  static Header HeaderFor(const Model& m, SourceStamp stamp) {
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.byteOrder = kByteOrder;
    h.headerBytes = sizeof(Header);
    h.sourceSize = stamp.size;
    h.sourceModified = stamp.modified;
    h.shapeFloats = static_cast<uint32_t>(m.initialShape_.size());
    h.levelCount = static_cast<uint32_t>(m.levels_.size());
    for (const auto& a : m.anchors_) h.featureCount += a.size();
    h.treeCount = m.trees_.size();
    h.splitCount = m.splits_.size();
    h.leafCount = h.shapeFloats == 0 ? 0 : m.leaves_->floats() / h.shapeFloats;
    h.leavesOffset = (TablesBytes(h) + kPage - 1) / kPage * kPage;
    h.fileBytes = h.leavesOffset + m.leaves_->bytes();
    return h;
  }

  template <typename T>
  static void Put(std::ostream& out, const T* data, size_t count) {
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(T)));
  }

  static void Write(const Model& m, SourceStamp stamp, const fs::path& file) {
    const Header h = HeaderFor(m, stamp);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    Put(out, &h, 1);
    Put(out, m.initialShape_.begin(), h.shapeFloats);
    Put(out, m.levels_.data(), m.levels_.size());
    for (const auto& a : m.anchors_) {
      const auto n = static_cast<uint32_t>(a.size());
      Put(out, &n, 1);
    }
    for (const auto& level : m.anchors_)
      for (unsigned long a : level) {
        const auto anchor = static_cast<uint32_t>(a);
        Put(out, &anchor, 1);
      }
    for (const auto& level : m.deltas_)
      for (const auto& d : level) {
        const float xy[2] = {d.x(), d.y()};
        Put(out, xy, 2);
      }
    Put(out, m.trees_.data(), m.trees_.size());
    Put(out, m.splits_.data(), m.splits_.size());
    const std::vector<char> padding(h.leavesOffset - TablesBytes(h), 0);
    Put(out, padding.data(), padding.size());
    Put(out, m.leaves_->data(), m.leaves_->floats());
    out.close();
    if (!out) Fail("cannot write " + file.string());
  }

  // A file descriptor that closes itself.
  struct Fd {
    int fd = -1;
    ~Fd() {
      if (fd >= 0) close(fd);
    }
  };

  static bool ReadAll(int fd, void* into, size_t bytes, uint64_t offset) {
    auto* p = static_cast<char*>(into);
    while (bytes > 0) {
      const ssize_t n = pread(fd, p, bytes, static_cast<off_t>(offset));
      if (n <= 0) return false;
      p += n;
      bytes -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }

  template <typename T>
  static bool ReadVector(int fd, std::vector<T>& v, uint64_t count, uint64_t& offset) {
    v.resize(count);
    if (!ReadAll(fd, v.data(), count * sizeof(T), offset)) return false;
    offset += count * sizeof(T);
    return true;
  }

  // The compact copy, or null when there is none for this source (absent, stale, cut short or odd).
  static std::shared_ptr<Model> ReadCache(const fs::path& file, SourceStamp stamp) {
    Fd f{open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return nullptr;
    struct stat st {};
    Header h{};
    if (fstat(f.fd, &st) != 0 || !ReadAll(f.fd, &h, sizeof h, 0)) return nullptr;
    // Limits far above any real model keep the sizes below from overflowing.
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.byteOrder != kByteOrder ||
        h.headerBytes != sizeof(Header) || h.sourceSize != stamp.size || h.sourceModified != stamp.modified ||
        h.shapeFloats > (1u << 16) || h.levelCount > (1u << 16) || h.featureCount > (1u << 24) ||
        h.treeCount > (1u << 24) || h.splitCount > (1u << 28) || h.leafCount > (1u << 28) ||
        h.leavesOffset != (TablesBytes(h) + kPage - 1) / kPage * kPage ||
        h.fileBytes != h.leavesOffset + h.leafCount * h.shapeFloats * sizeof(float) ||
        static_cast<uint64_t>(st.st_size) != h.fileBytes)
      return nullptr;

    auto m = std::make_shared<Model>();
    uint64_t offset = sizeof(Header);
    std::vector<float> shape;
    std::vector<uint32_t> featureCounts, anchors;
    std::vector<float> deltas;
    if (!ReadVector(f.fd, shape, h.shapeFloats, offset) ||
        !ReadVector(f.fd, m->levels_, h.levelCount, offset) ||
        !ReadVector(f.fd, featureCounts, h.levelCount, offset) ||
        !ReadVector(f.fd, anchors, h.featureCount, offset) ||
        !ReadVector(f.fd, deltas, 2 * h.featureCount, offset) ||
        !ReadVector(f.fd, m->trees_, h.treeCount, offset) ||
        !ReadVector(f.fd, m->splits_, h.splitCount, offset))
      return nullptr;
    m->initialShape_.set_size(h.shapeFloats);
    std::copy(shape.begin(), shape.end(), m->initialShape_.begin());
    uint64_t feature = 0;
    for (uint32_t n : featureCounts) {
      if (n > h.featureCount - feature) return nullptr;
      const auto first = anchors.begin() + static_cast<std::ptrdiff_t>(feature);
      m->anchors_.emplace_back(first, first + n);
      auto& d = m->deltas_.emplace_back(n);
      for (uint32_t i = 0; i < n; ++i)
        d[i] = dlib::vector<float, 2>(deltas[2 * (feature + i)], deltas[2 * (feature + i) + 1]);
      feature += n;
    }
    if (feature != h.featureCount) return nullptr;
    const size_t leafFloats = h.leafCount * h.shapeFloats;
    m->leaves_ = Model::LeafBlock::MapFile(f.fd, h.leavesOffset, leafFloats);
    if (!m->leaves_) {
      // Where the leaves cannot be mapped (pages larger than the copy's alignment), they are read.
      m->leaves_ = std::make_unique<Model::LeafBlock>(leafFloats);
      if (!ReadAll(f.fd, m->leaves_->data(), m->leaves_->bytes(), h.leavesOffset)) return nullptr;
    }
    try {
      Check(*m);
    } catch (const std::runtime_error&) {
      return nullptr;
    }
    m->fromCache_ = true;
    return m;
  }

  // Written beside its final name and renamed, so that a reader sees the whole copy or none. A folder
  // that cannot be written costs only the time the copy would have saved.
  static void WriteCache(const Model& m, SourceStamp stamp, const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const fs::path partial = file.string() + "." + std::to_string(getpid()) + ".partial";
    try {
      Write(m, stamp, partial);
      fs::rename(partial, file, ec);
    } catch (const std::exception&) {
      ec = std::make_error_code(std::errc::io_error);
    }
    if (ec) fs::remove(partial, ec);
  }
};

// ---- Loading ---------------------------------------------------------------------------------------

fs::path CompactShapePredictor::DefaultCacheDir() {
  // An XDG base folder must be absolute; a relative one is ignored, as the XDG rules say.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "facereel";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / "facereel";
  return {};
}

fs::path CompactShapePredictor::CacheFileFor(const fs::path& source, const fs::path& cacheDir) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(source, ec);
  if (ec) canonical = fs::absolute(source, ec);
  // FNV-1a of the full path: models of the same name in different folders get copies of their own.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : canonical.string()) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return cacheDir / (source.stem().string() + "-" + hex + ".compact");
}

std::shared_ptr<const CompactShapePredictor> CompactShapePredictor::Load(const fs::path& source,
                                                                         const fs::path& cacheDir) {
  CompactShapePredictorIo::SourceStamp stamp;
  try {
    stamp = CompactShapePredictorIo::StampOf(source);
  } catch (const fs::filesystem_error&) {
    CompactShapePredictorIo::Fail("cannot open the file");
  }
  const fs::path file = cacheDir.empty() ? fs::path() : CacheFileFor(source, cacheDir);
  if (!file.empty())
    if (auto cached = CompactShapePredictorIo::ReadCache(file, stamp)) return cached;
  auto model = CompactShapePredictorIo::ParseSource(source);
  if (!file.empty() && model->num_parts() > 0) CompactShapePredictorIo::WriteCache(*model, stamp, file);
  return model;
}

}  // namespace facereel
