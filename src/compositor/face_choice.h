#pragma once
// Which people of the template get a mask, and from which photo: `faces` ("all", or numbers such as
// "1,3") and `faceMap` (entries "N=photo" or "N=photo:photoFace", separated by ";"). A person
// neither chosen nor mapped is drawn untouched; a mapped person is replaced with their own photo's
// face, whatever `faces` says only when `faces` chooses them too.
//
//   std::string problem;
//   auto choice = ParseFaceChoice("1,3", "2=/home/ben.jpg:2", problem);
//   choice->Replaces(3);   choice->PhotoOf(2)->path;
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace facereel {

inline constexpr const char* kAllFaces = "all";

struct MappedPhoto {
  int person = 0;
  std::string path;
  int photoFace = 1;  // counted largest first
};

class FaceChoice {
 public:
  // Every face, with the session's photo.
  FaceChoice() = default;
  bool Replaces(int person) const;
  // The photo mapped to `person` (numbered from 1), or nullptr: the session's photo.
  const MappedPhoto* PhotoOf(int person) const;
  const std::vector<MappedPhoto>& mapped() const { return mapped_; }
  bool everyone() const { return all_; }
  // Turns the replacing of `person` on or off (the studio's click on a face).
  void Toggle(int person);

 private:
  friend std::optional<FaceChoice> ParseFaceChoice(std::string_view, std::string_view, std::string&);
  bool all_ = true;
  std::set<int> chosen_;    // with !all_
  std::set<int> excluded_;  // with all_: turned off one by one
  std::vector<MappedPhoto> mapped_;
};

// Nothing, with the problem in one line, when either text is malformed.
std::optional<FaceChoice> ParseFaceChoice(std::string_view faces, std::string_view faceMap,
                                          std::string& problem);

// One `--map` entry, "N=photo[:photoFace]"; the problem in one line when malformed.
std::optional<MappedPhoto> ParseMappedPhoto(std::string_view entry, std::string& problem);

}  // namespace facereel
