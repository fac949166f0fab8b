/*
 * Turns a list of clicks into text and back, and finds a click that misses the photo. Parsing
 * handles one line at a time: strip the comment, split into words, check the words, then keep the
 * click. Clicks gather in a local list that reaches the caller only after the last line has
 * passed, so a failure leaves the caller's list empty.
 */
#include "app/clicks.hpp"

#include <cctype>
#include <sstream>
#include <utility>

namespace pollendrift {
namespace {

// A non-negative decimal integer that fits into an int; anything else (signs, 1e3, 0x10) is not.
bool readCoordinate(const std::string& word, int& value) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so std::stoi below cannot throw.
  // Ten characters are refused even when the value is small, as in 0000000001.
  if (word.empty() || word.size() > 9) return false;
  for (const char c : word) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  value = std::stoi(word);
  return true;
}

const char* buttonName(int seedClass) { return seedClass == 1 ? "left" : "right"; }

}  // namespace

bool parseClicks(const std::string& text, std::vector<SeedClick>& clicks, std::string& problem) {
  clicks.clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  std::vector<SeedClick> found;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so the number in a message matches the line in the file.
    ++number;
    const std::string content = line.substr(0, line.find('#'));
    std::istringstream words(content);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.empty()) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (fields.size() != 3) {
      problem = where + "expected \"x y left\" or \"x y right\", found \"";
      problem += content + "\"";
      return false;
    }
    SeedClick click;
    if (!readCoordinate(fields[0], click.at.x) || !readCoordinate(fields[1], click.at.y)) {
      problem = where + "x and y must be pixel positions (whole numbers from 0), found \"" +
                fields[0] + " " + fields[1] + "\"";
      return false;
    }
    if (fields[2] == "left") {
      click.seedClass = 1;
    } else if (fields[2] == "right") {
      click.seedClass = 2;
    } else {
      problem = where + "the button must be left or right, found \"" + fields[2] + "\"";
      return false;
    }
    found.push_back(click);
  }
  clicks = std::move(found);
  return true;
}

std::string formatClicks(const std::vector<SeedClick>& clicks) {
  std::string text = "# pollendrift clicks: x y left|right (x the column, y the row)\n";
  for (const SeedClick& click : clicks) {
    if (click.seedClass != 1 && click.seedClass != 2) continue;
    text += std::to_string(click.at.x) + " " + std::to_string(click.at.y) + " " +
            buttonName(click.seedClass) + "\n";
  }
  return text;
}

const SeedClick* clickOutside(const std::vector<SeedClick>& clicks, const cv::Size& size) {
  for (const SeedClick& click : clicks) {
    // The rectangle excludes its right and bottom edges: for a width of 640, x = 639 is inside and
    // 640 is not. The returned pointer refers into the caller's vector.
    if (!cv::Rect(cv::Point(), size).contains(click.at)) return &click;
  }
  return nullptr;
}

}  // namespace pollendrift
