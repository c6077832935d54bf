/*
 * Parses which faces in a picture are to be replaced and which photo each one gets, then answers
 * questions about that choice. A choice is either everyone except an excluded set or just a chosen
 * set, and toggling edits whichever set is in force. Parsing stops at the first bad entry,
 * describes it in the problem text and returns nothing.
 */
#include "compositor/face_choice.h"

#include <algorithm>

#include "engine/core/text_fields.h"

namespace facereel {

namespace {

std::optional<int> PositiveNumber(std::string_view text) {
  const std::optional<int> n = engine::ParseWholeNumber(text);
  if (!n || *n < 1) return std::nullopt;
  return n;
}

// Empty parts are kept, so "1,,3" gives three parts and a trailing separator gives an empty last
// one; a stray separator thus reaches the number or entry check.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(separator, start), text.size());
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool FaceChoice::Replaces(int person) const {
  return all_ ? !excluded_.contains(person) : chosen_.contains(person);
}

const MappedPhoto* FaceChoice::PhotoOf(int person) const {
  const auto it = std::find_if(mapped_.begin(), mapped_.end(),
                               [person](const MappedPhoto& m) { return m.person == person; });
  return it == mapped_.end() ? nullptr : &*it;
}

void FaceChoice::Toggle(int person) {
  std::set<int>& list = all_ ? excluded_ : chosen_;
  // A person not yet in the set makes erase return 0 and is inserted, so two calls restore the
  // original state.
  if (!list.erase(person)) list.insert(person);
}

std::optional<MappedPhoto> ParseMappedPhoto(std::string_view entry, std::string& problem) {
  const size_t equals = entry.find('=');
  const std::optional<int> person =
      equals == std::string_view::npos ? std::nullopt : PositiveNumber(entry.substr(0, equals));
  if (!person) {
    problem = "a face map entry is N=photo or N=photo:photoFace, N a face's number from 1 (got '" +
              std::string(entry) + "')";
    return std::nullopt;
  }
  // Only the first "=" splits the entry, so a path may contain more. "2=me.jpg:3" becomes person
  // 2, path "me.jpg", photo face 3; without a number at the end the face is 1.
  MappedPhoto mapped{*person, std::string(entry.substr(equals + 1)), 1};
  // A trailing ":N" is the photo's face; a colon followed by anything else belongs to the path.
  if (const size_t colon = mapped.path.rfind(':'); colon != std::string::npos)
    if (const std::optional<int> face = PositiveNumber(std::string_view(mapped.path).substr(colon + 1))) {
      mapped.photoFace = *face;
      mapped.path.resize(colon);
    }
  // Tested after the suffix is cut, so "2=:3" also counts as naming no photo.
  if (mapped.path.empty()) {
    problem = "the face map entry '" + std::string(entry) + "' names no photo";
    return std::nullopt;
  }
  return mapped;
}

std::optional<FaceChoice> ParseFaceChoice(std::string_view faces, std::string_view faceMap,
                                          std::string& problem) {
  FaceChoice choice;
  if (faces != kAllFaces) {
    choice.all_ = false;
    for (std::string_view part : Split(faces, ',')) {
      const std::optional<int> n = PositiveNumber(part);
      if (!n) {
        problem = "the faces to replace are 'all' or numbers from 1 separated by commas, such as 1,3 (got '" +
                  std::string(faces) + "')";
        return std::nullopt;
      }
      choice.chosen_.insert(*n);
    }
  }
  if (faceMap.empty()) return choice;
  for (std::string_view entry : Split(faceMap, ';')) {
    std::optional<MappedPhoto> mapped = ParseMappedPhoto(entry, problem);
    if (!mapped) return std::nullopt;
    // PhotoOf returns the first match, so a second entry for the same person would otherwise be
    // silently ignored.
    if (choice.PhotoOf(mapped->person)) {
      problem = "face " + std::to_string(mapped->person) + " is mapped to two photos";
      return std::nullopt;
    }
    // Mapping does not choose a face: with faces "1,3", an entry for 4 is stored but Replaces(4)
    // stays false.
    choice.mapped_.push_back(std::move(*mapped));
  }
  return choice;
}

}  // namespace facereel
