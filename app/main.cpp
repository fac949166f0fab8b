// pollendrift: interactive superpixel segmentation of one photo into a black-and-white mask.
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cout << "usage: " << argv[0] << " <input image> <output image>" << std::endl;
    return 1;
  }
  return 0;
}
