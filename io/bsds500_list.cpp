/*
 * Looks up one line of a text list by its 1-based position, reading from the top on each call, and
 * trims it to a bare name.
 */
#include "io/bsds500_list.hpp"

#include <fstream>
#include <iostream>

namespace pollendrift {

std::optional<std::string> getBSDS500TrainImageName(int index) {
  std::ifstream infile("BSDS500_train_image_list.txt");
  std::string line;
  if (index > 0) {
    std::string next;
    for (int count = 0; count < index; ++count) {
      if (!std::getline(infile, next)) {
        std::cout << "getBSRTrainImageName: Index out of bound, returning the last image name"
                  << std::endl;
        break;
      }
      // Assigned after a successful read, so running out of lines keeps the last one.
      line = next;
    }
  }
  const std::size_t begin = line.find_first_not_of('.');
  if (begin == std::string::npos) return std::nullopt;
  const std::size_t end = line.find('.', begin);
  return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace pollendrift
