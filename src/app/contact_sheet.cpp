#include "app/contact_sheet.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>

namespace facereel {

namespace {

constexpr int kColumns = 6;
constexpr int kFace = 128, kLabel = 72, kGap = 8;
constexpr int kTileWidth = kLabel + kFace + kGap, kTileHeight = kFace + kGap;

}  // namespace

cv::Mat MakeContactSheet(const std::vector<Person>& people) {
  const int count = std::max<int>(1, static_cast<int>(people.size()));
  const int columns = std::min(count, kColumns), rows = (count + kColumns - 1) / kColumns;
  cv::Mat sheet(rows * kTileHeight + kGap, columns * kTileWidth + kGap, CV_8UC3, cv::Scalar(32, 32, 32));
  for (size_t k = 0; k < people.size(); ++k) {
    const Person& person = people[k];
    const int x = kGap + static_cast<int>(k % kColumns) * kTileWidth,
              y = kGap + static_cast<int>(k / kColumns) * kTileHeight;
    const cv::Rect face(x + kLabel, y, kFace, kFace);
    if (!person.thumbnail.empty()) {
      cv::Mat rgb;
      if (person.thumbnail.channels() == 4)
        cv::cvtColor(person.thumbnail, rgb, cv::COLOR_RGBA2RGB);
      else
        rgb = person.thumbnail;
      cv::resize(rgb, sheet(face), face.size());
    }
    const std::string number = std::to_string(person.number);
    int baseline = 0;
    const double scale = number.size() > 2 ? 1.1 : 1.6;
    const cv::Size text = cv::getTextSize(number, cv::FONT_HERSHEY_SIMPLEX, scale, 3, &baseline);
    cv::putText(sheet, number, {x + (kLabel - text.width) / 2, y + (kFace + text.height) / 2},
                cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255, 220, 0), 3, cv::LINE_AA);
  }
  return sheet;
}

}  // namespace facereel
