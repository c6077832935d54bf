/*
 * Runs the scene object model frame by frame and compares the callbacks it makes, in exact order,
 * with an expected list. A recording behaviour appends each lifecycle callback to a journal, which
 * the fixture points at its own log for the length of a test, so a missing, extra or misplaced
 * callback fails the comparison. Destruction, scene loads, posted work and resolution changes are
 * requested first and take effect in a later Step, which is why many tests check the state on both
 * sides of that call. The rest covers material and mesh copies, weak handles, host messages and
 * toggle events.
 */
#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/engine.h"

namespace facereel::engine {
namespace {

// Records every callback it gets, as "name:callback".
std::vector<std::string>* journal = nullptr;

class Recorder : public Cloneable<Recorder, Behaviour> {
 public:
  explicit Recorder(std::string t = "r") : tag(std::move(t)) {}
  std::string tag;
  // Optional hook through which a test changes the world in the middle of a frame.
  std::function<void()> onUpdate;
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override {
    // Noted before the hook runs, so whatever the hook creates is logged after this object's own
    // Update: s:Update, then c:Awake.
    Note("Update");
    if (onUpdate) onUpdate();
  }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }

 private:
  void Note(const char* what) {
    // The journal is null outside a test body, and a callback that arrives then is dropped.
    if (journal) journal->push_back(tag + ":" + what);
  }
};

class ObjectModelTest : public ::testing::Test {
 protected:
  void SetUp() override { journal = &log; }
  // The engine member is destroyed only after TearDown, so callbacks made while it shuts down must
  // no longer find the log.
  void TearDown() override { journal = nullptr; }
  std::vector<std::string> log;
  Engine engine;
};

TEST_F(ObjectModelTest, CallbacksComeInLifecycleOrder) {
  auto object = engine.world().CreateObject("a");
  object->AddComponent<Recorder>();
  EXPECT_EQ(log, (std::vector<std::string>{"r:Awake", "r:OnEnable"}));
  engine.Step();
  engine.Step();
  // Hiding and showing between frames adds one OnDisable and one OnEnable at once; Awake and Start
  // are not repeated.
  object->SetActive(false);
  object->SetActive(true);
  engine.world().Destroy(*object);
  EXPECT_FALSE(log.empty());
  engine.Step();  // destroyed at the end of this frame, after its Update
  EXPECT_EQ(
      log, (std::vector<std::string>{"r:Awake", "r:OnEnable", "r:Start", "r:Update", "r:Update",
                                     "r:OnDisable", "r:OnEnable", "r:Update", "r:OnDisable", "r:OnDestroy"}));
  EXPECT_TRUE(engine.world().objects().empty());
}

TEST_F(ObjectModelTest, ObjectsMadeAndDestroyedMidFrameFollowTheFrameOrder) {
  auto spawner = engine.world().CreateObject("spawner");
  auto& s = spawner->AddComponent<Recorder>("s");
  std::weak_ptr<SceneObject> spawned;
  // The first call finds no child and makes one; the second finds it alive and asks for its
  // destruction. The captured locals must outlive the Step calls that run this.
  s.onUpdate = [&] {
    if (spawned.lock()) {
      engine.world().Destroy(*spawned.lock());
      EXPECT_TRUE(spawned.lock()->destroyRequested());  // still there until the frame ends
      return;
    }
    auto o = engine.world().CreateObject("child");
    o->AddComponent<Recorder>("c");
    // Only a weak pointer is kept, so the child lives on through the world alone and its expiry
    // shows that the world let go of it.
    spawned = o;
  };
  engine.Step();  // s updates and makes c, which wakes at once but starts next frame
  engine.Step();  // c starts and updates; s destroys c; c goes at the end of the frame
  EXPECT_TRUE(spawned.expired());
  // In the second frame c:Start comes before s:Update, so waiting starts run ahead of the updates,
  // even that of an older object. c still gets its Update after s has asked for its destruction.
  EXPECT_EQ(log,
            (std::vector<std::string>{"s:Awake", "s:OnEnable", "s:Start", "s:Update", "c:Awake", "c:OnEnable",
                                      "c:Start", "s:Update", "c:Update", "c:OnDisable", "c:OnDestroy"}));
}

TEST_F(ObjectModelTest, HiddenObjectsWakeWhenFirstShownAndGetNoUpdates) {
  auto parent = engine.world().CreateObject("parent");
  auto child = engine.world().CreateObject("child");
  child->transform().SetParent(&parent->transform());
  // The parent must be hidden before the recorder is added; on a visible object Awake and OnEnable
  // would be logged at once.
  parent->SetActive(false);
  child->AddComponent<Recorder>();
  engine.Step();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(child->activeInHierarchy());
  parent->SetActive(true);
  engine.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"r:Awake", "r:OnEnable", "r:Start", "r:Update"}));
}

