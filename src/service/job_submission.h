#pragma once
// A job as a client posts it (multipart form: `photo` file, `template` file or library id, `options`
// JSON; the Idempotency-Key header), checked field by field before anything is queued.
#include <optional>
#include <string>
#include <variant>

#include "service/api_error.h"
#include "service/job.h"
#include "service/job_files.h"
#include "service/media_inspector.h"
#include "service/template_library.h"

namespace facereel::service {

// The form's parts as received: a part's file name is only ever used to tell a file from a text field.
struct FormPart {
  std::string content;
  std::string filename;
  bool present = false;
};

struct JobForm {
  FormPart photo, templatePart, options;
  std::string idempotencyKey;
};

// Ensures: the request to queue with the uploads stored under `id`; or the first problem found, with
//   nothing left stored.
std::variant<JobRequest, ApiError> PrepareJob(const std::string& id, const JobForm& form,
                                              const JobFiles& files, const TemplateLibrary& library,
                                              MediaInspector& inspector);

// Checks an idempotency key as a header value: 1 to 200 visible ASCII characters. The problem or nothing.
std::optional<ApiError> CheckIdempotencyKey(const std::string& key);

}  // namespace facereel::service
