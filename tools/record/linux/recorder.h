#pragma once
#include "tools/record/record_arguments.h"

namespace tovik::record {

// One recording, from starting the helpers to the finished files; returns the exit status.
int runRecorder(const RecordOptions& options);

}  // namespace tovik::record