TEST_F(ObjectModelTest, CopyHasItsOwnMaterialAndMeshOnlyAfterFirstAccess) {
  auto original = engine.world().CreateObject("template");
  auto material = std::make_shared<Material>(nullptr);
  material->SetFloat("_Fade", 0.25f);
  original->AddComponent<MeshRenderer>().sharedMaterial = material;
  auto mesh = std::make_shared<Mesh>();
  mesh->SetVertices({{1, 2, 3}});
  original->AddComponent<MeshFilter>().sharedMesh = mesh;
  original->AddComponent<Recorder>();

  auto copy = engine.world().Instantiate(*original);
  auto* renderer = copy->GetComponent<MeshRenderer>();
  auto* filter = copy->GetComponent<MeshFilter>();
  ASSERT_NE(renderer, original->GetComponent<MeshRenderer>());
  EXPECT_EQ(renderer->sharedMaterial, material);  // shared until asked for
  EXPECT_EQ(filter->sharedMesh, mesh);

  // The first call replaces the shared material with a private copy; later calls must return that
  // same copy, or earlier changes to it would be lost.
  auto own = renderer->material();
  EXPECT_NE(own, material);
  EXPECT_EQ(renderer->material(), own);  // the same copy afterwards
  own->SetFloat("_Fade", 1.0f);
  // Writing 1.0 to the copy must leave the template's 0.25 alone, which shows that the values were
  // copied and not just the handle.
  EXPECT_FLOAT_EQ(material->GetFloat("_Fade"), 0.25f);
  auto ownMesh = filter->mesh();
  EXPECT_NE(ownMesh, mesh);
  EXPECT_EQ(ownMesh->vertices()[0], (Vector3{1, 2, 3}));
  EXPECT_EQ(std::count(log.begin(), log.end(), "r:Awake"), 2);  // the copy's behaviour woke too
}

TEST_F(ObjectModelTest, InstantiateCopiesChildrenAndTheActiveFlag) {
  auto root = engine.world().CreateObject("root");
  auto child = engine.world().CreateObject("child");
  child->transform().SetParent(&root->transform());
  child->transform().localPosition = {1, 2, 3};
  // Hidden before copying, so the copy has to take over a flag that differs from that of a new
  // object.
  root->SetActive(false);
  auto copy = engine.world().Instantiate(*root);
  EXPECT_FALSE(copy->activeSelf());
  ASSERT_EQ(copy->transform().children().size(), 1u);
  EXPECT_EQ(copy->transform().children()[0]->localPosition, (Vector3{1, 2, 3}));
  // The copied child hangs under the copied root, while the root itself comes out without a
  // parent.
  EXPECT_EQ(copy->transform().parent(), nullptr);
}

TEST_F(ObjectModelTest, WeakHandlesTellWhetherTheObjectStillExists) {
  auto object = engine.world().CreateObject("a");
  auto& recorder = object->AddComponent<Recorder>();
  Ref<Recorder> ref(&recorder);
  std::weak_ptr<SceneObject> handle = object;
  // Gives up the test's own shared pointer; the reference staying valid shows that the world keeps
  // the object alive.
  object.reset();
  EXPECT_TRUE(ref);
  // The locked pointer is a temporary that ends with this statement, so it cannot hold the object
  // past the Step below.
  engine.world().Destroy(*handle.lock());
  engine.Step();
  EXPECT_TRUE(handle.expired());
  EXPECT_FALSE(ref);
}

