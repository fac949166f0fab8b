/*
 * Drives a labelling session by clicks and keys, without a window, and compares everything it
 * exposes before and after each step. A factory builds a small five-segment record, a session
 * turns clicks into seeds on it, and snapshots copy the resulting labels, overlay, dotted picture
 * and click list for comparison. The session tests run once for each way of undoing, and a further
 * test holds both ways against a session that was clicked afresh. The remaining tests cover the
 * key table with its help texts, and the rule that tells a click from a drag.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/labelling_session.hpp"
#include "visualization/label_rendering.hpp"
#include "visualization/labelling_views.hpp"

namespace pollendrift {
namespace {

// Size and type are compared first because cv::norm needs matching matrices. The reshape to one
// channel lets colour pictures and label columns share the same check, and a largest difference of
// 0 means that every element agrees. Two empty matrices of equal size and type count as the same
// without reaching cv::norm.
bool sameMat(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || cv::norm(a.reshape(1), b.reshape(1), cv::NORM_INF) == 0);
}

constexpr int kDot = 2;  // dot radius of the pictures compared here
constexpr int kQuit = 'q', kReturn = 13, kSpace = ' ', kShift = 0xffe1;

// Five vertical stripes of four columns (segments 1..5 from the left) in a chain of unequal
// affinities, so that every seed moves every soft label; filled the way the driver fills it.
std::unique_ptr<ImIntSeg> stripesRecord() {
  auto record = std::make_unique<ImIntSeg>();
  cv::Mat segmentation(6, 20, CV_32S);
  // Integer division makes the stripes: columns 0 to 3 give segment 1, and columns 16 to 19 give
  // segment 5.
  for (int j = 0; j < 20; ++j) segmentation.col(j).setTo(j / 4 + 1);
  // Built once and shared by the records, so pictures from different sessions can be compared
  // pixel by pixel. Code that drew into this buffer would therefore change the contour view of the
  // other records too.
  static const cv::Mat contourImage = [] {
    cv::Mat picture(6, 20, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
  }();
  cv::Mat W = cv::Mat::zeros(5, 5, CV_32F);
  const float chain[] = {0.9F, 0.3F, 0.6F, 0.2F};
  // Writes both halves so that W stays symmetric: 0.9 links segments 1 and 2 in rows 0 and 1, and
  // 0.2 links segments 4 and 5. Stripes that don't touch keep affinity 0.
  for (int s = 0; s < 4; ++s) W.at<float>(s, s + 1) = W.at<float>(s + 1, s) = chain[s];
  record->image = contourImage;
  record->W = W;
  record->Labels = cv::Mat::zeros(5, 1, CV_32S);
  record->fLabels = cv::Mat::zeros(5, 2, CV_32F);
  record->numOfClasses = 2;
  record->segmentation = segmentation;
  record->contourImage = contourImage;
  record->labelsOnContourImage = contourImage;
  return record;
}

// Centre of segment s's stripe.
SeedClick on(int s, int seedClass) { return SeedClick{cv::Point(4 * (s - 1) + 1, 3), seedClass}; }

// Everything a user can see or get from a session.
struct Snapshot {
  cv::Mat Labels, fLabels, overlay, picture;
  std::vector<SeedClick> clicks;
};

// Clones the matrices because a later click may write into the same buffers, which would silently
// change an earlier snapshot. A plain cv::Mat copy would also hold a reference to the overlay and
// so could affect whether the next click reuses its buffer.
Snapshot snapshot(const LabellingSession& session) {
  return Snapshot{session.record().Labels.clone(), session.record().fLabels.clone(),
                  session.record().labelsOnContourImage.clone(), session.picture(kDot),
                  session.clicks()};
}

void expectSame(const Snapshot& a, const Snapshot& b, const std::string& what) {
  EXPECT_TRUE(sameMat(a.Labels, b.Labels)) << what;
  EXPECT_TRUE(sameMat(a.fLabels, b.fLabels)) << what;
  EXPECT_TRUE(sameMat(a.overlay, b.overlay)) << what;
  EXPECT_TRUE(sameMat(a.picture, b.picture)) << what;
  EXPECT_EQ(a.clicks, b.clicks) << what;
}

// Both ways of undo: restoring the seeds, and replaying the clicks on a fresh record.
class LabellingSessionTest : public testing::TestWithParam<bool> {
 protected:
  // The factory is handed over rather than a finished record, so that the session can make a fresh
  // one when it replays clicks. The parameter is true for restoring seeds.
  LabellingSession session{stripesRecord, GetParam()};
};

TEST_P(LabellingSessionTest, UndoKeysRestoreTheSeedsAndThePictureBeforeTheClick) {
  const Snapshot start = snapshot(session);
  ASSERT_TRUE(session.click(on(2, 1)));
  const Snapshot afterOne = snapshot(session);
  ASSERT_TRUE(session.click(on(4, 2)));
  const Snapshot afterTwo = snapshot(session);
  EXPECT_FALSE(sameMat(afterOne.overlay, afterTwo.overlay)) << "the second click shows";

  // Each turn undoes the second click and makes it again, so both turns start from two clicks and
  // the loop leaves two to undo below. The cast gives the list a single element type.
  for (const int key : {static_cast<int>('z'), 8}) {  // z and Backspace
    EXPECT_EQ(session.onKey(key), KeyOutcome::Redraw);
    expectSame(snapshot(session), afterOne, "one undo");
    ASSERT_TRUE(session.click(on(4, 2)));
    expectSame(snapshot(session), afterTwo, "the click made again");
  }
  EXPECT_EQ(session.onKey('z'), KeyOutcome::Redraw);
  EXPECT_EQ(session.onKey('z'), KeyOutcome::Redraw);
  expectSame(snapshot(session), start, "everything undone");
  // Compares buffers, not pixels: an equal copy of the contour image would fail here.
  EXPECT_EQ(session.record().labelsOnContourImage.data, session.record().contourImage.data)
      << "no clicks: the window shows the contour image itself, as at the start";
  // Undo of nothing.
  EXPECT_EQ(session.onKey('z'), KeyOutcome::Unchanged);
  expectSame(snapshot(session), start, "undo of nothing");
}

TEST_P(LabellingSessionTest, UndoAfterAnOverwriteBringsBackTheEarlierSeed) {
  ASSERT_TRUE(session.click(on(3, 1)));
  const Snapshot object = snapshot(session);
  ASSERT_TRUE(session.click(on(3, 2)));  // the same segment, now background
  // Segment s has its seed in row s - 1, so segment 3 is row 2.
  EXPECT_EQ(session.record().Labels.at<int>(2, 0), 2);
  EXPECT_EQ(session.seedDots().size(), 1U) << "one seed per segment, the last click's";
  EXPECT_EQ(session.seedDots()[0].seedClass, 2);
  EXPECT_EQ(session.onKey('z'), KeyOutcome::Redraw);
  expectSame(snapshot(session), object, "overwrite undone");
  EXPECT_EQ(session.record().Labels.at<int>(2, 0), 1);
}

TEST_P(LabellingSessionTest, UndoAllIsOneStepThatUndoBringsBack) {
  const Snapshot start = snapshot(session);
  EXPECT_EQ(session.onKey('r'), KeyOutcome::Unchanged) << "nothing to undo yet";
  ASSERT_TRUE(session.click(on(1, 1)));
  ASSERT_TRUE(session.click(on(5, 2)));
  ASSERT_TRUE(session.click(on(2, 1)));
  const Snapshot three = snapshot(session);
  EXPECT_EQ(session.onKey('r'), KeyOutcome::Redraw);
  expectSame(snapshot(session), start, "after undo all");
  EXPECT_EQ(session.onKey('z'), KeyOutcome::Redraw);
  expectSame(snapshot(session), three, "undo all undone");
  // Undo all counts as a single step above the three clicks. The first undo brings all three back,
  // and this one removes only the last of them.
  EXPECT_EQ(session.onKey('z'), KeyOutcome::Redraw);
  EXPECT_EQ(session.clicks().size(), 2U) << "then the clicks one by one";
}

TEST_P(LabellingSessionTest, KeysThatEndOrSaveOrChangeTheViewLeaveTheSeedsAlone) {
  ASSERT_TRUE(session.click(on(2, 1)));
  const Snapshot clicked = snapshot(session);
  struct Case {
    int key;
    KeyOutcome outcome;
  };
  for (const Case& c :
       {Case{'s', KeyOutcome::WriteAndGoOn}, Case{27, KeyOutcome::Cancel},
        Case{kQuit, KeyOutcome::WriteAndEnd}, Case{kReturn, KeyOutcome::WriteAndEnd},
        Case{kSpace, KeyOutcome::WriteAndEnd}, Case{'x', KeyOutcome::WriteAndEnd},
        Case{kShift, KeyOutcome::Unchanged}}) {
    // The session only reports the outcome and doesn't end itself, so one session can take all
    // these keys in turn.
    EXPECT_EQ(session.onKey(c.key), c.outcome) << c.key;
    expectSame(snapshot(session), clicked, "key " + std::to_string(c.key));
  }
}

TEST_P(LabellingSessionTest, TheViewKeyCyclesThroughThreePicturesWithTheSeedsOnEach) {
  ASSERT_TRUE(session.click(on(2, 1)));
  ASSERT_TRUE(session.click(on(5, 2)));
  const ImIntSeg& record = session.record();
  const std::vector<SeedDot> dots = session.seedDots();
  ASSERT_EQ(dots.size(), 2U);
  // The parameter is a cv::Mat header by value, so the dots go into the caller's pixels. That is
  // why the record's own pictures are cloned before they are passed in.
  const auto withDots = [&](cv::Mat picture) {
    drawSeedDots(picture, dots, kDot);
    return picture;
  };
  const cv::Mat overlay = withDots(record.labelsOnContourImage.clone());
  const cv::Mat seeThrough = withDots(
      seeThroughView(record.image, record.segmentation, record.fLabels, kSeeThroughTint, 1));
  const cv::Mat photo = withDots(record.image.clone());

  EXPECT_EQ(session.view(), LabellingView::Overlay);
  EXPECT_TRUE(sameMat(session.picture(kDot), overlay));
  // Starting from the overlay, three presses show the see-through view, the photo and the overlay
  // again, which proves that the cycle wraps round.
  for (const cv::Mat* expected : {&seeThrough, &photo, &overlay}) {
    EXPECT_EQ(session.onKey('o'), KeyOutcome::Redraw);
    EXPECT_TRUE(sameMat(session.picture(kDot), *expected));
  }
  // The seeds sit at their click points in every view.
  EXPECT_EQ(session.picture(kDot).at<cv::Vec3b>(on(2, 1).at), cv::Vec3b(0, 0, 255));
  // Colours are in BGR order: class 1 dots are red, class 2 dots are mostly blue.
  EXPECT_EQ(session.picture(kDot).at<cv::Vec3b>(on(5, 2).at), cv::Vec3b(255, 96, 0));
  // The overlay functions' own picture has no dots.
  EXPECT_TRUE(
      sameMat(record.labelsOnContourImage,
              labelsOnContourImage(record.contourImage, record.segmentation, record.fLabels)));
}

TEST_P(LabellingSessionTest, ClicksThatSeedNothingAreNotKept) {
  const Snapshot start = snapshot(session);
  // Column 20 is the first one past the 20-column label map. The click after it lies left of the
  // map, and the third is inside but names class 3 in a record of two classes.
  EXPECT_FALSE(session.click(SeedClick{cv::Point(20, 0), 1}));
  EXPECT_FALSE(session.click(SeedClick{cv::Point(-1, 2), 2}));
  EXPECT_FALSE(session.click(SeedClick{cv::Point(2, 2), 3}));
  expectSame(snapshot(session), start, "clicks outside");
  // A refused click must not leave an empty step in the history either, or this undo would report
  // a redraw.
  EXPECT_EQ(session.onKey('z'), KeyOutcome::Unchanged);
}

INSTANTIATE_TEST_SUITE_P(BothUndoWays, LabellingSessionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Supplies the readable suffix of each test's name in place of an
                           // index.
                           return info.param ? std::string("RestoringSeeds")
                                             : std::string("ReplayingClicks");
                         });

TEST(LabellingSession, BothUndoWaysGiveTheSameRecordAsClickingAfresh) {
  LabellingSession restoring(stripesRecord, true), replaying(stripesRecord, false);
  LabellingSession fresh(stripesRecord, true);
  for (LabellingSession* session : {&restoring, &replaying}) {
    for (const SeedClick& click : {on(1, 1), on(3, 2), on(1, 2), on(5, 1), on(2, 1)}) {
      ASSERT_TRUE(session->click(click));
    }
    // The two single undos drop the clicks on segments 2 and 5, then undo all clears the other
    // three and the last undo brings those three back.
    session->onKey('z');
    session->onKey('z');
    session->onKey('r');
    session->onKey('z');
  }
  // The overwritten first click on segment 1 is repeated as well, because the snapshots compare
  // the click lists and not just the final seeds.
  for (const SeedClick& click : {on(1, 1), on(3, 2), on(1, 2)}) ASSERT_TRUE(fresh.click(click));
  expectSame(snapshot(restoring), snapshot(fresh), "restoring seeds");
  expectSame(snapshot(replaying), snapshot(fresh), "replaying clicks");
}

TEST(keyTable, EveryKeyHasOneActionAndTheHelpNamesThem) {
  std::vector<int> seen;
  for (const KeyBinding& binding : keyTable()) {
    for (const int code : binding.codes) {
      // The count is taken before the code is added, so a code repeated within one binding is
      // caught as well as one shared by two bindings.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), code), 0) << "key " << code << " twice";
      seen.push_back(code);
      EXPECT_EQ(actionForKey(code), binding.action) << code;
    }
    // Bindings that do nothing need no mention in the help.
    if (binding.action == KeyAction::Nothing) continue;
    EXPECT_NE(controlsLine().find(binding.keyNames), std::string::npos) << binding.keyNames;
    EXPECT_NE(controlsHelp().find(binding.what), std::string::npos) << binding.what;
  }
  for (const int key : {kQuit, kReturn, kSpace, static_cast<int>('a'), 0xffbe /* F1 */}) {
    EXPECT_EQ(actionForKey(key), KeyAction::Finish) << key;
  }
}

