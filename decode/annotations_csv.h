// Annotations as CSV: a header line, then one line each, `start_s,end_s,decoder,annotation,text`,
// times as a recording's time_s (seconds from its start, six decimals), a text with a comma, a
// quote or a line break quoted as CSV quotes it.
#pragma once

#include <string>
#include <vector>

#include "decode/decode_job.h"

namespace decode {

inline constexpr const char* kAnnotationColumns = "start_s,end_s,decoder,annotation,text";

// The lines of `annotations` (no header), appended to *out.
void AppendAnnotationsCsv(const std::vector<TAnnotation>& annotations, std::string* out);

}  // namespace decode
