/*
 * Builds the application's scenes in code and registers them by name with the engine's scene
 * manager. One shared builder makes the objects the compositor needs, wires them together and
 * returns the compositor; the compositor scene then adds recording on top. Construction order
 * matters: shaders are registered before materials look them up, the mask template exists before
 * the overlay takes it, and settings are applied before the references that code supplies. The
 * settings are read when a scene is built, not when it is registered.
 */
#include "compositor/compositor_scene.h"

#include "bridge/asset_resolver.h"
#include "compositor/scene_settings.h"
#include "compositor/video_capture_vizorel.h"
#include "compositor/web_cam_scene.h"
#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "host/launcher_scenes.h"
#include "host/stack_manger.h"
#include "host/toggle_selection.h"
#include "mask/face_mask_data_json.h"
#include "mask/face_mask_mesh_template.h"
#include "mask/face_mask_shader.h"
#include "mask/tracked_mesh_overlay.h"
#include "recording/replay_cam.h"

namespace facereel {

using engine::SceneObjectPtr;
using engine::World;
using nlohmann::json;

namespace {

// A unit square centred on the origin, with texture coordinates running from its lower left corner
// to its upper right. Bounds and normals are derived from the vertices and triangles, so they are
// recalculated last.
engine::MeshPtr MakeQuadMesh() {
  auto mesh = std::make_shared<engine::Mesh>();
  mesh->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
  mesh->SetUV({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  mesh->SetTriangles({0, 2, 1, 0, 3, 2});
  mesh->RecalculateBounds();
  mesh->RecalculateNormals();
  return mesh;
}

// A record for the user's photo: dynamic, so the face is found in whatever picture is used. Its own
// picture (shown when the photo source is not selected) is the demo mask when one exists.
std::shared_ptr<FaceMaskData> DefaultPhotoRecord() {
  auto record = std::make_shared<FaceMaskData>();
  record->isDynamicMode = true;
  const std::string picture = GetFilePath("mask.jpg");
  if (!picture.empty()) {
    try {
      // The JSON reader is used only for its picture loading; the rest of the record it returns is
      // dropped.
      record->image = FaceMaskDataFromJson(json{{"image", picture}, {"isDynamicMode", true}}, ".")->image;
    } catch (const std::exception& e) {
      // An unreadable picture costs only a warning, because the blank texture below takes its
      // place.
      engine::Log::Warning(e.what());
    }
  }
  // Guarantees that the record has an image, whether the picture was absent or failed to load.
  if (!record->image) record->image = std::make_shared<engine::Texture>(8, 8, engine::TextureFormat::RGBA32);
  return record;
}

// The default photo record stands in only when the settings have no faceMaskDatas key. A list that
// is present, even an empty one, goes to the parser, together with the settings folder or "." when
// none is given.
std::vector<std::shared_ptr<FaceMaskData>> MaskRecords(const json& settings) {
  auto o = settings.find("VideoCaptureVizorel");
  if (o != settings.end() && o->contains("faceMaskDatas")) {
    const std::filesystem::path folder = settings.value(kSettingsFolderKey, std::string("."));
    return FaceMaskDatasFromJson((*o)["faceMaskDatas"], folder);
  }
  return {DefaultPhotoRecord()};
}

SceneObjectPtr MakeFaceMaskTemplate(World& world) {
  // Registration has to come first, since the next line finds the shader by name.
  RegisterFaceMaskShader();
  auto material = std::make_shared<engine::Material>(engine::Shader::Find("FaceMask"));
  material->SetTexture("_MaskTex",
                       std::make_shared<engine::Texture>(kFaceMaskTextureSize, kFaceMaskTextureSize,
                                                         engine::TextureFormat::RGB24));
  auto mesh = std::make_shared<engine::Mesh>(MakeFaceMaskMesh());
  return MakeFaceMaskTemplateObject(world, mesh, material);
}

// Makes a scene object with a toggle that calls the handler on each change. The handler receives
// no argument, so the new value is not passed on to it. The toggle's starting state is not set
// here.
engine::Toggle& MakeToggle(World& world, const char* name, VideoCaptureVizorel& compositor,
                           void (VideoCaptureVizorel::*handler)()) {
  auto object = world.CreateObject(name);
  auto& toggle = object->AddComponent<engine::Toggle>();
  // The listener holds a reference that it checks on every call, so a change does nothing once the
  // compositor can no longer be reached through it.
  engine::Ref<VideoCaptureVizorel> target(&compositor);
  toggle.onValueChanged.AddListener([target, handler](bool) {
    if (auto* c = target.get()) (c->*handler)();
  });
  return toggle;
}

}  // namespace

VideoCaptureVizorel& BuildCompositorObjects(World& world, const json& settings) {
  // Needed before the quad's material below asks for "Unlit/Texture" by name.
  engine::RegisterBuiltinShaders();

  auto stack = world.CreateObject("StackManger");
  auto& state = stack->AddComponent<StackManger>();
  ApplySceneSettings(settings, "StackManger", state);

  auto cameraObject = world.CreateObject("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform().localPosition = {0, 0, -10};
  auto& camera = cameraObject->AddComponent<engine::Camera>();
  camera.orthographicSize = 640;

  auto audioObject = world.CreateObject("AudioSource");
  auto& audio = audioObject->AddComponent<engine::AudioSource>();

  auto faceMaskTemplate = MakeFaceMaskTemplate(world);

  // The frame quad carries the mesh, renderer, overlay and compositor as components of one object.
  auto quad = world.CreateObject("VideoCaptureVizorel");
  auto& filter = quad->AddComponent<engine::MeshFilter>();
  filter.sharedMesh = MakeQuadMesh();
  auto& renderer = quad->AddComponent<engine::MeshRenderer>();
  renderer.sharedMaterial = std::make_shared<engine::Material>(engine::Shader::Find("Unlit/Texture"));
  auto& overlay = quad->AddComponent<TrackedMeshOverlay>();
  ApplySceneSettings(settings, "TrackedMeshOverlay", overlay);
  // Set after the settings are applied, so the template built above is the one that stays.
  overlay.set_baseObject(faceMaskTemplate);
  auto& compositor = quad->AddComponent<VideoCaptureVizorel>();

  ApplySceneSettings(settings, "VideoCaptureVizorel", compositor);
  // The mask list and audio source are also assigned after the settings, which keeps these values
  // final.
  compositor.faceMaskDatas = MaskRecords(settings);
  compositor.source = &audio;

  // Creates a named object with its starting visibility and returns a handle, through which the
  // compositor can reach it later. Only "loading" starts out shown.
  auto indicator = [&world](const char* name, bool shown) {
    auto object = world.CreateObject(name);
    object->SetActive(shown);
    return engine::SceneObjectHandle(object);
  };
  compositor.play = indicator("play", false);
  compositor.loading = indicator("loading", true);
  compositor.saveloading = indicator("saveloading", false);
  compositor.custommask = &world.CreateObject("custommask")->AddComponent<engine::Image>();

  using V = VideoCaptureVizorel;
  // Ties a toggle's object name to the compositor field that refers to it and the method that
  // answers its changes, so a new option needs just one more row in the table below.
  struct OptionToggle {
    const char* name;
    engine::Ref<engine::Toggle> V::*field;
    void (V::*handler)();
  };
  const OptionToggle toggles[] = {
      {"useDlibFaceDetecterToggle", &V::useDlibFaceDetecterToggle,
       &V::OnUseDlibFaceDetecterToggleValueChanged},
      {"enableNoiseFilterToggle", &V::enableNoiseFilterToggle, &V::OnEnableNoiseFilterToggleValueChanged},
      {"enableColorCorrectionToggle", &V::enableColorCorrectionToggle,
       &V::OnEnableColorCorrectionToggleValueChanged},
      {"filterNonFrontalFacesToggle", &V::filterNonFrontalFacesToggle,
       &V::OnFilterNonFrontalFacesToggleValueChanged},
      {"displayFaceRectsToggle", &V::displayFaceRectsToggle, &V::OnDisplayFaceRectsToggleValueChanged},
      {"displayDebugFacePointsToggle", &V::displayDebugFacePointsToggle,
       &V::OnDisplayDebugFacePointsToggleValueChanged},
  };
  // Creates each toggle with its handler attached, then stores it in the compositor field its row
  // names.
  for (const auto& t : toggles) compositor.*t.field = &MakeToggle(world, t.name, compositor, t.handler);
  return compositor;
}

namespace {

void BuildCompositorScene(World& world, const json& settings) {
  VideoCaptureVizorel& compositor = BuildCompositorObjects(world, settings);
  auto recorderObject = world.CreateObject("ReplayCam");
  auto& replay = recorderObject->AddComponent<ReplayCam>();
  // The recorder shares the compositor's audio source, so this has to follow the shared build,
  // which sets it.
  replay.microphoneSource = compositor.source;

  world.CreateObject("RecordButton")->AddComponent<RecordingButton>();
}

}  // namespace

// The scene builders that need settings capture the engine by reference, so it must outlive its
// registered scenes. A scene built again sees the settings as they are at that moment.
void RegisterScenes(engine::Engine& engine) {
  engine.sceneManager().Register(kCompositorScene,
                                 [&engine](World& world) { BuildCompositorScene(world, engine.settings()); });
  engine.sceneManager().Register(kMenuScene, BuildMenuScene);
  engine.sceneManager().Register(kLicenseScene, BuildLicenseScene);
  // Scenes of the still-image and camera modes belong to other packages.
  engine.sceneManager().Register("TextureCaptureVizorel", [](World&) {});
  engine.sceneManager().Register(kLiveScene,
                                 [&engine](World& world) { BuildWebCamScene(world, engine.settings()); });
}

}  // namespace facereel
