// Whether the labelling window can be opened at all, and how much screen it may take.
#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <string>

namespace pollendrift {

/// The screen area a window may use when a window can be opened, std::nullopt when it cannot.
/// highgui draws with Qt, which aborts the process (core dump) when its display does not answer,
/// so this asks first: for Qt's X11 platform (QT_QPA_PLATFORM unset or "xcb...") it connects to
/// $DISPLAY itself and reports the work area (_NET_WORKAREA, less room for a window frame) or,
/// without a window manager (as under Xvfb), the whole screen; "offscreen" and "minimal" have no
/// screen anybody could click on and give std::nullopt; for any other platform it cannot look and
/// returns cv::Size(0, 0), meaning "unknown, assume the photo fits". An X server that does not
/// answer within 3 s counts as none; `why`, when given, then receives the reason ("the X server
/// at :1 did not answer within 3 s") and is left empty in every other case.
std::optional<cv::Size> findUsableScreen(std::string* why = nullptr);

}  // namespace pollendrift
