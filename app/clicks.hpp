// Clicks as a list: what the window records, and the text file that --clicks reads and
// --save-clicks writes (one click a line, "x y left" or "x y right", # starts a comment).
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace pollendrift {

/// One click on the photo: the pixel (x the column, y the row) and the seed it sets, 1 for the
/// left button (object), 2 for the right one (background).
struct SeedClick {
  cv::Point at;
  int seedClass = 0;
  bool operator==(const SeedClick& other) const {
    return at == other.at && seedClass == other.seedClass;
  }
};

/// Reads the clicks of a clicks file's `text`: per line, after removing everything from a '#' on,
/// either nothing but blanks or two non-negative decimal integers and the word "left" or "right",
/// separated by blanks. Returns true and fills `clicks` in file order; on the first bad line
/// returns false, leaves `clicks` empty and sets `problem` to "line N: ..." saying what is wrong.
bool parseClicks(const std::string& text, std::vector<SeedClick>& clicks, std::string& problem);

/// The text of a clicks file holding `clicks`, a comment line on the format first; parseClicks
/// reads it back to the same list. Clicks of another class than 1 or 2 are left out.
std::string formatClicks(const std::vector<SeedClick>& clicks);

/// The first click that lies outside a photo of `size`, or nullptr when all lie inside.
const SeedClick* clickOutside(const std::vector<SeedClick>& clicks, const cv::Size& size);

}  // namespace pollendrift
