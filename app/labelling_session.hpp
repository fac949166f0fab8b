// What happens between the first click and the written mask, without any window: the key map,
// the rule that tells a click from a drag, the clicks in effect with their undo steps, and the
// picture the window shows for them.
#pragma once

#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/clicks.hpp"
#include "app/interactive_segmentation.hpp"
#include "visualization/labelling_views.hpp"

namespace pollendrift {

/// What a key does in the labelling window.
enum class KeyAction {
  Finish,       ///< write the mask and end (every key the table does not name)
  Undo,         ///< take back the last click (or the last "undo all")
  UndoAll,      ///< take back every click, itself undoable
  SaveAndGoOn,  ///< write the mask now and keep labelling
  NextView,     ///< overlay -> see-through -> photo with seeds -> overlay
  Cancel,       ///< leave without writing anything
  Nothing,      ///< a modifier (Shift, Ctrl, Alt, ...) pressed alone
};

/// One entry of the key map: the codes cv::waitKeyEx reports for it, how the help names it, the
/// action, and what the help says it does.
struct KeyBinding {
  std::vector<int> codes;
  const char* keyNames;
  KeyAction action;
  const char* what;
};

/// The key map of the window, in the order the help lists it. Keys not in it finish.
const std::vector<KeyBinding>& keyTable();

/// The action of the key code `key` as cv::waitKeyEx reports it (the table's action, Finish for
/// any other key).
KeyAction actionForKey(int key);

/// The controls in one line ("left click: object, ..."), built from keyTable().
std::string controlsLine();

/// The controls one per line for --help, built from keyTable().
std::string controlsHelp();

/// How far (in pixels) the pointer may move between press and release for the press to count
/// as a click; any farther and it was a drag (the toolkit's pan of a zoomed picture).
constexpr int kClickTolerance = 4;

/// Tells clicks from drags. A press starts a candidate at its photo position; the candidate
/// becomes a click at the release of the same button unless the pointer went farther than
/// kClickTolerance screen pixels from where it was pressed, judged both ways it can be seen: by
/// the photo positions of the events (kClickTolerance screen pixels being
/// `photoPixelsPerScreenPixel` photo pixels each in the window as it opened), and by the pointer's
/// screen positions when the caller knows them (while the toolkit pans a zoomed picture, the photo
/// pixel under the pointer hardly changes). The other button pressed meanwhile cancels the
/// candidate; the same button pressed again (a double click) starts it anew.
class ClickOrDrag {
 public:
  explicit ClickOrDrag(double photoPixelsPerScreenPixel = 1)
      : photoTolerance_(kClickTolerance * photoPixelsPerScreenPixel) {}
  /// `seedClass` 1 for the left button, 2 for the right one.
  void press(int seedClass, const cv::Point& at, const std::optional<cv::Point>& screen);
  /// The pointer moved with a button held.
  void move(const cv::Point& at, const std::optional<cv::Point>& screen);
  /// True while a press may still turn out a click: only then does a move need the pointer's
  /// screen position (a query of the display server).
  bool undecided() const { return pressed_.has_value() && !moved_; }
  /// The button of `seedClass` went up: the click, or std::nullopt for a drag or a release
  /// without its press.
  std::optional<SeedClick> release(int seedClass, const cv::Point& at,
                                   const std::optional<cv::Point>& screen);

 private:
  bool farFromPress(const cv::Point& at, const std::optional<cv::Point>& screen) const;

  double photoTolerance_;
  std::optional<SeedClick> pressed_;
  std::optional<cv::Point> pressedOnScreen_;
  bool moved_ = false;
};

/// The three pictures the window cycles through with NextView.
enum class LabellingView { Overlay, SeeThrough, Photo };

LabellingView nextView(LabellingView view);

/// What the window has to do after a key went through LabellingSession::onKey.
enum class KeyOutcome {
  Unchanged,     ///< nothing changed (undo with nothing to undo, a modifier key)
  Redraw,        ///< the picture changed: show picture() again
  WriteAndGoOn,  ///< write the mask and keep labelling
  WriteAndEnd,   ///< write the mask and end
  Cancel,        ///< end without writing anything
};

/// One labelling of a prepared photo: the record the clicks go to (through applyClick), the
/// clicks in effect and the steps to take them back.
///
/// Undo has two ways. When clicks only write seeds (the classic road: applyClick writes one
/// Labels entry and replaces fLabels and the overlay by new matrices), a step keeps the seed it
/// overwrote and the header of the fLabels before it, and undo puts both back and redraws the
/// overlay with the same function applyClick uses: exactly the earlier seeds and pixels, at the
/// cost of one drawing. A road whose clicks change more than the seeds (the label map, the graph,
/// its own state) is undone by replaying the clicks still in effect on a fresh record of the
/// prepared photo, which gives the same record because every click is deterministic.
class LabellingSession {
 public:
  /// `freshRecord` makes a new record of the prepared photo, with no seeds; `clicksOnlySetSeeds`
  /// chooses the first way of undo (see above).
  LabellingSession(std::function<std::unique_ptr<ImIntSeg>()> freshRecord, bool clicksOnlySetSeeds);

  /// Applies the click (applyClick with the button's press event); returns false, changing
  /// nothing, when it seeds no segment (outside the photo, say).
  bool click(const SeedClick& click);
  /// Takes back the last step; false when there is none.
  bool undo();
  /// Takes back every click as one step; false when no click is in effect.
  bool undoAll();

  /// Carries out the key's action of keyTable() on the clicks and the view and says what is left
  /// for the window to do.
  KeyOutcome onKey(int key);

  const ImIntSeg& record() const { return *record_; }
  LabellingView view() const { return view_; }
  /// The clicks in effect, in the order they were made.
  const std::vector<SeedClick>& clicks() const { return clicks_; }
  /// The seeds to draw: per seeded segment the last click in effect on it.
  std::vector<SeedDot> seedDots() const;
  /// What the window shows in `view`, with the seeds drawn as dots of `dotRadius`.
  cv::Mat picture(LabellingView view, int dotRadius) const;
  /// The same in the current view.
  cv::Mat picture(int dotRadius) const { return picture(view_, dotRadius); }

 private:
  struct Step {
    bool undoneAll = false;               // an undo-all step; otherwise one click's
    std::vector<SeedClick> clicksBefore;  // the clicks an undo-all took back
    cv::Mat labelsBefore;                 // every seed (undo all), or empty
    int segment = -1;                     // the seed a click overwrote: its row, or -1
    int seedBefore = 0;
    cv::Mat fLabelsBefore;  // shares the earlier matrix, which applyClick replaced, not changed
  };

  void redrawOverlay();
  void replay(const std::vector<SeedClick>& clicks);

  std::function<std::unique_ptr<ImIntSeg>()> freshRecord_;
  bool clicksOnlySetSeeds_;
  std::unique_ptr<ImIntSeg> record_;
  std::vector<SeedClick> clicks_;
  std::vector<Step> steps_;
  LabellingView view_ = LabellingView::Overlay;
};

/// The colour the see-through view tints the object with.
inline const cv::Scalar kSeeThroughTint(0, 0, 255);

}  // namespace pollendrift
