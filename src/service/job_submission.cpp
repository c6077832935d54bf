/*
 * Turns a posted form into a JobRequest or the first ApiError met. Prepare runs the checks in
 * order: options, photo, then template, each upload being stored before the inspector reads it
 * from disk. PrepareJob wraps it and drops the stored uploads when an error comes back.
 * CheckIdempotencyKey stands apart: Prepare copies the form's key without checking it, so the
 * caller has to.
 */
#include "service/job_submission.h"

#include <algorithm>

#include "service/render_options.h"

namespace facereel::service {

namespace {

// The message repeats the field in front, as in "options: not valid JSON", and the error also
// carries the field by itself.
ApiError FieldError(int status, std::string code, std::string field, std::string message) {
  return {status, std::move(code), field + ": " + message, field};
}

std::optional<ApiError> Store(const std::string& id, std::string_view part, const std::string& bytes,
                              const JobFiles& files) {
  const auto problem = files.SaveUpload(id, part, bytes);
  if (!problem) return std::nullopt;
  // A full store gets its own status and code, so a client can tell it from other storage errors.
  if (problem->problem == StoreProblem::Full)
    return ApiError{507, "storage_full",
                    "no space is left to store the " + std::string(part) + ": " + problem->message,
                    std::string(part)};
  return ApiError{500, "storage_failed",
                  "the " + std::string(part) + " could not be stored: " + problem->message,
                  std::string(part)};
}

std::optional<ApiError> CheckOptions(const FormPart& part, nlohmann::json& options) {
  // Absent or empty options count as an empty object, so later steps can look up keys without a
  // null check.
  options = nlohmann::json::object();
  if (!part.present || part.content.empty()) return std::nullopt;
  // The false turns exceptions off: bad JSON comes back as a discarded value, tested on the next
  // line.
  options = nlohmann::json::parse(part.content, nullptr, false);
  if (options.is_discarded()) return FieldError(400, "bad_field", "options", "not valid JSON");
  if (auto problem = CheckRenderOptions(options)) {
    // The field is the problem's text up to its first colon; without a colon it is the whole text.
    const std::string field = problem->substr(0, problem->find(':'));
    return ApiError{400, "bad_field", *problem, field};
  }
  return std::nullopt;
}

// Needs the photo stored already and options that passed CheckOptions: get would throw on a
// photoFace that is, say, a string.
std::optional<ApiError> CheckPhoto(const std::string& id, const nlohmann::json& options,
                                   const JobFiles& files, MediaInspector& inspector) {
  // photoFace counts from 1, and 1 is the default. With 3 wanted and 2 found, the check below
  // fails with "2 faces were found, not 3".
  const long long wanted = options.contains("photoFace") ? options["photoFace"].get<long long>() : 1;
  const PhotoReport photo = inspector.InspectPhoto(files.Upload(id, "photo"), static_cast<int>(wanted));
  if (!photo.decodes)
    return FieldError(415, "unsupported_media", "photo",
                      "not a picture this service reads (JPEG, PNG, BMP, WebP, ...)");
  if (static_cast<long long>(photo.faces.size()) < wanted) {
    const std::string found = photo.faces.empty() ? "no face was found in the photo"
                                                  : std::to_string(photo.faces.size()) +
                                                        " faces were found, not " + std::to_string(wanted);
    return FieldError(400, "no_face", "photo", found);
  }
  return std::nullopt;
}

// The library template named, or the uploaded one stored and checked.
std::optional<ApiError> CheckTemplate(const std::string& id, const JobForm& form, const JobFiles& files,
                                      const TemplateLibrary& library, MediaInspector& inspector,
                                      std::string& templateId) {
  const FormPart& part = form.templatePart;
  if (!part.present)
    return FieldError(400, "missing_field", "template", "a template file or a library id is required");
  // No file name means a text field, whose content is the library id. Only this branch sets
  // templateId; for an uploaded template it stays empty, which ToJson shows as null.
  if (part.filename.empty()) {
    if (!library.Find(part.content))
      return FieldError(400, "bad_field", "template",
                        "no template in the library has this id (see GET /api/templates)");
    templateId = part.content;
    return std::nullopt;
  }
  if (part.content.empty()) return FieldError(400, "bad_field", "template", "the file is empty");
  if (auto problem = Store(id, "template", part.content, files)) return problem;
  const VideoReport video = inspector.InspectVideo(files.Upload(id, "template"));
  if (!video.problem.empty())
    return FieldError(415, "unsupported_media", "template",
                      "not a video this service reads: " + video.problem);
  return std::nullopt;
}

std::variant<JobRequest, ApiError> Prepare(const std::string& id, const JobForm& form, const JobFiles& files,
                                           const TemplateLibrary& library, MediaInspector& inspector) {
  JobRequest request;
  request.idempotencyKey = form.idempotencyKey;
  // Options come first because they need no disk access and CheckPhoto reads photoFace from them.
  if (auto problem = CheckOptions(form.options, request.options)) return *problem;
  if (!form.photo.present || form.photo.filename.empty())
    return FieldError(400, "missing_field", "photo", "a photo file is required");
  if (form.photo.content.empty()) return FieldError(400, "bad_field", "photo", "the file is empty");
  if (auto problem = Store(id, "photo", form.photo.content, files)) return *problem;
  if (auto problem = CheckPhoto(id, request.options, files, inspector)) return *problem;
  if (auto problem = CheckTemplate(id, form, files, library, inspector, request.templateId)) return *problem;
  return request;
}

}  // namespace

// Dropping the uploads here covers every error return in Prepare, whether or not anything was
// stored by then. The whole folder of `id` goes, so the id must be a new one, not that of a job
// still using its uploads.
std::variant<JobRequest, ApiError> PrepareJob(const std::string& id, const JobForm& form,
                                              const JobFiles& files, const TemplateLibrary& library,
                                              MediaInspector& inspector) {
  auto prepared = Prepare(id, form, files, library, inspector);
  if (std::holds_alternative<ApiError>(prepared)) files.DropUploads(id);
  return prepared;
}

std::optional<ApiError> CheckIdempotencyKey(const std::string& key) {
  // The range leaves out the space (32) and DEL (127). Taking unsigned char keeps bytes above 127
  // from turning negative. all_of is true for an empty key, so emptiness is tested separately.
  const bool visible = std::all_of(key.begin(), key.end(), [](unsigned char c) { return c > 32 && c < 127; });
  if (!key.empty() && key.size() <= 200 && visible) return std::nullopt;
  return ApiError{400, "bad_header", "Idempotency-Key: must be 1 to 200 visible ASCII characters",
                  "Idempotency-Key"};
}

}  // namespace facereel::service
