// Scene start, the host's start messages, the session set-up Run and teardown.
#include "compositor/video_capture_vizorel.h"

#include <algorithm>
#include <cmath>

#include "bridge/asset_resolver.h"
#include "compositor/frame_geometry.h"
#include "compositor/number_text.h"
#include "compositor/start_parameters.h"
#include "compositor/template_reader.h"
#include "detection/face_detection.h"
#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/engine.h"
#include "host/host_bridge.h"
#include "host/stack_manger.h"
#include "mask/forehead.h"
#include "mask/tracked_mesh.h"
#include "mask/tracked_mesh_overlay.h"
#include "recording/replay_cam.h"

namespace facereel {

using engine::Engine;
using engine::Log;
using engine::ReportSessionEvent;
using engine::SessionEventKind;

// Start points this at the running compositor. OnDestroy and the destructor clear it only while it
// still names the object going away, so a newer instance that has taken over stays reachable.
VideoCaptureVizorel* VideoCaptureVizorel::_instace = nullptr;

// Written out because the unique_ptr members rule out a default copy. A copy takes the options and
// session values listed here, while its working objects start empty until its own Run makes them.
// A field left out of this list starts at its header default in the copy, so a new option has to
// be added here to survive cloning.
VideoCaptureVizorel::VideoCaptureVizorel(const VideoCaptureVizorel& other)
    : engine::Cloneable<VideoCaptureVizorel, engine::Behaviour>(other),
      useDlibFaceDetecter(other.useDlibFaceDetecter),
      extendForehead(other.extendForehead),
      makeBothEyesTransparent(other.makeBothEyesTransparent),
      makeMouthTransparent(other.makeMouthTransparent),
      enableNoiseFilter(other.enableNoiseFilter),
      enableColorCorrection(other.enableColorCorrection),
      filterNonFrontalFaces(other.filterNonFrontalFaces),
      frontalFaceRateLowerLimit(other.frontalFaceRateLowerLimit),
      displayFaceRects(other.displayFaceRects),
      displayDebugFacePoints(other.displayDebugFacePoints),
      prefetchFrames(other.prefetchFrames),
      maskFeather(other.maskFeather),
      skinColorMatching(other.skinColorMatching),
      colorTransfer(other.colorTransfer),
      boundaryBlend(other.boundaryBlend),
      matchMaskSharpness(other.matchMaskSharpness),
      matchGrain(other.matchGrain),
      fadeInFrames(other.fadeInFrames),
      refitLandmarks(other.refitLandmarks),
      holdLostFaces(other.holdLostFaces),
      sceneCutThreshold(other.sceneCutThreshold),
      maxMaskGrowth(other.maxMaskGrowth),
      checkFacePlausibility(other.checkFacePlausibility),
      useBlazeFaceDetector(other.useBlazeFaceDetector),
      followFacesAtTheEdge(other.followFacesAtTheEdge),
      smallFaceSearchInterval(other.smallFaceSearchInterval),
      antialiasMaskEdges(other.antialiasMaskEdges),
      faces(other.faces),
      faceOrder(other.faceOrder),
      faceMap(other.faceMap),
      screenFitsTemplate(other.screenFitsTemplate),
      screenWidth(other.screenWidth),
      screenHeight(other.screenHeight),
      startFrame(other.startFrame),
      webCamSource(other.webCamSource),
      starttime(other.starttime),
      videostarttime(other.videostarttime),
      faceMaskDatas(other.faceMaskDatas),
      audiopath(other.audiopath),
      videolenth(other.videolenth),
      maxFrame(other.maxFrame),
      photoFace(other.photoFace),
      maxPhotoMegapixels(other.maxPhotoMegapixels) {}

VideoCaptureVizorel::~VideoCaptureVizorel() {
  if (_instace == this) _instace = nullptr;
}

// The handle does not keep its object alive, so it is locked first; when there is no object behind
// it, the call does nothing.
void VideoCaptureVizorel::Show(const engine::SceneObjectHandle& object, bool shown) {
  if (auto o = object.lock()) o->SetActive(shown);
}

// Ties each message name the host sends to its method. The lambdas hold a bare `this`, so they
// must not be called once this object is gone.
void VideoCaptureVizorel::RegisterMessages() {
  RegisterMessage("fromandroidmain", [this](const std::string& s) { fromandroidmain(s); });
  RegisterMessage("fromandroidwithoutpath", [this](const std::string& s) { fromandroidwithoutpath(s); });
  RegisterMessage("fromandroid1", [this](const std::string& s) { fromandroid1(s); });
  RegisterMessage("fromandroid", [this](const std::string& s) { fromandroid(s); });
  RegisterMessage("fromandroid2", [this](const std::string& s) { fromandroid2(s); });
}

// Chooses one of three ways into a session: the live camera, a wait for the host's start message
// on Android, or the bundled "3.mp4" elsewhere. Only the last calls Run directly from here.
void VideoCaptureVizorel::Start() {
  auto& engine = Engine::Current();
  RegisterMessages();
  engine.screen().SetResolution(720, 1280, true);
  engine.screen().sleepTimeout = engine::Screen::kNeverSleep;
  _instace = this;
  Register();
  Show(play, false);
  // Made here so that the reader exists before a video is opened; Run makes one only if there is
  // none and otherwise opens the next template with this same reader.
  capture = std::make_unique<TemplateReader>();
  Show(loading, true);
  Show(saveloading, false);
  Log::Info("else ");
  if (webCamSource) return StartWebCam();
  // No paths are known yet on Android. The session's inputs arrive later through fromandroidmain
  // or fromandroidwithoutpath, so Start ends without a set-up.
  if (engine.application().isAndroid()) {
    HostBridge::ShowSplash();
    return;
  }
  StackManger::_instace->facefrompath = false;
  ResolveModelPaths();
  couple_avi_filepath = GetFilePath("3.mp4");
  ReportSessionEvent(SessionEventKind::SessionStarted, couple_avi_filepath);
  Run();
}

// Only turns file names into paths; the models are loaded by Run, so this has to come before it. A
// path that leads to no usable model shows up there as a ModelUnavailable or ModelFallback report
// rather than here.
void VideoCaptureVizorel::ResolveModelPaths() {
  haarcascade_frontalface_alt_xml_filepath = GetFilePath("haarcascade_frontalface_alt.xml");
  sp_human_face_68_dat_filepath = GetDlibFilePath("sp_human_face_68.dat");
  blazeface_short_range_128_onnx_filepath = GetFilePath(kBlazeFaceModelName);
}

// Stores the inputs of a recorded session: field 0 is the template video, 1 the photo, 2 the
// length, 3 the sound track and 4 the look, with the screen size parsed separately. It does not
// call Run itself but ends by handing over to ReplayCam::save1, so every input must be stored
// before that last line.
void VideoCaptureVizorel::fromandroidmain(const std::string& s) {
  // The string is checked before anything changes: a malformed one must not start half a session.
  std::string problem;
  const auto start = ParseStartParameters(s, problem);
  if (!start) {
    Log::Error(problem);
    return ReportSessionEvent(SessionEventKind::StartRejected, problem);
  }
  const auto& f = start->fields;
  // A start message after an earlier one begins a new recorded session. The routines of the earlier
  // one (its sound track loading, its clock, its delayed start of the recording) would otherwise run
  // on beside the new one, share its seconds counter and end it early with a recording of a few
  // frames. A preview's clock, before any start message, is left to run out as it does.
  if (ReplayCam::_instace && ReplayCam::_instace->startrec) StopAllRoutines();
  videostarttime = 0;
  // Makes the next BuildMaskMeshTemplate treat its copy as the first of a session, which records
  // it in newBaseObject and lets the forehead be added.
  isfirsttime = false;
  Show(saveloading, false);
  StackManger::_instace->liveface = false;
  StackManger::_instace->facefrompath = true;
  Log::Info("fromandroid path" + s);
  ReportSessionEvent(SessionEventKind::SessionStarted, s);
  facemaskpath = f[1];
  // Kept as text because the length may be the word "auto" (kAutoLength) instead of a number of
  // seconds.
  videolenth = f[2];
  ResolveModelPaths();
  couple_avi_filepath = f[0];
  audiopath = f[3];
  // Run may replace this size later: a set screenWidth and screenHeight, or else
  // screenFitsTemplate, takes precedence over the size in the message.
  Engine::Current().screen().SetResolution(start->width, start->height, true);
  // "0" gives a mask with forehead and no colour correction; any other value gives the reverse.
  // Both options are read during Run, by BuildMaskMeshTemplate and SetTogglesFromOptions, so they
  // have to be settled before it.
  if (f[4] == "0") {
    Log::Info("0");
    extendForehead = true;
    enableColorCorrection = false;
  } else {
    Log::Info("1");
    extendForehead = false;
    enableColorCorrection = true;
  }
  Log::Info("audiopath path" + f[3]);
  Show(play, false);
  Show(loading, true);
  if (ReplayCam::_instace) ReplayCam::_instace->save1();
}

// Takes the whole message as the video path and sets up at once. The photo path is emptied so that
// one from an earlier session is not carried over; the length, the sound path and isfirsttime stay
// as they were.
void VideoCaptureVizorel::fromandroidwithoutpath(const std::string& v) {
  StackManger::_instace->facefrompath = false;
  Log::Info("fromandroid path" + v);
  facemaskpath.clear();
  ResolveModelPaths();
  couple_avi_filepath = v;
  Run();
}

void VideoCaptureVizorel::fromandroid1(const std::string&) {
  OnVideoCaptureVizorelButtonClick();
}

void VideoCaptureVizorel::fromandroid(const std::string&) {
  Engine::Current().sceneManager().LoadScene("TextureCaptureVizorel");
}

void VideoCaptureVizorel::fromandroid2(const std::string&) {
  Engine::Current().sceneManager().LoadScene("WebCamTextureVizorel");
}

void VideoCaptureVizorel::OnVideoCaptureVizorelButtonClick() {
  Engine::Current().sceneManager().LoadScene("VideoCaptureVizorel");
}

// Copies the overlay's base object, adapts the copy to the current options and makes it the new
// base. The next Run therefore copies this copy, with its changes, and each step has to cope with
// a base that was already adapted. Needs a non-null meshOverlay, which Run checks.
void VideoCaptureVizorel::BuildMaskMeshTemplate() {
  auto* overlay = meshOverlay.get();
  auto base = overlay->baseObject();
  if (!base) {
    Log::Error("The baseObject does not exist.");
    return ReportSessionEvent(SessionEventKind::MaskUnusable, "The baseObject does not exist.");
  }
  auto copy = Engine::Current().world().Instantiate(*base);
  copy->set_name("CustomFaceMaskTrackedMesh");
  tm = copy->GetComponent<TrackedMesh>();
  // Entered by the first set-up after a start message, or by the very first one. A later Run
  // without a new message skips it and leaves newBaseObject alone.
  if (!isfirsttime) {
    Log::Info("isfirsttime  false;");
    isfirsttime = true;
    newBaseObject = copy;
    // After an earlier session in this scene the current template already carries the forehead;
    // extending it again would be refused and leave the session without a set-up.
    if (extendForehead && tm) {
      auto mesh = tm->meshFilter()->mesh();
      // A mesh of 68 vertices has no forehead points yet; any other count is left as it is.
      if (mesh->vertexCount() == 68) ExtendForehead(*mesh);
    }
  }
  if (tm) {
    auto material = tm->meshRenderer()->sharedMaterial;
    auto maskTex = material ? material->GetTexture("_MaskTex") : nullptr;
    if (material) material->coverageEdges = antialiasMaskEdges;
    // The existing texture supplies the size of its replacement, so a material without a
    // "_MaskTex" is left without one. The new alpha mask is drawn from the mesh's uv2 points,
    // which is why this follows the forehead step.
    if (maskTex) {
      const auto& uv2 = tm->meshFilter()->sharedMesh->uv2();
      const float w = static_cast<float>(maskTex->width()), h = static_cast<float>(maskTex->height());
      // With a feather above 0 the free function of the namespace draws the mask; it needs the
      // qualified name because the member function of the same name would hide it. At 0 the member
      // function draws the plain mask.
      material->SetTexture(
          "_MaskTex",
          maskFeather > 0
              ? facereel::CreateFaceMaskAlphaMaskTexture(w, h, uv2, makeBothEyesTransparent,
                                                         makeMouthTransparent, maskFeather)
              : CreateFaceMaskAlphaMaskTexture(w, h, uv2, makeBothEyesTransparent, makeMouthTransparent));
    }
  }
  overlay->set_baseObject(copy);
}

// Assumes that one world unit is one frame pixel, which holds because Run scales the transform to
// the frame's size. The frame's width and height must be above zero, as both are divisors.
void VideoCaptureVizorel::FitFrameToScreen() {
  auto& engine = Engine::Current();
  const float sw = static_cast<float>(engine.screen().width()),
              sh = static_cast<float>(engine.screen().height());
  const float fw = static_cast<float>(frameWidth), fh = static_cast<float>(frameHeight);
  const float w = sw / fw, h = sh / fh;
  // An orthographic size is half the height in view. On a 720 x 1280 screen a 1920 x 1080 frame
  // gives w = 0.375 and h = 1.19, so the width decides: 1920 * 1280 / 720 * 0.5 = 1706.7, which
  // shows exactly 1920 units across and leaves bands above and below. When h is the smaller or
  // they are equal, half the frame's height fits it from top to bottom.
  const float size = w < h ? fw * sh / sw * 0.5f : fh * 0.5f;
  if (auto* cameraObject = engine.world().FindWithTag("MainCamera"))
    if (auto* camera = cameraObject->GetComponent<engine::Camera>()) camera->orthographicSize = size;
  // Noted even when no camera was found, so FitFrameToScreenIfResized does not try again until the
  // screen's size changes.
  fittedScreen_ = {engine.screen().width(), engine.screen().height()};
}

void VideoCaptureVizorel::FitFrameToScreenIfResized() {
  const auto& screen = Engine::Current().screen();
  if (frameWidth > 0 && frameHeight > 0 && fittedScreen_ != cv::Size(screen.width(), screen.height()))
    FitFrameToScreen();
}

// Needs a capture unless the live camera is there, so Run calls it only after making one. With
// webCamSource set but no camera present, the size is asked of the reader instead.
cv::Size VideoCaptureVizorel::TemplateFrameSize() const {
  auto* camera = webCamSource ? Engine::Current().webCam() : nullptr;
  const cv::Size source = camera ? camera->frameSize()
                                 : cv::Size(static_cast<int>(capture->get(cv::CAP_PROP_FRAME_WIDTH)),
                                            static_cast<int>(capture->get(cv::CAP_PROP_FRAME_HEIGHT)));
  // A reader that is not open, or a source that states no size yet, gets 320 x 240, so the
  // textures and matrices built from the result have a real size. Otherwise the long side is held
  // to maxFrame: 3840 x 2160 under the default 1920 becomes 1920 x 1080.
  if ((!camera && !capture->isOpened()) || source.width < 1 || source.height < 1) return {320, 240};
  return CappedFrameSize(source, maxFrame);
}

long long VideoCaptureVizorel::TemplatePosition() const {
  return capture ? static_cast<long long>(capture->get(cv::CAP_PROP_POS_FRAMES)) : 0;
}

// Sets up a session from the stored paths and options, and can be called again for the next one.
// The order matters: old objects go first, the video is opened before its size is asked, and
// everything sized by the frame follows that. A missing model or video is reported but does not
// stop the set-up.
void VideoCaptureVizorel::Run() {
  meshOverlay = sceneObject().GetComponent<TrackedMeshOverlay>();
  if (meshOverlay) BuildMaskMeshTemplate();

  // Has to precede capture->open below: the earlier session's look-ahead thread reads from the
  // same reader and must have ended before the reader changes files.
  ReleaseWorkingObjects();
  rectangleTracker = std::make_unique<RectangleTracker>();
  // A face coming back over the edge is looked for in the very frame its old track ends in.
  rectangleTracker->trackerParameters()->deletedObjectsTakeDetections = !followFacesAtTheEdge;
  faceLandmarkDetector = std::make_unique<LandmarkDetector>(sp_human_face_68_dat_filepath);
  if (!faceLandmarkDetector->IsReady())
    ReportSessionEvent(SessionEventKind::ModelUnavailable,
                       "the shape predictor file \"" + sp_human_face_68_dat_filepath + "\" cannot be loaded");
  rgbMat.emplace();

  if (!capture) capture = std::make_unique<TemplateReader>();
  if (!webCamSource) {
    Log::Info("capture path" + couple_avi_filepath);
    // FFmpeg reads every template format; the other back ends only add noise when a file is bad.
    capture->open(couple_avi_filepath, cv::CAP_FFMPEG);
    Log::Info(std::string("capture.isOpened() ") + (capture->isOpened() ? "true" : "false"));
    if (!capture->isOpened()) ReportSessionEvent(SessionEventKind::VideoNotOpened, couple_avi_filepath);
    // Seeks before StartFramePrefetch, so the look-ahead begins at this frame too.
    if (startFrame > 0) capture->set(cv::CAP_PROP_POS_FRAMES, startFrame);
    const std::pair<const char*, int> properties[] = {
        {"CAP_PROP_FORMAT: ", cv::CAP_PROP_FORMAT},
        {"CAP_PROP_POS_MSEC: ", cv::CAP_PROP_POS_MSEC},
        {"CAP_PROP_POS_FRAMES: ", cv::CAP_PROP_POS_FRAMES},
        {"CAP_PROP_POS_AVI_RATIO: ", cv::CAP_PROP_POS_AVI_RATIO},
        {"CAP_PROP_FRAME_COUNT: ", cv::CAP_PROP_FRAME_COUNT},
        {"CAP_PROP_FPS: ", cv::CAP_PROP_FPS},
        {"CAP_PROP_FRAME_WIDTH: ", cv::CAP_PROP_FRAME_WIDTH},
        {"CAP_PROP_FRAME_HEIGHT: ", cv::CAP_PROP_FRAME_HEIGHT}};
    for (auto& [label, id] : properties) Log::Info(label + DoubleText(capture->get(id)));
  }
  warnedFrameSize_ = false;
  templateFps_ = capture->isOpened() ? capture->get(cv::CAP_PROP_FPS) : 0;
  // The pacing counts and the flags of the next line describe one session; left over from an
  // earlier one, they would skew the new clock or suppress its end and its warnings.
  pacedSteps_ = pacedFrames_ = 0;
  videoEndHandled_ = faceReplaced_ = composedAny_ = cutShortReported_ = false;
  const cv::Size frameSize = TemplateFrameSize();
  if (capture) capture->fitFrames(frameSize);
  frameWidth = frameSize.width;
  frameHeight = frameSize.height;
  // An explicit size wins over the template's own. With neither asked for, the size set by Start
  // or by the start message stays.
  if (screenWidth > 0 && screenHeight > 0)
    Engine::Current().screen().SetResolution(screenWidth, screenHeight, true);
  else if (screenFitsTemplate)
    Engine::Current().screen().SetResolution(frameSize.width, frameSize.height, true);
  maskStage_ = std::make_unique<MaskStage>(frameSize);

  texture =
      std::make_shared<engine::Texture>(frameSize.width, frameSize.height, engine::TextureFormat::RGB24);
  // Makes one world unit equal one frame pixel, which the camera fit on the next line relies on.
  // That fit may still see the old screen size, since a requested size takes effect a frame later;
  // FitFrameToScreenIfResized then repeats it.
  transform().localScale = {static_cast<float>(frameWidth), static_cast<float>(frameHeight), 1};
  FitFrameToScreen();
  if (auto* renderer = sceneObject().GetComponent<engine::MeshRenderer>())
    if (renderer->material()) renderer->material()->set_mainTexture(texture);
  // Comes after the new scale is set, so that the overlay is handed the transform as this session
  // uses it.
  if (auto* overlay = meshOverlay.get()) overlay->UpdateOverlayTransform(&transform());
  // cv::Mat takes rows before columns, hence height first, unlike the texture above.
  grayMat.emplace(frameSize.height, frameSize.width, CV_8UC1);
  cascade = std::make_unique<cv::CascadeClassifier>(LoadCascade(haarcascade_frontalface_alt_xml_filepath));
  if (cascade->empty())
    ReportSessionEvent(
        SessionEventKind::ModelUnavailable,
        "the Haar cascade file \"" + haarcascade_frontalface_alt_xml_filepath + "\" cannot be loaded");
  LoadBlazeFace();
  // Started only once the reader is positioned and the detectors are loaded, because its thread
  // both decodes frames and searches them for faces.
  StartFramePrefetch();
  SetTogglesFromOptions();
  // Prepares the mask from the photo, which needs the detectors and the landmark model made above.
  // PreparePeople follows because people without a photo of their own take the session's mask.
  OnChangeFaceMaskButtonClick();
  PreparePeople();
}

// Loads the model only when one of the four settings that use it is on; otherwise blazeFace stays
// null. After a failed load the object remains but is empty, so use must be guarded by
// BlazeFaceReady, which tests for both.
void VideoCaptureVizorel::LoadBlazeFace() {
  if (!useBlazeFaceDetector && !checkFacePlausibility && !followFacesAtTheEdge &&
      smallFaceSearchInterval <= 0)
    return;
  // An unresolved name is still named in the error.
  const std::string& path = blazeface_short_range_128_onnx_filepath;
  blazeFace = std::make_unique<BlazeFaceDetector>(path.empty() ? kBlazeFaceModelName : path);
  if (blazeFace->empty()) {
    const std::string fallback = useDlibFaceDetecter ? "dlib's HOG detector" : "the Haar cascade";
    Log::Warning("Without BlazeFace, faces are found by " + fallback + " alone.");
    // The user asked for BlazeFace's look: a model that does not load is theirs to know of.
    ReportSessionEvent(SessionEventKind::ModelFallback,
                       "the BlazeFace model \"" + (path.empty() ? std::string(kBlazeFaceModelName) : path) +
                           "\" cannot be loaded (scripts/setup installs it); faces are found by " + fallback +
                           " instead");
  }
}

// Brings the on-screen switches into line with the options, including those a start message has
// just changed. A toggle the scene does not have is skipped.
void VideoCaptureVizorel::SetTogglesFromOptions() {
  auto set = [](const engine::Ref<engine::Toggle>& toggle, bool value) {
    if (auto* t = toggle.get()) t->set_isOn(value);
  };
  set(displayFaceRectsToggle, displayFaceRects);
  set(useDlibFaceDetecterToggle, useDlibFaceDetecter);
  set(enableNoiseFilterToggle, enableNoiseFilter);
  Log::Info(std::string("enableNoiseFilter: ") + (enableNoiseFilter ? "True" : "False"));
  set(enableColorCorrectionToggle, enableColorCorrection);
  set(filterNonFrontalFacesToggle, filterNonFrontalFaces);
  set(displayDebugFacePointsToggle, displayDebugFacePoints);
}

// Used by Run before a new set-up and by OnDestroy at the end. Each object is checked before it is
// released, so a call with nothing made yet, or a second call, does no harm. The reader in capture
// is not dropped here, as Run opens the next template with it.
void VideoCaptureVizorel::ReleaseWorkingObjects() {
  framePrefetch.reset();  // first: its thread reads the template while it lives
  if (rgbMat) rgbMat->release(), rgbMat.reset();
  if (grayMat) grayMat->release(), grayMat.reset();
  if (rectangleTracker) rectangleTracker->Dispose(), rectangleTracker.reset();
  if (faceLandmarkDetector) faceLandmarkDetector->Dispose(), faceLandmarkDetector.reset();
  blazeFace.reset();
  // These records belong to faces of the tracker just dropped; kept, they could lend old filters
  // and landmarks to the faces of a new one.
  followedFaces_.Clear();
  maskStage_.reset();
  people_.Clear();
  personPhotos_.clear();
  sceneCuts_.Reset();
  // The landmark stage is a plain member that lives on across set-ups, so only its buffers are
  // given up.
  landmarkStage_.ReleaseBuffers();
}

void VideoCaptureVizorel::OnDestroy() {
  if (capture) capture->release();
  ReleaseWorkingObjects();
  // Cleared here as well as in the destructor, so that the pointer stops leading to this behaviour
  // as soon as the scene destroys it, even if the memory is freed later.
  if (_instace == this) _instace = nullptr;
  Unregister();
}

}  // namespace facereel
