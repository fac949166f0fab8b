/*
 * Carries a labelling from key codes and button events to the picture on screen, with no window
 * involved. Keys are looked up in one table, which also supplies the help texts, and clicks go
 * through applyClick into the session's record. Each click that seeds a segment and each undo-all
 * pushes one step, and undo pops the newest, so steps are only valid in reverse order. Depending
 * on clicksOnlySetSeeds, undo either puts saved seeds and soft labels back or replays the
 * remaining clicks on a fresh record.
 */
#include "app/labelling_session.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "visualization/label_rendering.hpp"

namespace pollendrift {
namespace {

// highgui's cv::EVENT_LBUTTONDOWN and cv::EVENT_RBUTTONDOWN, the events applyClick seeds on.
constexpr int kLeftPress = 1;
constexpr int kRightPress = 2;

// Qt reports Escape and Backspace as their ASCII codes; the X keysyms are there for backends
// that pass the native code on.
constexpr int kEscape = 27, kEscapeKeysym = 0xff1b;
constexpr int kBackspace = 8, kBackspaceKeysym = 0xff08;

// Modifier keys (X keysyms Shift_L 0xffe1 to Hyper_R 0xffee, ISO_Level3_Shift, Num_Lock):
// pressing one alone, on the way to Shift+Z say, must not end the labelling.
std::vector<int> modifierKeys() {
  std::vector<int> keys{0xfe03, 0xff7f};
  for (int key = 0xffe1; key <= 0xffee; ++key) keys.push_back(key);
  return keys;
}

}  // namespace

const std::vector<KeyBinding>& keyTable() {
  // Built once, on the first call. The lookup takes the first entry holding a code, and both help
  // texts follow this order.
  static const std::vector<KeyBinding> table{
      {{'z', 'Z', kBackspace, kBackspaceKeysym},
       "z or Backspace",
       KeyAction::Undo,
       "undo the last click"},
      {{'r', 'R'}, "r", KeyAction::UndoAll, "undo all clicks (z brings them back)"},
      {{'s', 'S'}, "s", KeyAction::SaveAndGoOn, "write the mask now and go on labelling"},
      {{'o', 'O'}, "o", KeyAction::NextView, "next view: overlay, see-through, photo with seeds"},
      {{kEscape, kEscapeKeysym}, "Escape", KeyAction::Cancel, "leave without writing anything"},
      {modifierKeys(), "Shift, Ctrl, Alt alone", KeyAction::Nothing, "nothing"},
  };
  return table;
}

KeyAction actionForKey(int key) {
  for (const KeyBinding& binding : keyTable()) {
    if (std::find(binding.codes.begin(), binding.codes.end(), key) != binding.codes.end()) {
      return binding.action;
    }
  }
  // Every unlisted code finishes, including the -1 that cv::waitKeyEx returns when no key was
  // pressed, so a caller has to filter that out first.
  return KeyAction::Finish;
}

std::string controlsLine() {
  std::string line = "left click: object, right click: background";
  for (const KeyBinding& binding : keyTable()) {
    if (binding.action == KeyAction::Nothing) continue;
    line += std::string(", ") + binding.keyNames + ": " + binding.what;
  }
  return line + ", any other key: write the mask and end; mouse wheel: zoom, drag: pan";
}

std::string controlsHelp() {
  std::string text =
      "  left click              seed the superpixel under the pointer as object\n"
      "  right click             seed it as background (a later click on it overrides)\n"
      "  mouse wheel             zoom in and out\n"
      "  drag                    pan a zoomed picture (a drag seeds nothing)\n";
  for (const KeyBinding& binding : keyTable()) {
    std::string keys = binding.keyNames;
    // Pads the names to a column of 24 characters, so "r" gets 23 blanks. Names of 24 or more
    // characters still get one blank before the description.
    keys.resize(std::max<size_t>(keys.size() + 1, 24), ' ');
    text += "  " + keys + binding.what + "\n";
  }
  return text + "  any other key           write the mask and end\n";
}

void ClickOrDrag::press(int seedClass, const cv::Point& at,
                        const std::optional<cv::Point>& screen) {
  // Both buttons down: neither is a click. The same button again is the toolkit telling a double
  // click apart (its second press comes as a double click and as a press).
  if (pressed_ && pressed_->seedClass != seedClass) {
    pressed_.reset();
    return;
  }
  pressed_ = SeedClick{at, seedClass};
  pressedOnScreen_ = screen;
  moved_ = false;
}

void ClickOrDrag::move(const cv::Point& at, const std::optional<cv::Point>& screen) {
  // The flag stays set until the next press, so a pointer that wanders off and comes back to its
  // starting point is still dragging.
  if (pressed_ && farFromPress(at, screen)) moved_ = true;
}

std::optional<SeedClick> ClickOrDrag::release(int seedClass, const cv::Point& at,
                                              const std::optional<cv::Point>& screen) {
  if (!pressed_ || pressed_->seedClass != seedClass) {
    pressed_.reset();
    return std::nullopt;
  }
  const SeedClick click = *pressed_;
  pressed_.reset();
  if (moved_ || farFromPress(at, screen)) return std::nullopt;
  return click;
}

bool ClickOrDrag::farFromPress(const cv::Point& at, const std::optional<cv::Point>& screen) const {
  const auto distance = [](const cv::Point& a, const cv::Point& b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
  };
  // The distance is the larger of the two axis offsets: 4 across and 4 down is still within a
  // tolerance of 4, while 5 across alone is not. Screen positions count only when both are known.
  // The photo test below scales the tolerance: at 2.5 photo pixels per screen pixel it allows 10.
  if (pressedOnScreen_ && screen && distance(*pressedOnScreen_, *screen) > kClickTolerance) {
    return true;
  }
  return distance(pressed_->at, at) > photoTolerance_;
}

LabellingView nextView(LabellingView view) {
  switch (view) {
    case LabellingView::Overlay:
      return LabellingView::SeeThrough;
    case LabellingView::SeeThrough:
      return LabellingView::Photo;
    case LabellingView::Photo:
      break;
  }
  return LabellingView::Overlay;
}

// The record is made by calling the member freshRecord_, not the moved-from parameter. This relies
// on freshRecord_ being declared before record_ in the class, because members are initialised in
// declaration order.
LabellingSession::LabellingSession(std::function<std::unique_ptr<ImIntSeg>()> freshRecord,
                                   bool clicksOnlySetSeeds)
    : freshRecord_(std::move(freshRecord)),
      clicksOnlySetSeeds_(clicksOnlySetSeeds),
      record_(freshRecord_()) {}

bool LabellingSession::click(const SeedClick& click) {
  ImIntSeg& record = *record_;
  // The step is filled before applyClick runs, because the seeding overwrites the old seed in
  // place and it could not be read afterwards.
  Step step;
  step.fLabelsBefore = record.fLabels;
  const cv::Rect photo(0, 0, record.segmentation.cols, record.segmentation.rows);
  // These checks mirror those in applyClick, so the label map is never read out of bounds.
  // Segments count from 1 and rows from 0: a click on segment 7 saves the seed in row 6.
  if (clicksOnlySetSeeds_ && photo.contains(click.at) && record.segmentation.type() == CV_32SC1) {
    const int s = record.segmentation.at<int>(click.at);
    if (s >= 1 && s <= record.Labels.rows) {
      step.segment = s - 1;
      step.seedBefore = record.Labels.at<int>(s - 1, 0);
    }
  }
  const int event = click.seedClass == 1 ? kLeftPress : kRightPress;
  // The class is checked first because the event above falls back to a right press for any class
  // but 1. A rejected click pushes neither a click nor a step, which keeps the two lists in
  // agreement.
  if ((click.seedClass != 1 && click.seedClass != 2) ||
      !applyClick(record, event, click.at.x, click.at.y)) {
    return false;
  }
  clicks_.push_back(click);
  steps_.push_back(std::move(step));
  return true;
}

bool LabellingSession::undoAll() {
  // With no click in effect no step is pushed, so pressing r twice still needs only one z to bring
  // the clicks back.
  if (clicks_.empty()) return false;
  Step step;
  step.undoneAll = true;
  step.clicksBefore = clicks_;
  // The seeds need a deep copy because they are overwritten in place further down. For the soft
  // labels a header is enough, since that matrix is replaced as a whole.
  step.labelsBefore = record_->Labels.clone();
  step.fLabelsBefore = record_->fLabels;
  steps_.push_back(std::move(step));
  clicks_.clear();
  std::unique_ptr<ImIntSeg> fresh = freshRecord_();
  if (clicksOnlySetSeeds_) {
    // The seeds and soft labels of a record without clicks; the prepared pictures stay shared.
    fresh->Labels.copyTo(record_->Labels);
    record_->fLabels = fresh->fLabels;
    record_->labelsOnContourImage = fresh->labelsOnContourImage;
  } else {
    // Clicks on this road may have changed the label map or the recipe's state as well, so the
    // whole record is exchanged.
    record_ = std::move(fresh);
  }
  return true;
}

bool LabellingSession::undo() {
  if (steps_.empty()) return false;
  Step step = std::move(steps_.back());
  steps_.pop_back();
  // A click's step takes back the last click; an undo-all step brings back the clicks it took.
  std::vector<SeedClick> clicksBefore = clicks_;
  // For clicks A, B and then an undo-all, the first undo restores A and B from the step, and the
  // second drops B and leaves A.
  if (step.undoneAll) {
    clicksBefore = std::move(step.clicksBefore);
  } else if (!clicksBefore.empty()) {
    clicksBefore.pop_back();
  }
  if (!clicksOnlySetSeeds_) {
    replay(clicksBefore);
    return true;
  }
  ImIntSeg& record = *record_;
  // Only an undo-all step carries a full seed matrix. A click's step restores a single row: if
  // segment 7 went from 1 to 2, row 6 becomes 1 again.
  if (!step.labelsBefore.empty()) {
    step.labelsBefore.copyTo(record.Labels);
  } else if (step.segment >= 0) {
    record.Labels.at<int>(step.segment, 0) = step.seedBefore;
  }
  record.fLabels = step.fLabelsBefore;
  // The list must be updated before the redraw, which looks at clicks_ to decide whether the plain
  // contour image is due.
  clicks_ = std::move(clicksBefore);
  redrawOverlay();
  return true;
}

void LabellingSession::redrawOverlay() {
  ImIntSeg& record = *record_;
  // The assignment below shares the contour image's buffer. That does not expose it to later
  // drawing, because drawOverlay reuses a buffer only when a single header holds it.
  if (clicks_.empty()) {
    // What the window starts with: the contour image itself.
    record.labelsOnContourImage = record.contourImage;
    return;
  }
  drawOverlay(record);
}

// The argument must not be clicks_ itself, which is cleared before the loop reads the argument;
// undo passes a separate list. A click that seeds nothing this time is dropped from the clicks in
// effect.
void LabellingSession::replay(const std::vector<SeedClick>& clicks) {
  record_ = freshRecord_();
  clicks_.clear();
  for (const SeedClick& click : clicks) {
    const int event = click.seedClass == 1 ? kLeftPress : kRightPress;
    if (applyClick(*record_, event, click.at.x, click.at.y)) clicks_.push_back(click);
  }
}

KeyOutcome LabellingSession::onKey(int key) {
  switch (actionForKey(key)) {
    case KeyAction::Finish:
      return KeyOutcome::WriteAndEnd;
    case KeyAction::Undo:
      return undo() ? KeyOutcome::Redraw : KeyOutcome::Unchanged;
    case KeyAction::UndoAll:
      return undoAll() ? KeyOutcome::Redraw : KeyOutcome::Unchanged;
    case KeyAction::SaveAndGoOn:
      return KeyOutcome::WriteAndGoOn;
    case KeyAction::NextView:
      // The view belongs to the session and not to the record, so undoing or replaying clicks
      // leaves it as it is.
      view_ = nextView(view_);
      return KeyOutcome::Redraw;
    case KeyAction::Cancel:
      return KeyOutcome::Cancel;
    case KeyAction::Nothing:
      break;
  }
  return KeyOutcome::Unchanged;
}

std::vector<SeedDot> LabellingSession::seedDots() const {
  const ImIntSeg& record = *record_;
  const cv::Rect photo(0, 0, record.segmentation.cols, record.segmentation.rows);
  // Later clicks overwrite earlier ones on the same segment: a left click and then a right click
  // on segment 7 leave only the right one's dot. Segments are looked up in the current label map,
  // so once a segment has been split, clicks on its separate parts each keep a dot.
  std::map<int, SeedClick> lastOnSegment;
  for (const SeedClick& click : clicks_) {
    if (!photo.contains(click.at)) continue;
    lastOnSegment[record.segmentation.at<int>(click.at)] = click;
  }
  // In click order, so that later dots lie on top of earlier ones.
  std::vector<SeedDot> dots;
  for (const SeedClick& click : clicks_) {
    if (!photo.contains(click.at)) continue;
    const SeedClick& last = lastOnSegment[record.segmentation.at<int>(click.at)];
    if (last.at == click.at && last.seedClass == click.seedClass) {
      dots.push_back(SeedDot{click.at, click.seedClass});
    }
  }
  return dots;
}

cv::Mat LabellingSession::picture(LabellingView view, int dotRadius) const {
  const ImIntSeg& record = *record_;
  cv::Mat shown;
  switch (view) {
    case LabellingView::Overlay:
      // A copy is needed because the dots are drawn into the picture at the end; without it they
      // would stay in the record's overlay.
      shown = record.labelsOnContourImage.clone();
      break;
    // The last argument is a third of the dot radius but at least 1: a radius of 9 gives 3, and a
    // radius of 2 would otherwise give 0.
    case LabellingView::SeeThrough:
      // The mask as it will be written: a recipe's pixel step can cut through segments.
      shown = seeThroughView(record.image, currentMask(record) == 1, kSeeThroughTint,
                             std::max(1, dotRadius / 3));
      break;
    case LabellingView::Photo:
      shown = record.image.clone();
      break;
  }
  // drawOverlay leaves the overlay empty when it cannot draw one, and the window then gets the
  // plain photo.
  if (shown.empty()) shown = record.image.clone();
  drawSeedDots(shown, seedDots(), dotRadius);
  return shown;
}

}  // namespace pollendrift
