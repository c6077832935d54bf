/*
 * Drives the overlay that shows one mesh object per face id, on a real engine and world. The
 * fixture builds a template object and a quad carrying the overlay; the template gives the overlay
 * its pool, a shown face takes an object from that pool, and a deleted face gives it back hidden.
 * Tests act through ids on the overlay, then look at the pool's list, the world's objects and the
 * log. Destruction and timed trimming happen as the engine steps, so tests of them step before
 * they check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/engine.h"
#include "mask/object_pool.h"
#include "mask/tracked_mesh.h"
#include "mask/tracked_mesh_overlay.h"

namespace facereel {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using engine::SceneObjectHandle;
using engine::SceneObjectPtr;
using engine::Vector2;
using engine::Vector3;

// Lets materials have a shader without drawing anything, since no test here looks at pixels.
class NullShader final : public engine::Shader {
 public:
  const std::string& name() const override {
    // The function returns a reference, so the string has to outlive the call.
    static const std::string n = "TestNull";
    return n;
  }
  void Shade(const engine::Material&, const engine::ShadeSpan&) const override {}
};

// A unit square in the container's plane: 4 vertices, 2 triangles, both UV sets.
std::shared_ptr<engine::Mesh> SquareMesh() {
  auto mesh = std::make_shared<engine::Mesh>();
  mesh->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
  mesh->SetTriangles({0, 1, 2, 0, 2, 3});
  mesh->SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  mesh->SetUV2({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  // Bounds and normals follow from the vertices and triangles, so they are computed last. All
  // vertices lie at z = 0, which puts the normals along the z axis.
  mesh->RecalculateBounds();
  mesh->RecalculateNormals();
  return mesh;
}

// Each call makes a new texture, so tests can tell textures apart by pointer.
engine::TexturePtr SmallTexture() {
  return std::make_shared<engine::Texture>(4, 4, engine::TextureFormat::RGB24);
}

// Opens the overlay's own state to the tests, as a variant of the overlay would see it.
class OverlayProbe : public TrackedMeshOverlay {
 public:
  // Null until the overlay has both woken and been given a template. The three pointers are
  // borrowed.
  ObjectPool* pool() const { return objectPool.get(); }
  engine::Transform* container() const { return overlayTransform.get(); }
  engine::Transform* target() const { return targetTransform.get(); }
};

struct PoolCounts {
  int inUse = 0, free = 0;
};

// Sorts pooled objects by their own active flag: ten faces shown and eight deleted give {2, 8}.
// Handles whose object is gone are skipped, so the sum can be smaller than the pool's list.
PoolCounts Count(const ObjectPool& pool) {
  PoolCounts c;
  for (const auto& handle : pool.pooledObjects()) {
    auto object = handle.lock();
    if (!object) continue;
    ++(object->activeSelf() ? c.inUse : c.free);
  }
  return c;
}

// The compositor's layout: a frame quad under a root, the overlay on the quad, the template beside.
class OverlayTest : public ::testing::Test {
 protected:
  // The quad gets its parent before the overlay is added, because the container is expected under
  // that same parent. No build is open, so container and pool exist when the constructor ends.
  OverlayTest() {
    auto& world = engine.world();
    templateObject = MakeFaceMaskTemplateObject(world, templateMesh, templateMaterial);
    root = world.CreateObject("Canvas");
    quad = world.CreateObject("VideoCaptureVizorel");
    quad->transform().SetParent(&root->transform());
    overlay = &quad->AddComponent<OverlayProbe>();
    overlay->set_baseObject(templateObject);
  }

  // Looks the pool up again at each call, so it follows the overlay when a new template replaces
  // the pool. Not for use while the overlay has none.
  ObjectPool& pool() { return *overlay->pool(); }

  // Faces 1..n shown.
  void ShowFaces(int n) {
    // A failed ASSERT leaves just this helper: the calling test is marked as failed but runs on.
    for (int id = 1; id <= n; ++id) ASSERT_NE(overlay->CreateObject(id, SmallTexture()), nullptr) << id;
  }

  // Mesh objects copied from the template that the world still holds.
  int LiveCopies() {
    int n = 0;
    // Copies carry the template's name, so the template itself is excluded by pointer. Searching
    // the world also finds objects that the pool no longer lists.
    for (const auto& object : engine.world().objects())
      if (object->name() == "FaceMaskTrackedMesh" && object != templateObject) ++n;
    return n;
  }

  // Declared first and so destroyed last, after the handles and shared resources below.
  engine::Engine engine;  // 30 frames per game second
  std::shared_ptr<engine::Mesh> templateMesh = SquareMesh();
  std::shared_ptr<engine::Material> templateMaterial =
      std::make_shared<engine::Material>(std::make_shared<NullShader>());
  SceneObjectPtr templateObject, root, quad;
  // The component belongs to the quad, so this pointer must not be used once the quad is
  // destroyed.
  OverlayProbe* overlay = nullptr;
};

TEST_F(OverlayTest, WakeUpPutsContainerBesideQuadWithPoolOfTemplate) {
  auto* container = overlay->container();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->sceneObject().name(), "TrackedMeshOverlay");
  EXPECT_EQ(container->parent(), &root->transform());
  ASSERT_NE(overlay->pool(), nullptr);
  // Compares addresses: the pool has to be a component of the container's own object.
  EXPECT_EQ(&pool().sceneObject(), &container->sceneObject());
  EXPECT_EQ(pool().prefab.lock(), templateObject);
  // The fixture sets no size, so these are the overlay's defaults: at most 10 objects, half of
  // that number kept by trimming, one trim a second.
  EXPECT_EQ(pool().maxCount, 10);
  EXPECT_EQ(pool().prepareCount, 5);
  EXPECT_EQ(pool().Interval(), 1);
  // The template stays hidden and asleep: it keeps the shared material and its sorting order.
  EXPECT_FALSE(templateObject->activeSelf());
  EXPECT_EQ(templateObject->GetComponent<engine::MeshRenderer>()->sortingOrder, 0);
}

// Needs its own engine, because the fixture's overlay is awake from the start. Inside a build the
// template is just stored; EndBuild wakes the overlay, which then makes the pool from the size set
// meanwhile: 4 gives a maxCount of 4 and a prepareCount of 2.
TEST(OverlaySceneBuild, TemplateSetBeforeWakeUpGetsItsPoolAtWakeUp) {
  engine::Engine engine;
  auto& world = engine.world();
  world.BeginBuild();
  auto templateObject = MakeFaceMaskTemplateObject(
      world, SquareMesh(), std::make_shared<engine::Material>(std::make_shared<NullShader>()));
  auto quad = world.CreateObject("VideoCaptureVizorel");
  auto& overlay = quad->AddComponent<OverlayProbe>();
  overlay.poolSize = 4;
  overlay.set_baseObject(templateObject);
  EXPECT_EQ(overlay.pool(), nullptr);
  world.EndBuild();
  ASSERT_NE(overlay.pool(), nullptr);
  EXPECT_EQ(overlay.pool()->maxCount, 4);
  EXPECT_EQ(overlay.pool()->prepareCount, 2);
  // A missing texture is no reason to refuse a face.
  EXPECT_NE(overlay.CreateObject(1, nullptr), nullptr);
}

TEST_F(OverlayTest, FaceBeyondPoolSizeGetsNoObjectAndItsUpdatesAreIgnored) {
  ShowFaces(10);
  // Capturing starts after the ten faces are shown, so the log covers the refused face alone.
  LogCapture log;
  EXPECT_EQ(overlay->CreateObject(11, SmallTexture()), nullptr);
  EXPECT_EQ(overlay->GetObjectById(11), nullptr);
  // A wrong vertex count would log if the update reached any mesh.
  overlay->UpdateObject(11, std::vector<Vector3>{{0, 0, 0}}, nullptr, nullptr, nullptr);
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(pool().pooledObjects().size(), 10u);
  EXPECT_EQ(LiveCopies(), 10);
  // An object shares the template's mesh until its first update, so ten shared meshes prove that
  // the update for face 11 reached none of them.
  for (int id = 1; id <= 10; ++id)
    EXPECT_EQ(overlay->GetObjectById(id)->meshFilter()->sharedMesh, templateMesh);
}

TEST_F(OverlayTest, SameIdTwiceKeepsTheFirstObject) {
  TrackedMesh* first = overlay->CreateObject(5, SmallTexture());
  ASSERT_NE(first, nullptr);
  // The second call returns null, not the existing object, which callers get through
  // GetObjectById.
  EXPECT_EQ(overlay->CreateObject(5, SmallTexture()), nullptr);
  EXPECT_EQ(overlay->GetObjectById(5), first);
  EXPECT_TRUE(first->sceneObject().activeSelf());
  EXPECT_EQ(pool().pooledObjects().size(), 1u);
}

TEST_F(OverlayTest, FreedObjectComesBackWithNewIdResetTransformAndNewTexture) {
  auto firstTexture = SmallTexture(), secondTexture = SmallTexture();
  TrackedMesh* mesh = overlay->CreateObject(1, firstTexture);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->id(), 1);
  EXPECT_EQ(mesh->transform().parent(), overlay->container());
  EXPECT_EQ(mesh->sharedMaterial()->mainTexture(), firstTexture);
  auto& t = mesh->transform();
  // Spoils all three parts of the transform, so that a reset missing for any one of them shows
  // after reuse. The rotation is a quarter turn about z.
  t.localPosition = {3, 4, 5};
  t.localRotation = {0, 0, 0.7071068f, 0.7071068f};
  t.localScale = {2, 2, 2};

  overlay->DeleteObject(1);
  EXPECT_FALSE(mesh->sceneObject().activeSelf());
  EXPECT_EQ(overlay->GetObjectById(1), nullptr);

  // The pool's one object is free, so it must be reused instead of a second copy being made.
  EXPECT_EQ(overlay->CreateObject(2, secondTexture), mesh);
  EXPECT_TRUE(mesh->sceneObject().activeSelf());
  EXPECT_EQ(mesh->id(), 2);
  EXPECT_EQ(t.localPosition, (Vector3{0, 0, 0}));
  EXPECT_EQ(t.localRotation, engine::Quaternion::identity());
  EXPECT_EQ(t.localScale, (Vector3{1, 1, 1}));
  // Reads the texture by property name, where the earlier check used mainTexture(); both have to
  // reach the same slot.
  EXPECT_EQ(mesh->sharedMaterial()->GetTexture("_MainTex"), secondTexture);
  EXPECT_EQ(pool().pooledObjects().size(), 1u);
  EXPECT_EQ(LiveCopies(), 1);
  // Unknown ids are ignored.
  overlay->DeleteObject(1);
  // Id 1 belonged to this very object, which now shows face 2. A stale entry would hide it here.
  EXPECT_TRUE(mesh->sceneObject().activeSelf());
}

TEST_F(OverlayTest, ResetHidesEveryShownObjectAndForgetsIds) {
  ShowFaces(3);
  overlay->Reset();
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(overlay->GetObjectById(id), nullptr);
  // Reset returns the objects to the pool instead of destroying them.
  EXPECT_EQ(Count(pool()).free, 3);
  ShowFaces(3);  // the same ids may be shown again, from the same objects
  EXPECT_EQ(pool().pooledObjects().size(), 3u);
}

// Counts before and after one trim of a pool of ten with a prepareCount of 5. Objects in use count
// towards the five: 2 in use leave room for 3 free ones, 7 in use leave room for none.
struct TrimCase {
  int inUse, free;
  int inUseAfter, freeAfter;
};

TEST_F(OverlayTest, TrimmingEachSecondKeepsHalfThePoolAndNeverObjectsInUse) {
  const TrimCase cases[] = {{2, 8, 2, 3}, {7, 3, 7, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inUse << " in use, " << c.free << " free");
    // The second case starts with the five objects left by the first. Reset frees them, and
    // ShowFaces makes up the missing ones.
    overlay->Reset();
    ShowFaces(c.inUse + c.free);
    for (int id = c.inUse + 1; id <= c.inUse + c.free; ++id) overlay->DeleteObject(id);
    ASSERT_EQ(Count(pool()).free, c.free);

    // The routine trims on whole seconds of game time: not a frame before the next one.
    const double nextTrim = std::floor(engine.clock().time()) + 1;
    // Stops one frame short of the trim; the extra half frame absorbs rounding. Counted from a
    // whole second, the last pass starts at 28/30 and ends at 29/30, so the single step after the
    // loop reaches the full second.
    while (engine.clock().time() + 1.5 / 30 < nextTrim) {
      engine.Step();
      ASSERT_EQ(pool().pooledObjects().size(), static_cast<size_t>(c.inUse + c.free))
          << engine.clock().time();
    }
    engine.Step();
    const PoolCounts after = Count(pool());
    EXPECT_EQ(after.inUse, c.inUseAfter);
    EXPECT_EQ(after.free, c.freeAfter);
    EXPECT_EQ(LiveCopies(), c.inUseAfter + c.freeAfter);
    for (int id = 1; id <= c.inUse; ++id) {
      ASSERT_NE(overlay->GetObjectById(id), nullptr);
      EXPECT_TRUE(overlay->GetObjectById(id)->sceneObject().activeSelf());
    }
  }
}

TEST_F(OverlayTest, IntervalRestartsTrimmingOnlyOnChange) {
  ShowFaces(10);
  for (int id = 3; id <= 10; ++id) overlay->DeleteObject(id);
  const engine::RoutineId running = pool().trimmingRoutine();
  // Id 0 means that no routine runs.
  ASSERT_NE(running, 0);

  // Setting the value it already has must leave the running routine alone, or repeated calls would
  // keep restarting the wait.
  pool().set_Interval(1);
  EXPECT_EQ(pool().trimmingRoutine(), running);
  EXPECT_TRUE(pool().IsRoutineRunning(running));

  // Interval 0 switches trimming off: three game seconds pass below and all ten objects stay.
  pool().set_Interval(0);
  EXPECT_EQ(pool().trimmingRoutine(), 0);
  EXPECT_FALSE(pool().IsRoutineRunning(running));
  engine.RunFrames(90);
  EXPECT_EQ(pool().pooledObjects().size(), 10u);

  // A new interval starts a new routine, which trims at once.
  pool().set_Interval(2);
  const engine::RoutineId restarted = pool().trimmingRoutine();
  EXPECT_NE(restarted, 0);
  EXPECT_NE(restarted, running);
  // No engine step lies between the new interval and this check, so the first trim ran inside
  // set_Interval: 2 in use and 8 free became 5.
  EXPECT_EQ(pool().pooledObjects().size(), 5u);

  pool().set_enabled(false);
  EXPECT_EQ(pool().trimmingRoutine(), 0);
  EXPECT_FALSE(pool().IsRoutineRunning(restarted));
  // Enabling starts a routine again without another call to set_Interval.
  pool().set_enabled(true);
  EXPECT_TRUE(pool().IsRoutineRunning(pool().trimmingRoutine()));
}

TEST_F(OverlayTest, OverlayTransformMirrorsQuadAndAbsentQuadKeepsSize) {
  auto& q = quad->transform();
  q.localPosition = {1, 2, 3};
  q.localRotation = {0, 0, 0.7071068f, 0.7071068f};
  // The scale doubles as the size: width and height are its x and y.
  q.localScale = {320, 240, 1};
  overlay->UpdateOverlayTransform(&q);
  auto* container = overlay->container();
  // Local values can be copied unchanged because container and quad share a parent.
  EXPECT_EQ(container->localPosition, q.localPosition);
  EXPECT_EQ(container->localRotation, q.localRotation);
  EXPECT_EQ(container->localScale, q.localScale);
  EXPECT_EQ(overlay->target(), &q);
  EXPECT_EQ(overlay->width(), 320);
  EXPECT_EQ(overlay->height(), 240);

  // Null clears the target and nothing else; the last known size and the container's transform
  // stay.
  overlay->UpdateOverlayTransform(nullptr);
  EXPECT_EQ(overlay->target(), nullptr);
  EXPECT_EQ(overlay->width(), 320);
  EXPECT_EQ(overlay->height(), 240);
  EXPECT_EQ(container->localScale, (Vector3{320, 240, 1}));
}

TEST_F(OverlayTest, UpdateObjectReplacesOnlyWhatIsGivenOnTheObjectsOwnMesh) {
  // Tilted out of the template's plane, so the normals must change with the vertices.
  const std::vector<Vector3> vertices = {
      {-0.4f, 0, -0.2f}, {0.3f, 0, -0.2f}, {0.3f, 0.1f, 0.4f}, {-0.4f, 0.1f, 0.4f}};
  // The template's two triangles with their winding reversed, so the list differs from the
  // original while all indices stay valid.
  const std::vector<int> triangles = {0, 2, 1, 0, 3, 2};
  const std::vector<Vector2> uv = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}};
  const std::vector<Vector2> uv2 = {{0.2f, 0.2f}, {0.8f, 0.2f}, {0.8f, 0.8f}, {0.2f, 0.8f}};
  // A copy by value, which writes through the shared pointer cannot change.
  const engine::Mesh original = *templateMesh;

  // Vertices alone go first, while the object's mesh still has the template's triangles and UV
  // sets. The second pass takes the same object from the pool.
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "triangles and UV sets given" : "vertices only");
    overlay->Reset();
    TrackedMesh* tm = overlay->CreateObject(given ? 2 : 1, nullptr);
    ASSERT_NE(tm, nullptr);
    LogCapture log;
    overlay->UpdateObject(tm->id(), vertices, given ? &triangles : nullptr, given ? &uv : nullptr,
                          given ? &uv2 : nullptr);
    EXPECT_TRUE(log.texts().empty());

    // Fetched after the update, which is what replaces the shared template mesh by the object's
    // own.
    const engine::MeshPtr mesh = tm->meshFilter()->sharedMesh;
    ASSERT_NE(mesh, templateMesh);
    EXPECT_EQ(mesh->vertices(), vertices);
    EXPECT_EQ(mesh->triangles(), given ? triangles : original.triangles());
    EXPECT_EQ(mesh->uv(), given ? uv : original.uv());
    EXPECT_EQ(mesh->uv2(), given ? uv2 : original.uv2());
    EXPECT_EQ(mesh->bounds().min, (Vector3{-0.4f, 0, -0.2f}));
    EXPECT_EQ(mesh->bounds().max, (Vector3{0.3f, 0.1f, 0.4f}));
    // Recomputing on a copy gives the normals that belong to the final vertices and triangles,
    // whichever of them were replaced.
    engine::Mesh expected = *mesh;
    expected.RecalculateNormals();
    EXPECT_EQ(mesh->normals(), expected.normals());
    EXPECT_NE(mesh->normals(), original.normals());
  }
  // The template's mesh is never written.
  EXPECT_EQ(templateMesh->vertices(), original.vertices());
  EXPECT_EQ(templateMesh->normals(), original.normals());
}

TEST_F(OverlayTest, VertexCountMismatchLogsAndStillApplies) {
  TrackedMesh* tm = overlay->CreateObject(1, nullptr);
  ASSERT_NE(tm, nullptr);
  const std::vector<Vector3> five = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, 0}};
  LogCapture log;
  overlay->UpdateObject(1, five, nullptr, nullptr, nullptr);
  // The error is a report, not a refusal: five vertices replace four. The kept triangles use
  // indices 0 to 3, which still exist.
  EXPECT_EQ(log.texts(LogLevel::Error), std::vector<std::string>{"The number of vertices does not match."});
  EXPECT_EQ(tm->meshFilter()->sharedMesh->vertices(), five);
  // The 2 comes from the fifth vertex, so the bounds cover the added one too.
  EXPECT_EQ(tm->meshFilter()->sharedMesh->bounds().max, (Vector3{1, 2, 0}));
}

TEST_F(OverlayTest, TemplateWithoutTrackedMeshIsStoredButKeepsThePool) {
  ObjectPool* before = overlay->pool();
  auto plain = engine.world().CreateObject("Plain");
  plain->AddComponent<engine::MeshFilter>().sharedMesh = SquareMesh();
  LogCapture log;
  overlay->set_baseObject(plain);
  EXPECT_EQ(log.texts(LogLevel::Warning), std::vector<std::string>{"This game"
                                                                   "Object is not TrackedMesh."});
  EXPECT_EQ(overlay->baseObject(), plain);
  // Gives a deferred change of pool the chance to happen before the comparison.
  engine.Step();
  EXPECT_EQ(overlay->pool(), before);
  EXPECT_EQ(pool().prefab.lock(), templateObject);
  EXPECT_NE(overlay->CreateObject(1, nullptr), nullptr);
}

TEST_F(OverlayTest, NewTemplateReplacesPoolAndDestroysItsObjects) {
  ShowFaces(2);
  ObjectPool* before = overlay->pool();
  auto other = MakeFaceMaskTemplateObject(engine.world(), SquareMesh(), templateMaterial);
  // LiveCopies excludes just the fixture's template by pointer, so this one needs another name to
  // stay out of the count.
  other->set_name("Other");
  overlay->set_baseObject(other);
  ASSERT_NE(overlay->pool(), before);
  EXPECT_EQ(pool().prefab.lock(), other);
  // Destruction takes effect during a step; before it, the old pool and its copies may still be
  // found.
  engine.Step();
  EXPECT_EQ(LiveCopies(), 0);
  EXPECT_EQ(overlay->container()->sceneObject().GetComponents<ObjectPool>().size(), 1u);
}

TEST_F(OverlayTest, EachMeshObjectDrawsItsOwnMaterialOnTop) {
  TrackedMesh* a = overlay->CreateObject(1, SmallTexture());
  TrackedMesh* b = overlay->CreateObject(2, SmallTexture());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->sharedMaterial(), b->sharedMaterial());
  EXPECT_NE(a->sharedMaterial(), templateMaterial);
  // Asking for material() must not make yet another copy.
  EXPECT_EQ(a->material(), a->sharedMaterial());
  a->sharedMaterial()->SetFloat("_Fade", 1);
  EXPECT_EQ(b->sharedMaterial()->GetFloat("_Fade"), 0);
  EXPECT_EQ(templateMaterial->GetFloat("_Fade"), 0);
  EXPECT_EQ(templateMaterial->mainTexture(), nullptr);
  for (auto* tm : {a, b}) {
    EXPECT_EQ(tm->meshRenderer()->sortingOrder, 32767);
    EXPECT_EQ(tm->meshCollider(), tm->sceneObject().GetComponent<engine::MeshCollider>());
  }
}

TEST_F(OverlayTest, DestroyingOverlayDestroysContainerAndAllMeshObjects) {
  ShowFaces(3);
  // Leaves one object hidden, so that both free and shown objects are covered.
  overlay->DeleteObject(2);
  // Weak handles and a copy of the list are taken now, because overlay and pool are gone after the
  // step.
  const SceneObjectHandle container = overlay->container()->sceneObject().weak_from_this();
  std::vector<SceneObjectHandle> meshes = pool().pooledObjects();
  engine.world().Destroy(*quad);
  engine.Step();
  EXPECT_TRUE(container.expired());
  for (const auto& m : meshes) EXPECT_TRUE(m.expired());
  EXPECT_EQ(LiveCopies(), 0);
  EXPECT_FALSE(templateObject->destroyRequested());
}

TEST_F(OverlayTest, MissingTemplatesAreReported) {
  auto bare = engine.world().CreateObject("Bare");
  auto& empty = bare->AddComponent<OverlayProbe>();
  LogCapture log;
  EXPECT_EQ(empty.CreateObject(1, nullptr), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "The baseObject does not exist."));

  // A pool added by hand has no template, and GetInstance answers with null and a warning.
  auto& lonePool = bare->AddComponent<ObjectPool>();
  EXPECT_EQ(lonePool.GetInstance(), nullptr);
  EXPECT_TRUE(log.Contains(LogLevel::Warning, "prefab object is not set."));
}

TEST_F(OverlayTest, MeshObjectWithoutMaterialCannotWake) {
  auto bad = MakeFaceMaskTemplateObject(engine.world(), SquareMesh(), nullptr);
  // The template stays asleep, so this call is expected to succeed; the material is checked when a
  // copy wakes inside CreateObject. An exception here would escape the try block and fail the
  // test.
  overlay->set_baseObject(bad);
  try {
    overlay->CreateObject(1, nullptr);
    FAIL() << "a mesh object without material woke";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "material does not exist.");
  }
}

}  // namespace
}  // namespace facereel
