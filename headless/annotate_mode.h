// tarnvale --decode DÉCODEUR --annotate ENTRÉE SORTIE: a recording's protocol read by the field's own
// decoders (libsigrokdecode), without a board or a window.
#pragma once

#include "headless/options.h"

namespace headless {

// The exit status of a decoder that failed (its reason told; what came before it is written).
inline constexpr int kDecoderFailed = 10;

// Decodes each unbroken run of the recording on its own (each block at the fast calibres), writes
// the annotations as CSV (start_s,end_s,decoder,annotation,text) whole, tells on standard error
// what the user should know, and returns the exit status.
int RunAnnotate(const TCommandLine& line);

// Whether the options of --annotate fit: --decode given once, the levels numbers of volts, nothing
// else on the line. False with *error in French.
bool CheckAnnotate(const TCommandLine& line, QString* error);

}  // namespace headless
