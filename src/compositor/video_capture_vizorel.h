#pragma once
// The compositor: one scene behaviour that drives a session. It takes the host's start message,
// builds the session's working objects (Run), prepares the mask from the photo, then once per frame
// decodes a template frame, finds and tracks its faces, lays the mask mesh over each of them and
// shows the frame. Timed routines keep the session length, start the audio and stop the recording.
#include <map>
#include <memory>
#include <opencv2/objdetect.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge/landmark_detector.h"
#include "color/boundary_color_match.h"
#include "color/face_color_transfer.h"
#include "color/face_mask_color_corrector.h"
#include "compositor/face_choice.h"
#include "compositor/followed_face.h"
#include "compositor/frame_packet.h"
#include "compositor/frame_prefetch.h"
#include "compositor/landmark_stage.h"
#include "compositor/mask_stage.h"
#include "compositor/people_register.h"
#include "compositor/scene_cuts.h"
#include "compositor/template_reader.h"
#include "detection/blaze_face_detector.h"
#include "detection/edge_faces.h"
#include "detection/face_detection.h"
#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_source.h"
#include "engine/core/session_events.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/ui.h"
#include "host/compositor_controls.h"
#include "mask/face_mask_data.h"
#include "tracking/frontal_face_checker.h"
#include "tracking/low_pass_points_filter.h"
#include "tracking/of_points_filter.h"
#include "tracking/rectangle_tracker.h"
#include "tracking/tracked_rect.h"

