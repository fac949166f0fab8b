// The floor for bench/startup.sh: the least an OpenCV program does to show a photo, imread and
// imshow in a window of the same flags and size as the labelling window, on the same display.
// It takes the mask name only to be called like pollendrift, and ends on any key.
//
// usage: startup_peer PHOTO MASK
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: %s PHOTO MASK\n", argv[0]);
    return 1;
  }
  const cv::Mat photo = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (photo.empty()) return 1;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const int screen = DefaultScreen(display);
  const double fit = std::min({1.0, static_cast<double>(DisplayWidth(display, screen)) / photo.cols,
                               static_cast<double>(DisplayHeight(display, screen)) / photo.rows});
  XCloseDisplay(display);
  const char* title = "Pollendrift";
  if (fit < 1) {
    cv::namedWindow(title, cv::WINDOW_NORMAL | cv::WINDOW_KEEPRATIO | cv::WINDOW_GUI_NORMAL);
    cv::resizeWindow(title, static_cast<int>(photo.cols * fit), static_cast<int>(photo.rows * fit));
  } else {
    cv::namedWindow(title, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
  }
  cv::imshow(title, photo);
  while (cv::waitKey(20) < 0) {
  }
  return 0;
}
