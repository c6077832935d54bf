#pragma once
// The compositor's face detection: dlib's HOG detector (through LandmarkDetector) or the OpenCV Haar
// cascade, picked per call, and landmark fitting with the shape predictor.
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>

#include "bridge/landmark_detector.h"
#include "detection/blaze_face_detector.h"
#include "engine/core/math.h"

namespace facereel {

// Ensures: the cascade loaded from `path`; an empty cascade, after logging one error naming the file,
// when it cannot be loaded. Detection with an empty cascade finds no faces.
cv::CascadeClassifier LoadCascade(const std::string& path);

// Requires: img is a continuous 8-bit RGB (3-channel) or RGBA (4-channel) matrix.
// Ensures: the first face found (HOG: as the detector reports it; Haar: the largest, moved down by a
// tenth of its height), or (0, 0, 0, 0) when none is found. The HOG path leaves img handed to `detector`.
engine::Rect DetectFace(const cv::Mat& img, bool useDlibFaceDetecter, cv::CascadeClassifier& cascade,
                        LandmarkDetector& detector);

// Requires: img as for DetectFace. Hands img to the detector and fits the shape predictor inside rect;
// the list has the predictor's number of parts (empty without a model).
std::vector<engine::Vector2> DetectFaceLandmarkPoints(const cv::Mat& img, engine::Rect rect,
                                                      LandmarkDetector& detector);

// Requires: frame is a continuous 8-bit RGB matrix. Ensures: every face found, in detector order. HOG
// rectangles have each coordinate truncated toward zero; Haar rectangles are moved down by a tenth of
// their height. The Haar path leaves the grey frame in grayMat, reusing its storage.
std::vector<cv::Rect> DetectFaceRects(const cv::Mat& frame, bool useDlibFaceDetecter,
                                      cv::CascadeClassifier& cascade, LandmarkDetector& detector,
                                      cv::Mat& grayMat);

// The per-frame search of a template frame of any size: DetectFaceRects on a copy 320 pixels wide for
// the cascade and 640 pixels wide for HOG (whose 80-pixel window then finds faces down to an eighth
// of the width), the boxes scaled back to the frame's pixels. So both find the same share of any
// frame's width at the same cost. On a 320-pixel-wide frame the cascade gives what DetectFaceRects
// gives. The HOG path leaves the copy it searched handed to `detector`.
std::vector<cv::Rect> DetectFrameFaces(const cv::Mat& frame, bool useDlibFaceDetecter,
                                       cv::CascadeClassifier& cascade, LandmarkDetector& detector,
                                       cv::Mat& grayMat);

// BlazeFace's faces of a whole frame as the boxes the shape predictor is fitted in: BlazeFace's box
// sits a little lower on the face than HOG's (by 4 % of its width, measured on dlib's labelled photos),
// so it is moved up by that much; best first.
std::vector<cv::Rect> DetectBlazeFaceRects(const cv::Mat& frame, BlazeFaceDetector& detector);
// One BlazeFace detection as such a box.
cv::Rect BlazeFaceRect(const BlazeFaceDetection& face);

// The grey image a Haar search of `frame` (8-bit RGB, any size) looks at: the frame in grey (left in
// grayMat) at the width frames are searched at (a copy in `scaled` when the frame has another width),
// and in `scale` the factor from its pixels back to the frame's.
const cv::Mat& HaarSearchGray(const cv::Mat& frame, cv::Mat& grayMat, cv::Mat& scaled, double& scale);

// `image` itself when it has `width` columns, else a copy of that width in `scaled`; `scale` is then
// the factor from the copy's pixels back to the image's.
const cv::Mat& ScaledToWidth(const cv::Mat& image, int width, cv::Mat& scaled, double& scale);

// r in the pixels of an image `scale` times larger, rounded to the nearest pixel.
cv::Rect ScaledBack(const cv::Rect& r, double scale);

// The smallest face side the cascade looks for in an image `width` pixels wide: 15 % of the width.
int HaarMinFaceSide(int width);

// The cascade with its fixed parameters (scale 1.1f, 2 neighbours, scaled image) on an equalised grey
// image: into `faces` the boxes of sides minSize to maxSize ((0, 0): no limit) as the cascade gives
// them, not moved down and in no particular order.
void RunHaarCascade(const cv::Mat& equalized, cv::Size minSize, cv::Size maxSize,
                    cv::CascadeClassifier& cascade, std::vector<cv::Rect>& faces);

// The Haar detector's boxes start around the brows; moving them down by trunc(height * 0.1), taken in
// single precision, centres them on the face like the HOG boxes. x, width and height stay.
cv::Rect ShiftHaarFaceRect(cv::Rect rect);

// The Haar path on an already grey image: equalises it into `equalized` and runs the cascade with the
// fixed parameters (scale 1.1f, 2 neighbours, scaled image, smallest face `minFaceShare` of the width,
// 15 % unless asked otherwise), returning the shifted rectangles, largest first (ties top to bottom,
// then left to right). Empty for an empty cascade.
std::vector<cv::Rect> DetectHaarFaces(const cv::Mat& gray, cv::CascadeClassifier& cascade, cv::Mat& equalized,
                                      double minFaceShare = 0.15);

// The faces found in a face photo, largest first, and the side of the smallest face the search looked
// for, in the photo's pixels.
struct PhotoFaces {
  std::vector<engine::Rect> faces;
  int smallestFaceSearched = 0;
};

// The smallest face a photo is searched for, as a share of its width: a group photo's faces are small.
inline constexpr double kPhotoMinFaceShare = 0.05;

// Requires: img as for DetectFace. Ensures: the photo's faces down to kPhotoMinFaceShare of its width,
// largest first (Haar boxes moved down as DetectFace moves them), enough to hold `wanted` faces when
// the photo has them. The search looks for faces down to 15 % of the width first, as DetectFace does,
// and goes down to 5 % only when that finds fewer than `wanted`: the small faces cost five times the
// search, and most photos show one large face. The cascade's scale ladder starts at the smallest size
// either way, so a face found in the first search comes out the same as from DetectFace. HOG's window
// is 80 pixels: for the smaller faces it searches a copy scaled up so that 80 pixels are 5 % of its
// width. The HOG path leaves img handed to `detector`.
PhotoFaces DetectPhotoFaces(const cv::Mat& img, size_t wanted, bool useDlibFaceDetecter,
                            cv::CascadeClassifier& cascade, LandmarkDetector& detector);

// Puts Haar faces in the order DetectHaarFaces gives them.
void SortHaarFaces(std::vector<cv::Rect>& faces);

}  // namespace facereel
