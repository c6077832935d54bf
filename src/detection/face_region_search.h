#pragma once
// Searching a frame for faces only round the faces already being followed. A face moves little from
// one frame to the next, so between whole-frame searches the cascade looks at a square round each
// followed face, for faces of about its size: a few per cent of a whole search's windows.
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

namespace facereel {

// Whether template frame `index` is searched whole when every `interval`-th frame is (frames 0,
// interval, 2 * interval, ...); with an interval of 1 or less every frame is.
bool IsWholeSearchFrame(long long index, int interval);

// Requires: frame is a continuous 8-bit RGB matrix; `around` are face boxes in its pixels as the Haar
// path gives them (moved down by a tenth of their height), for example the tracker's predictions.
// Ensures: the faces the cascade finds in a square round each box, 2.2 times its side, with sides from
// 1/1.4 to 1.4 times the box's (never below the whole search's smallest face), in the frame's pixels
// and order of DetectFrameFaces; a face found from two boxes is given once. The image searched is the
// whole search's (grey at the detection width, equalised over the whole frame), so a face is found
// where the whole search finds it, up to the grid of window positions. grayMat keeps the grey frame.
std::vector<cv::Rect> DetectHaarFacesAround(const cv::Mat& frame, const std::vector<cv::Rect>& around,
                                            cv::CascadeClassifier& cascade, cv::Mat& grayMat);

}  // namespace facereel