TEST_F(ObjectModelTest, ScenesLoadByNameAtTheStartOfTheNextFrame) {
  engine.sceneManager().Register("one",
                                 [](World& w) { w.CreateObject("first")->AddComponent<Recorder>("1"); });
  engine.sceneManager().Register("two",
                                 [](World& w) { w.CreateObject("second")->AddComponent<Recorder>("2"); });
  engine.sceneManager().LoadScene("one");
  // LoadScene has only noted the request so far; the scene's set-up function runs inside the next
  // Step.
  EXPECT_EQ(engine.world().Find("first"), nullptr);
  engine.Step();
  EXPECT_NE(engine.world().Find("first"), nullptr);
  engine.sceneManager().LoadScene("two");
  engine.Step();
  EXPECT_EQ(engine.world().Find("first"), nullptr);
  // The old scene is taken down before the new one is built, so 1:OnDestroy precedes 2:Awake, and
  // object 1 gets no second Update in the frame that replaces it.
  EXPECT_EQ(log, (std::vector<std::string>{"1:Awake", "1:OnEnable", "1:Start", "1:Update", "1:OnDisable",
                                           "1:OnDestroy", "2:Awake", "2:OnEnable", "2:Start", "2:Update"}));
}

TEST_F(ObjectModelTest, HostMessagesReachTheNamedObjectsHandler) {
  auto object = engine.world().CreateObject("Receiver");
  auto& r = object->AddComponent<Recorder>();
  std::string got;
  r.RegisterMessage("hello", [&](const std::string& arg) { got = arg; });
  // The argument has to arrive whole, with the # still in it.
  EXPECT_TRUE(engine.SendMessage("Receiver", "hello", "a#b"));
  EXPECT_EQ(got, "a#b");
  LogCapture capture;
  EXPECT_FALSE(engine.SendMessage("Receiver", "unknown", ""));
  EXPECT_FALSE(engine.SendMessage("Nobody", "hello", ""));
  // One send names a missing handler and the other a missing object; both return false, and
  // together they leave two warnings.
  EXPECT_EQ(capture.texts(LogLevel::Warning).size(), 2u);
}

TEST_F(ObjectModelTest, WorkPostedFromAnotherThreadRunsAtTheNextFrame) {
  int ran = 0;
  // Joining first means the post has finished before the check, so a count of 0 shows that the
  // work was queued and not run on the posting thread.
  std::thread([&] { engine.mainThread().Post([&] { ++ran; }); }).join();
  EXPECT_EQ(ran, 0);
  engine.Step();
  EXPECT_EQ(ran, 1);
}

TEST_F(ObjectModelTest, HostCallsFailLikeHostExceptionsWithoutAHost) {
  EXPECT_THROW(engine.host().CallStatic("com.x.Y", "Call"), HostException);
}

TEST_F(ObjectModelTest, ResolutionRequestsApplyAtTheNextFrame) {
  engine.screen().SetResolution(1080, 1920);
  EXPECT_EQ(engine.screen().width(), 720);
  engine.Step();
  EXPECT_EQ(engine.screen().width(), 1080);
  // The image is resized together with the reported width, so the two agree once the frame has
  // run.
  EXPECT_EQ(engine.screen().image().cols, 1080);
}

TEST(ToggleTest, FiresOnlyOnChange) {
  Engine engine;
  auto& toggle = engine.world().CreateObject("t")->AddComponent<Toggle>();
  std::vector<bool> seen;
  toggle.onValueChanged.AddListener([&](bool v) { seen.push_back(v); });
  // The toggle starts off, so this sets the value it already has and fires nothing. Of the four
  // calls only the second and the last change it, giving true, then false.
  toggle.set_isOn(false);
  toggle.set_isOn(true);
  toggle.set_isOn(true);
  toggle.set_isOn(false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace facereel::engine
