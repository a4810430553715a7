#pragma once
#include <memory>

#include "backends/linux/session/session_facts.h"
#include "seams/screen_capture.h"

namespace tovik {

// The screen capture of this session: the backend chooseCaptureBackend() picks, or, when
// none serves the session, one that refuses with the reason (see RefusedScreenCapture).
std::unique_ptr<ScreenCapture> selectScreenCapture(const SessionFacts& facts);

}  // namespace tovik
