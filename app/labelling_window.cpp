#include "app/labelling_window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <iostream>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <thread>
#include <utility>

#include "app/mouse_callback.hpp"
#include "app/pointer_position.hpp"

namespace pollendrift {
namespace {

// Short enough that a closed window ends the labelling at once, long enough not to spin.
constexpr int kPollMilliseconds = 20;

// Everything the mouse callback works on; it lives in labelInWindow's frame, on its thread.
struct WindowState {
  const LabellingTask* task = nullptr;
  std::unique_ptr<LabellingSession> session;  // null while the photo is being prepared
  std::vector<SeedClick> pending;             // clicks made meanwhile, in order
  ClickOrDrag rule;
  PointerPosition pointer;
  int dotRadius = 1;
  // While preparing, a scaled window shows the photo made as small as the window: drawing a
  // 12-megapixel picture into it costs the toolkit a tenth of a second at the start. The mouse
  // then reports positions in its pixels.
  cv::Mat preview;
};

// The photo pixel under a position the mouse reports in the picture shown.
cv::Point photoPixel(const WindowState& state, const cv::Point& at) {
  if (state.session || state.preview.empty()) return at;
  const cv::Size photo = state.task->photo.size();
  const auto scaled = [](int v, int shown, int full) {
    return std::clamp(static_cast<int>((v + 0.5) * full / shown), 0, full - 1);
  };
  return cv::Point(scaled(at.x, state.preview.cols, photo.width),
                   scaled(at.y, state.preview.rows, photo.height));
}

// Where a photo pixel lies in the picture shown while preparing.
cv::Point shownPixel(const WindowState& state, const cv::Point& at) {
  if (state.preview.empty()) return at;
  const cv::Size photo = state.task->photo.size();
  return cv::Point(at.x * state.preview.cols / photo.width,
                   at.y * state.preview.rows / photo.height);
}

void showState(const WindowState& state) {
  cv::Mat picture;
  if (state.session) {
    picture = state.session->picture(state.dotRadius);
  } else {
    picture = state.preview.empty() ? state.task->photo.clone() : state.preview.clone();
    std::string notice = "preparing the photo...";
    if (!state.pending.empty()) {
      notice += " (" + std::to_string(state.pending.size()) + " click" +
                (state.pending.size() == 1 ? "" : "s") + " kept)";
    }
    drawNotice(picture, notice);
    // The dots go over the notice: a click made there must show too.
    std::vector<SeedDot> dots;
    for (const SeedClick& click : state.pending) {
      dots.push_back(SeedDot{shownPixel(state, click.at), click.seedClass});
    }
    drawSeedDots(picture, dots, state.preview.empty() ? state.dotRadius : kSeedDotOnScreen);
  }
  cv::imshow(kWindowTitle, picture);
}

void onMouse(int event, int x, int y, int flags, void* param) {
  if (param == nullptr) return;
  WindowState& state = *static_cast<WindowState*>(param);
  const cv::Point at = photoPixel(state, cv::Point(x, y));
  std::optional<SeedClick> click;
  switch (event) {
    case cv::EVENT_LBUTTONDOWN:
    case cv::EVENT_LBUTTONDBLCLK:
      state.rule.press(1, at, state.pointer.position());
      return;
    case cv::EVENT_RBUTTONDOWN:
    case cv::EVENT_RBUTTONDBLCLK:
      state.rule.press(2, at, state.pointer.position());
      return;
    case cv::EVENT_MOUSEMOVE:
      if ((flags & (cv::EVENT_FLAG_LBUTTON | cv::EVENT_FLAG_RBUTTON)) != 0 &&
          state.rule.undecided()) {
        state.rule.move(at, state.pointer.position());
      }
      return;
    case cv::EVENT_LBUTTONUP:
      click = state.rule.release(1, at, state.pointer.position());
      break;
    case cv::EVENT_RBUTTONUP:
      click = state.rule.release(2, at, state.pointer.position());
      break;
    default:
      return;
  }
  if (!click) return;
  if (state.session) {
    if (state.session->click(*click)) showState(state);
    return;
  }
  if (cv::Rect(cv::Point(), state.task->photo.size()).contains(click->at)) {
    state.pending.push_back(*click);
    showState(state);
  }
}

bool windowGone(const std::string& title) {
  // A window closed by the window manager is hidden, not destroyed; one that is gone altogether
  // reads as 0, or throws when the toolkit has no windows left.
  try {
    return cv::getWindowProperty(title, cv::WND_PROP_VISIBLE) < 1;
  } catch (const cv::Exception&) {
    return true;
  }
}

void openWindowFor(WindowState& state) {
  openLabellingWindow(kWindowTitle, state.task->layout);
  showState(state);
  cv::setMouseCallback(kWindowTitle, onMouse, &state);
}

void closeWindow() {
  try {
    cv::setMouseCallback(kWindowTitle, nullptr, nullptr);
  } catch (const cv::Exception&) {
    // no window left to unregister from
  }
  cv::destroyAllWindows();
}

// Takes over the prepared labelling and applies the clicks kept meanwhile. False when there is
// none.
bool takeSession(WindowState& state, std::future<std::unique_ptr<LabellingSession>>& prepared) {
  state.session = prepared.get();
  if (!state.session) return false;
  for (const SeedClick& click : state.pending) state.session->click(click);
  state.pending.clear();
  return true;
}

bool ready(const std::future<std::unique_ptr<LabellingSession>>& prepared) {
  return prepared.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

double photoPixelsPerScreenPixel(const cv::Size& photo, const WindowLayout& layout) {
  if (layout.size.empty() || layout.size.width < 1) return 1;
  return static_cast<double>(photo.width) / layout.size.width;
}

int seedDotRadius(const cv::Size& photo, const WindowLayout& layout) {
  return std::max(1, static_cast<int>(
                         std::lround(kSeedDotOnScreen * photoPixelsPerScreenPixel(photo, layout))));
}

WindowLayout layoutForPhoto(const cv::Size& photo, const cv::Size& screen) {
  WindowLayout layout;
  const bool screenKnown = screen.width > 0 && screen.height > 0;
  if (!screenKnown || (photo.width <= screen.width && photo.height <= screen.height)) {
    layout.flags = cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL;
    return layout;
  }
  layout.flags = cv::WINDOW_NORMAL | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL;
  const double scale = std::min(static_cast<double>(screen.width) / photo.width,
                                static_cast<double>(screen.height) / photo.height);
  layout.size = cv::Size(std::max(1, static_cast<int>(std::floor(photo.width * scale))),
                         std::max(1, static_cast<int>(std::floor(photo.height * scale))));
  return layout;
}

void openLabellingWindow(const std::string& title, const WindowLayout& layout) {
  cv::namedWindow(title, layout.flags);
  if (!layout.size.empty()) cv::resizeWindow(title, layout.size);
}

LabellingEnd labelInWindow(const LabellingTask& task, std::vector<SeedClick>& clicks) {
  WindowState state;
  state.task = &task;
  state.dotRadius = seedDotRadius(task.photo.size(), task.layout);
  state.rule = ClickOrDrag(photoPixelsPerScreenPixel(task.photo.size(), task.layout));
  if (!task.layout.size.empty() && task.layout.size.width < task.photo.cols) {
    cv::resize(task.photo, state.preview, task.layout.size, 0, 0, cv::INTER_AREA);
  }

  std::promise<std::unique_ptr<LabellingSession>> promise;
  std::future<std::unique_ptr<LabellingSession>> prepared = promise.get_future();
  std::thread worker([&promise, &task] {
    try {
      promise.set_value(task.prepare());
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
  });
  // Whatever way this function is left, the worker is joined first.
  struct Joiner {
    std::thread& thread;
    ~Joiner() {
      if (thread.joinable()) thread.join();
    }
  } joiner{worker};

  openWindowFor(state);
  for (;;) {
    const int key = cv::waitKeyEx(kPollMilliseconds);
    if (!state.session && ready(prepared)) {
      if (!takeSession(state, prepared)) {
        closeWindow();
        return LabellingEnd::Failed;
      }
      showState(state);
    }
    const bool closed = key < 0 && windowGone(kWindowTitle);
    if (key < 0 && !closed) continue;
    const KeyAction action = closed ? KeyAction::Finish : actionForKey(key);
    if (action == KeyAction::Nothing) continue;
    if (!state.session) {
      if (action == KeyAction::Cancel) {
        closeWindow();  // at once; the worker is joined on the way out
        return LabellingEnd::Cancelled;
      }
      if (!takeSession(state, prepared)) {
        closeWindow();
        return LabellingEnd::Failed;
      }
    }
    const KeyOutcome outcome = closed ? KeyOutcome::WriteAndEnd : state.session->onKey(key);
    clicks = state.session->clicks();
    switch (outcome) {
      case KeyOutcome::Unchanged:
        break;
      case KeyOutcome::Redraw:
        showState(state);
        break;
      case KeyOutcome::WriteAndGoOn:
        task.write(*state.session);
        break;
      case KeyOutcome::Cancel:
        closeWindow();
        return LabellingEnd::Cancelled;
      case KeyOutcome::WriteAndEnd:
        if (task.write(*state.session)) {
          closeWindow();
          return LabellingEnd::Written;
        }
        std::cout << "pollendrift: the labelling is still open: fix that and press a key to "
                     "write again, or Escape to leave without writing"
                  << std::endl;
        if (closed) openWindowFor(state);
        break;
    }
  }
}

}  // namespace pollendrift