namespace facereel {

class TrackedMeshOverlay;
class TrackedMesh;

using PointList = std::vector<engine::Vector2>;
using SharedPointList = std::shared_ptr<PointList>;

// The session length that records the whole template once and ends with its last frame.
inline constexpr const char* kAutoLength = "auto";
// Warned at the end of a session in which no face of the template was given the mask; the detector's
// name follows.
inline constexpr const char* kNoFaceReplacedMessage =
    "No face was replaced in any frame of the template; detector: ";

// Logged (as an error) when the audio track cannot be decoded; the session goes on without sound.
inline constexpr const char* kAudioUndecodableMessage =
    "The audio track cannot be decoded, the video is made without sound: ";

class VideoCaptureVizorel final : public engine::Cloneable<VideoCaptureVizorel, engine::Behaviour>,
                                  public CompositorControls {
 public:
  static VideoCaptureVizorel* _instace;

  VideoCaptureVizorel() = default;
  VideoCaptureVizorel(const VideoCaptureVizorel& other);
  ~VideoCaptureVizorel() override;

  // Options (scene-editable).
  bool useDlibFaceDetecter = false;
  bool extendForehead = true;
  bool makeBothEyesTransparent = true;
  bool makeMouthTransparent = true;
  bool enableNoiseFilter = true;
  bool enableColorCorrection = false;
  bool filterNonFrontalFaces = false;
  float frontalFaceRateLowerLimit = 0;
  bool displayFaceRects = false;
  bool displayDebugFacePoints = false;
  // Decode and detect a few frames ahead on a thread of their own; the results are the same either way.
  bool prefetchFrames = true;
  // The compositing look beyond the plain one; every default keeps the plain look.
  // Alpha mask falling off to nothing at the outline over this share of its width (0: blurred across it).
  float maskFeather = 0;
  // Colour correction (the lookup tables) matches skin to skin, with smooth tables: no dark or green
  // rings round the eyes in dark scenes, no posterised small faces.
  bool skinColorMatching = false;
  // Per-face colour transfer of the mask's skin onto the face's skin (CIELAB mean and spread).
  bool colorTransfer = false;
  // The frame's colour just inside the jaw line carried smoothly into the mask (per-vertex offsets, a
  // Poisson-like blend solved on the mesh): no colour step at the outline.
  bool boundaryBlend = false;
  // Each face's mask image drawn from a halved copy of the photo whose face is about as many pixels
  // wide as the frame's face: the mask is as sharp as the frame it sits on, and a small face does not
  // sample a large photo sparsely into speckle.
  bool matchMaskSharpness = false;
  // Each mask carries the grain of the picture on its face, new in every frame: on a grainy template a
  // still photo reads as a sticker.
  bool matchGrain = false;
  // A face found after a shot's first frames has its mask faded in over this many frames instead of
  // popping in, and so has a mask shown again after being hidden (0: at once).
  int fadeInFrames = 0;
  // Each face's landmarks are fitted a second time in the box that dlib's own detector would give
  // them, read off the first fit: the fit depends on its box, and BlazeFace's boxes lie otherwise.
  bool refitLandmarks = false;
  // A face missing detections keeps its last landmarks unless a new fit agrees with them, and fades out.
  bool holdLostFaces = false;
  // A frame that differs from the last by more than this (mean change of a thumbnail, 0..1) ends every
  // track at once; 0: never.
  float sceneCutThreshold = 0;
  // A mask whose landmarks span more than this many times its tracked box is hidden; 0: never.
  float maxMaskGrowth = 0;
  // New faces are confirmed by BlazeFace on their box before they get a mask.
  bool checkFacePlausibility = false;
  // The faces of every frame are found by BlazeFace instead of the Haar cascade or dlib's HOG detector
  // (the mask photo's face is still found by those); without its model file, by those again.
  bool useBlazeFaceDetector = false;
  // A followed face that the detector loses while it leaves the frame is kept while BlazeFace still
  // sees it, and landmarks of boxes reaching over the edge are fitted on a frame padded beyond it.
  bool followFacesAtTheEdge = false;
  // Small faces (down to about a twelfth of the frame's width) are found and kept: every this many
  // frames one of BlazeFace's corner squares, in turn, is searched for new faces (all four in the first
  // frame after a start or a cut), and a small followed face the whole search misses is looked for on
  // its own crop. 0: off.
  int smallFaceSearchInterval = 0;
  // Mask meshes drawn with a one-pixel coverage fringe round their outline (no staircase on the edge).
  bool antialiasMaskEdges = false;
  // Every this many frames the Haar cascade searches the whole frame; on the frames between it looks
  // only round the faces being followed (and the whole frame again after a scene cut). 1: every frame
  // is searched whole. dlib's HOG detector and BlazeFace always search whole frames.
  int faceSearchInterval = 1;
  // With useBlazeFaceDetector, every this many frames BlazeFace searches the whole frame (and after a
  // scene cut, and in the frame after one where a followed face went unfound); on the frames between,
  // each face it found in the last frame keeps its box from its landmark fit there, without a search,
  // and new faces wait for the next whole search. 1: every frame is searched whole.
  int blazeFaceSearchInterval = 1;
  // Which people of the template are replaced: "all", or their numbers such as "1,3" (face_choice.h).
  std::string faces = kAllFaces;
  // How the people first shown in the same frame are numbered (people_register.h).
  std::string faceOrder = "left-right";
  // A photo per person: "N=photo[:photoFace]" entries separated by ";"; the others take the session's.
  std::string faceMap;
  // The screen takes the template frame's own size (a still picture composed at its size).
  bool screenFitsTemplate = false;
  // The screen's size for a session without a start message (one frame composed at a render's size);
  // 0: as the scene sets it.
  int screenWidth = 0, screenHeight = 0;
  // The template frame a session starts on (seeked to, not played up to); 0: the first.
  int startFrame = 0;
  // The live scene: frames come from the engine's camera instead of the template video, and the
  // mask is the scene's record (the user's photo); no playback clock, no template recording.
  bool webCamSource = false;
  engine::SceneObjectHandle nocamera;  // shown while the live scene has no camera
  int starttime = 0;
  int videostarttime = 0;
  std::vector<std::shared_ptr<FaceMaskData>> faceMaskDatas;

  // Scene objects.
  engine::SceneObjectHandle play, loading, saveloading;
  engine::Ref<engine::Image> custommask;
  engine::Ref<engine::Toggle> useDlibFaceDetecterToggle, enableNoiseFilterToggle, enableColorCorrectionToggle,
      filterNonFrontalFacesToggle, displayFaceRectsToggle, displayDebugFacePointsToggle;
  engine::Ref<engine::AudioSource> source;
  engine::AudioClipPtr audioClip;

  // Session inputs.
  std::string couple_avi_filepath;
  std::string facemaskpath;
  std::string audiopath;
  std::string videolenth = "11";
  std::string haarcascade_frontalface_alt_xml_filepath;
  std::string sp_human_face_68_dat_filepath;
  std::string blazeface_short_range_128_onnx_filepath;

  // Frame geometry: the template's own frame size, set by Run when it opens the template (320 x 240
  // until then and when it cannot be opened). Every size of the session derives from it.
  double frameWidth = 320.0;
  double frameHeight = 240.0;
  // Templates whose long side is larger are composed scaled down to this many pixels on that side.
  int maxFrame = 1920;
  // The face of the user's photo that becomes the mask, counted from 1, largest first.
  int photoFace = 1;
  // Photos that would hold more pixels than this as decoded are refused unread (a JPEG is decoded
  // scaled down by up to 8, so it may state up to 64 times as many).
  int maxPhotoMegapixels = 64;

  // Engine callbacks.
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Host messages and scene switches.
  void fromandroidmain(const std::string& parameters);
  void fromandroidwithoutpath(const std::string& videoPath);
  void fromandroid1(const std::string& ignored);
  void fromandroid(const std::string& ignored);
  void fromandroid2(const std::string& ignored);
  void OnVideoCaptureVizorelButtonClick();

  // Set-up of a session: working objects, video, display, mask.
  void Run();
  // Ensures: the template frames taken so far (the video reader's position); 0 before a video opens.
  long long TemplatePosition() const;

  // Detection.
  engine::Rect DetectFace(const cv::Mat& imgMat);
  PointList DetectFaceLandmarkPoints(const cv::Mat& imgMat, const engine::Rect& rect);
  std::vector<cv::Rect> DetectFaceRects(const cv::Mat& frame);

  // Mask preparation.
  void OnChangeFaceMaskButtonClick() override;
  void RemoveFaceMask();
  void OnRemoveFaceMaskButtonClick();
  void ExtendForehead(engine::Mesh& mesh);
  void AddForeheadPoints(PointList& points);
  engine::TexturePtr CreateFaceMaskAlphaMaskTexture(float width, float height, const PointList& uv,
                                                    bool makeBothEyesTransparent, bool makeMouthTransparent);
  void CreatePandaMaskData(engine::Rect& faceRect, SharedPointList& landmarkPoints);
  void CreateAnimeMaskData(engine::Rect& faceRect, SharedPointList& landmarkPoints);
  void SetFaceMaskData(FaceMaskData& data, const engine::Rect& faceRect, SharedPointList landmarkPoints);

  // Per-frame helpers.
  void MaskFace(TrackedMeshOverlay& overlay, const TrackedRect& tr, const PointList& landmarkPoints,
                const PointList& landmarkPointsInMaskImage, float maskImageWidth, float maskImageHeight);
  void CorrectFaceMaskColor(int id, const cv::Mat& src, const cv::Mat& dst,
                            const PointList& src_landmarkPoints, const PointList& dst_landmarkPoints);

  // Playback clock, audio and end of video.
  engine::Routine Visibleplaybutton(std::string length);
  engine::Routine Visibleplaybuttonrecord(std::string length);
  engine::Routine Example();
  engine::Routine LoadSlideshowAudio(std::string location);
  std::shared_ptr<engine::AudioLoadRequest> GetAudioFromFile(const std::string& location);
  // How much of the sound track the session can play, in seconds; 0 when that is not known yet.
  double SoundSecondsPlayed() const;
  void PlayAudioFile();
  void playaging() override;
  void ShowIndicator(Indicator indicator, bool shown) override;
  void Rewind() override;
  void StopAudio() override;
  void playbutton();
  void OnBackButtonClick();

  // Display options.
  void OnUseDlibFaceDetecterToggleValueChanged();
  void OnEnableNoiseFilterToggleValueChanged();
  void OnEnableColorCorrectionToggleValueChanged();
  void OnFilterNonFrontalFacesToggleValueChanged();
  void OnDisplayFaceRectsToggleValueChanged();
  void OnDisplayDebugFacePointsToggleValueChanged();
  void DumpFaceRect(const engine::Rect& rect);
  void DumpLandMarkPoints(const PointList& points);

  // The people of the template numbered so far, and whether each is replaced.
  const PeopleRegister& people() const { return people_; }
  bool Replaces(int person) const { return faceChoice_.Replaces(person); }
  // Turns the replacing of `person` on or off from the next frame.
  void ToggleFace(int person) { faceChoice_.Toggle(person); }

 private:
  // Tests and benches reach the working objects through it (compositor/compositor_probe.h).
  friend class CompositorProbe;

  // Logs the problem and reports it to whoever runs the session.
  static void Refuse(engine::SessionEventKind kind, const std::string& problem);

  // Working objects, made by Run.
  std::unique_ptr<TemplateReader> capture;
  std::unique_ptr<FramePrefetch> framePrefetch;
  std::optional<cv::Mat> rgbMat;
  engine::TexturePtr texture;
  std::unique_ptr<RectangleTracker> rectangleTracker;
  // One record per face followed: its filters, held landmarks, box and colour state.
  FollowedFaces followedFaces_;
  // The mask stage, with the colour corrector whose tables are made and dropped with the faces' records.
  std::unique_ptr<MaskStage> maskStage_;
  engine::Ref<TrackedMeshOverlay> meshOverlay;
  engine::SceneObjectHandle newBaseObject;
  std::optional<cv::Mat> grayMat;
  std::unique_ptr<cv::CascadeClassifier> cascade;
  std::unique_ptr<LandmarkDetector> faceLandmarkDetector;
  // Made only when a setting asks for BlazeFace; empty when its model cannot be loaded.
  std::unique_ptr<BlazeFaceDetector> blazeFace;
  engine::Ref<TrackedMesh> tm;
  // Mask state.
  engine::TexturePtr faceMaskTexture;
  engine::Rect faceRectInMask;
  SharedPointList faceLandmarkPointsInMask;
  engine::TexturePtr imgTexture;
  std::optional<cv::Mat> faceMaskMat;
  // Why the mask image gave no face, with its size and what the search looked for.
  engine::SessionEvent photoFaceProblem{engine::SessionEventKind::PhotoHasNoFace, {}};
  std::vector<uint8_t> fileData;
  engine::RoutineId myCoroutine = 0;
  // Session flag: the next Run builds a new mask mesh template while it is false.
  bool isfirsttime = false;

  void RegisterMessages();
  // A photo is kept at most this large: a face pasted into a frame of at most 8688 pixels a side needs
  // no more, and a 200-megapixel photo decoded whole would take some 800 MB.
  static constexpr long long kPhotoWorkingPixels = 16'000'000;
  // What the user's photo may be, as decoded (see engine/media/image_file.h).
  engine::ImageLimits PhotoLimits() const;
  // The photo at facemaskpath as the mask's picture (and the preview's); false, with the session
  // told why, when it is missing or cannot be decoded.
  bool LoadPhotoFromPath();
  // The play button's routine for a template played on the phone (its recording form when a
  // recording was started).
  void StartPlayButtonRoutine();
  // The photoFace-th face of the mask image, with its landmarks; (0, 0, 0, 0) when the image has
  // fewer faces, after reporting how many it has.
  engine::Rect FindPhotoFace();
  // The photo's faces, from the user's cache when the same photo was searched the same way before.
  PhotoFaces SearchPhotoFaces(size_t wanted);
  void ReportMissingPhotoFace();
  void ResolveModelPaths();
  void BuildMaskMeshTemplate();
  // Sizes the camera so that the frame fills the screen's width or height; again whenever the screen
  // has another size than at the last fit (a requested size takes effect a frame later).
  void FitFrameToScreen();
  void FitFrameToScreenIfResized();
  // The template's (or the live camera's) frame size, capped by maxFrame; 320 x 240 when there is
  // no picture to take it from.
  cv::Size TemplateFrameSize() const;
  cv::Size FrameSize() const { return {static_cast<int>(frameWidth), static_cast<int>(frameHeight)}; }
  void SetTogglesFromOptions();
  void ReleaseWorkingObjects();
  void Show(const engine::SceneObjectHandle& object, bool shown);
  int ParseLengthAfterTick(const std::string& length, const char* label);
  void ClockTick(int length, bool recordingVariant);
  bool RetrieveFrame();
  // Composes the frame in rgbMat, described by `packet` as its source left it (FramePacket), through
  // the three stages below, in order. A stage that fails costs the frame, not the session.
  void ProcessFrame(FramePacket& packet);
  // The detection schedule. Reads: rgbMat, packet's source fields, the faces followed (trackedFaces_,
  // their records). Writes: packet's cut, composed, corners, how and faces; the tracker, updated with
  // them; trackedFaces_; the records made and dropped (UpdateFollowedFaces). On a cut every track
  // ends first (EndAllTracks).
  void DetectionStage(FramePacket& packet);
  // The landmark stage is FitLandmarks (LandmarkStage: fits, flows, filters, holds) on trackedFaces_;
  // then RememberFits and SearchWholeAheadIfWanted let the schedule plan the next frame.
  // The mask stage (MaskStage) on rgbMat, trackedFaces_, their landmarks and packet's faces, with the
  // settings and the mask image of the moment; then rgbMat into the frame texture unless `uploaded`
  // (the landmark stage did it beside the fits).
  void RunMaskStage(const FramePacket& packet, bool uploaded);
  MaskStage::Settings MaskSettings() const;
  // Each face's mask for the mask stage, into faceMasks_: its person's photo, the session's, or none.
  void ChooseFaceMasks(const std::vector<PointList>& landmarks);
  // The faces of frame `index`: a whole search when one is due (or `wholeSearch`), else the search
  // round the faces followed.
  std::vector<cv::Rect> SearchFaces(const cv::Mat& frame, long long index, bool wholeSearch);
  // Once this frame is tracked: has the prefetch search frame `index` round the faces followed, as
  // SearchFaces would, while this frame is finished.
  void SearchNextFrameAhead(long long index);
  // Whether frames between whole searches are searched round the faces followed: only the Haar
  // cascade does that; dlib's HOG detector and BlazeFace search every frame whole.
  bool CascadeSearchesRoundFaces() const {
    return faceSearchInterval > 1 && !useDlibFaceDetecter && !(useBlazeFaceDetector && BlazeFaceReady());
  }
  void StartWebCam();
  void UpdateWebCam();
  void LoseWebCam(const std::string& message);
  // Template frames to take in this engine frame: 1 at the template's own rate, else 0 or more.
  int TemplateFramesDue();
  // A session rendered to a file records from the template's first frame, a second after it starts
  // (Rewind): nobody sees the frames before that, nor those after the recording, so the template waits
  // at the frame it shows instead of being composed on.
  bool WaitsForRecording() const;
  void SkipFrame();
  void ComposeNextFrame();
  void OnVideoEnded();
  // Frame `position` of the template, within its stated count, does not decode (a file cut short):
  // says so once, and ends the session there as at the template's end under auto length.
  void OnTemplateCutShort(long long position);
  // Tells the user when the session is about to end and no frame had a face given the mask.
  void WarnIfNoFaceReplaced();
  // The source: template frame `index` into rgbMat, and packet_ begun for it, with what the look-ahead
  // found for it when it came from there (else read and converted here). False when there is none.
  bool NextFrame(long long index);
  // The frame taken from the look-ahead into packet_.ahead becomes rgbMat, with the faces found for it.
  void UseFrameAhead();
  // Whether the frames ahead are to come with their flow pyramids: while faces are followed with flow.
  bool FlowPyramidsWanted() const { return enableNoiseFilter && !trackedFaces_.empty(); }
  void WarnFrameSize(cv::Size decoded);
  void StartFramePrefetch();
  // Loads BlazeFace when a setting asks for it; warns and drops what needs it when its model is missing.
  void LoadBlazeFace();
  bool BlazeFaceReady() const { return blazeFace && !blazeFace->empty(); }
  // The detector that searches the template's frames, as the user knows it.
  const char* FrameDetectorName() const;
  // Adds to packet.faces the small faces followed and those new in the corner squares due
  // (smallFaceSearchInterval) in the frame composed packet.composed-th since the start or the last cut,
  // which it sets as packet.corners; a square searched ahead for it is not searched again.
  void FindSmallFaces(const cv::Mat& frame, FramePacket& packet);
  long long framesSinceCut_ = 0;  // frames composed since the start or the last cut
  bool tracksEnded_ = false;      // every track was ended at once (a cut) since the start
  // Whether BlazeFace leaves the whole search out of the frame composed `composed`-th since the start
  // or the last cut (blazeFaceSearchInterval), the followed faces taking their boxes from their fits.
  bool FollowsWithoutSearch(long long composed) const;
  // Replaces `detected` with the boxes of the faces followed (FollowedFaceBox::NextBox).
  void FollowedBoxes(std::vector<cv::Rect>& detected);
  // After the fits of a frame: keeps each face's fit, and how its box lay on it when `searchedWhole`.
  void RememberFits(const std::vector<TrackedRect>& faces, bool searchedWhole);
  // Once this frame is fitted: has the prefetch search template frame `index` whole when the next
  // frame composed is to be searched out of the interval's turn, so that a worker runs the search
  // while this frame is drawn rather than the next frame waiting for it here.
  void SearchWholeAheadIfWanted(long long index);
  std::vector<TrackedRect> newestBoxes_;  // the tracker's unsmoothed boxes, for RememberFits
  // The one place where a face's record, lookup table and mask mesh are made (reported NEW) and
  // dropped (reported DELETED), in the faces' order.
  void UpdateFollowedFaces(const std::vector<TrackedRect>& faces);
  // Drops every face's record with its lookup table (the mask meshes go with the overlay's Reset).
  void DropFollowedFaces();
  // The landmark stage (LandmarkStage) on frame `index` in rgbMat: fits and filters the faces'
  // landmarks; with `upload`, the frame goes to its texture meanwhile.
  void FitLandmarks(const std::vector<TrackedRect>& faces, long long index, bool upload);
  // What a face's mask is drawn from: the photo's texture, its pixels and its landmark points.
  using MaskSource = MaskStage::FaceMask;
  // Parses the face choice and order and prepares each mapped person's photo (after the mask).
  void PreparePeople();
  // The source of the face's mask: its person's own photo, `session`'s (the session's photo), or
  // nothing when the face is drawn untouched.
  std::optional<MaskSource> MaskSourceOf(const TrackedRect& face, const MaskSource& session) const;
  PeopleRegister people_;
  FaceChoice faceChoice_;
  struct PersonPhoto {
    engine::TexturePtr texture;
    cv::Mat image;
    PointList points;
  };
  std::map<int, PersonPhoto> personPhotos_;           // by person number
  std::vector<std::optional<MaskSource>> faceMasks_;  // per face followed, for the mask stage
  // Drops every tracked face with its mask, filters and table, as if each had been reported DELETED.
  void EndAllTracks();

  // Per-frame buffers kept between frames so the frame loop does not allocate.
  cv::Mat decodedFrame_;
  std::vector<TrackedRect> trackedFaces_;
  FramePacket packet_;  // the frame being composed
  bool warnedFrameSize_ = false;
  cv::Size fittedScreen_;        // the screen size FitFrameToScreen last fitted the frame to
  SceneCuts sceneCuts_;          // sceneCutThreshold
  FaceExits faceExits_;          // where faces left the frame (followFacesAtTheEdge)
  LandmarkStage landmarkStage_;  // kept across set-ups, with the flow pyramids it builds
  double templateFps_ = 0;       // the template's own rate; 0 when unknown
  long long pacedSteps_ = 0, pacedFrames_ = 0;
  long long liveFrames_ = 0;  // frames the live scene has composed
  std::vector<cv::Rect> searchAround_;
  bool videoEndHandled_ = false;
  bool cutShortReported_ = false;
  bool faceReplaced_ = false;
  bool composedAny_ = false;
};

}  // namespace facereel