TEST(ClickOrDrag, APressIsAClickOnlyWhenThePointerStayedPut) {
  struct Case {
    const char* what;
    cv::Point press, moveTo, release;
    // Screen positions are optional; without them the photo positions alone decide.
    std::optional<cv::Point> screenPress, screenMove, screenRelease;
    bool click;
  };
  const cv::Point a(100, 50);
  const std::optional<cv::Point> none;
  // The limit applies to each axis separately: (4, -4) passes although it is longer than (5, 0),
  // which fails. Distances run from the press, since the jitter case travels 8 rows between its
  // move and its release. The farthest point counts, so returning to the start doesn't turn a drag
  // back into a click, and too much movement on either the photo or the screen is enough to refuse
  // it.
  const std::vector<Case> cases{
      {"still", a, a, a, none, none, none, true},
      {"jitter", a, a + cv::Point(4, -4), a + cv::Point(-3, 4), none, none, none, true},
      {"drag", a, a + cv::Point(5, 0), a + cv::Point(5, 0), none, none, none, false},
      {"drag and back", a, a + cv::Point(0, 30), a, none, none, none, false},
      // A pan keeps the same photo pixel under the pointer; the screen tells.
      {"pan", a, a, a, cv::Point(10, 10), cv::Point(60, 10), cv::Point(60, 12), false},
      {"drag seen on the photo only", a, a + cv::Point(0, 9), a + cv::Point(0, 9),
       cv::Point(10, 10), cv::Point(10, 10), cv::Point(10, 10), false},
  };
  for (const Case& c : cases) {
    for (int seedClass : {1, 2}) {
      ClickOrDrag rule;
      rule.press(seedClass, c.press, c.screenPress);
      rule.move(c.moveTo, c.screenMove);
      const std::optional<SeedClick> click = rule.release(seedClass, c.release, c.screenRelease);
      EXPECT_EQ(click.has_value(), c.click) << c.what;
      if (click) {
        // The seed goes where the button went down, even if the release was a few pixels away.
        EXPECT_EQ(*click, (SeedClick{c.press, seedClass})) << c.what;
      }
    }
  }
  // A photo shown at a quarter of its size moves four photo pixels per screen pixel.
  for (const auto& [moved, click] :
       {std::pair{cv::Point(16, -16), true}, {cv::Point(17, 0), false}}) {
    // The limit of 4 scales with the factor to 16 photo pixels, so 16 is still a click and 17 is
    // not. No move is sent, which shows that the release position is checked too.
    ClickOrDrag quarter(4);
    quarter.press(1, a, none);
    EXPECT_EQ(quarter.release(1, a + moved, none).has_value(), click) << moved;
  }

  // One object runs through the whole sequence below, so each step also checks what the previous
  // one left behind.
  ClickOrDrag rule;
  EXPECT_FALSE(rule.release(1, a, none)) << "a release without a press";
  rule.press(1, a, none);
  EXPECT_FALSE(rule.release(2, a, none)) << "the other button's release";
  EXPECT_FALSE(rule.release(1, a, none)) << "and the candidate is gone";
  rule.press(1, a, none);
  // Pressing the second button cancels the first candidate without starting one of its own, so
  // neither release gives a seed.
  rule.press(2, a, none);
  EXPECT_FALSE(rule.release(2, a, none)) << "both buttons";
  EXPECT_FALSE(rule.release(1, a, none));
  rule.press(2, a, none);
  EXPECT_TRUE(rule.release(2, a, none)) << "a new press starts afresh";
  rule.press(1, a, none);
  // With the same button the newer press replaces the candidate, so the seed lands at the second
  // position.
  rule.press(1, a + cv::Point(1, 1), none);  // the second press of a double click
  EXPECT_EQ(rule.release(1, a + cv::Point(1, 1), none), (SeedClick{a + cv::Point(1, 1), 1}));
}

}  // namespace
}  // namespace pollendrift
