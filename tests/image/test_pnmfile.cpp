/*
 * Checks reading and writing of the binary PBM, PGM and PPM formats. Most tests write bytes into a
 * temporary folder and load them, or save an image and compare the file byte by byte before
 * loading it back. Malformed input must end in a pnm_error, whereas a failed save returns false,
 * prints one line and leaves whatever stood at the target. The last two tests compare results with
 * the netpbm tools and OpenCV, and are skipped when those tools are not installed. Small helpers
 * build the images and flatten them into vectors for comparison.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <vector>

#include "image/pnmfile.hpp"
#include "support/files_and_commands.hpp"
#include "support/full_disk.hpp"

namespace pollendrift {
namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Standard output of a shell command; `status` receives its exit status.
std::string run(const std::string& command, int* status = nullptr) {
  return testing_support::runCommand(command, status);
}

bool haveNetpbm() {
  // The static keeps the answer, so the shell runs once per process. The && chain makes one
  // missing tool enough to skip the tests that ask.
  static const bool have = std::system(
                               "command -v pamfile && command -v pgmramp && command -v ppmpat && "
                               "command -v pbmtext >/dev/null 2>&1") == 0;
  return have;
}

std::unique_ptr<image<unsigned char>> greyImage(int w, int h, std::vector<unsigned char> px) {
  auto im = std::make_unique<image<unsigned char>>(w, h, true);
  // The copy is bounded by px alone, so px must not hold more than w * h values. With fewer, the
  // remaining pixels stay 0.
  std::copy(px.begin(), px.end(), im->data);
  return im;
}

std::vector<unsigned char> pixels(const image<unsigned char>& im) {
  // Row by row from the top. The cast comes before the product so that it is computed as long.
  return std::vector<unsigned char>(im.data, im.data + static_cast<long>(im.width()) * im.height());
}

// Two rows of three. The bytes from 0xfd up would turn negative if they were handled as signed
// chars.
const std::string kRaster6("\x01\x02\x03\xfd\xfe\xff", 6);

TEST(loadPGM, ReadsTheRasterAfterHeaderAndComments) {
  TempDir dir;
  const std::string path = dir.file("a.pgm");
  const std::vector<std::string> headers = {
      "P5\n# a comment\n3 2\n255\n",
      "P5\n3 2 255\n",
      "P5 3\n#" + std::string(400, 'c') + "\n  2\t\n255\n",  // a comment longer than 255
      "P5x\n3 2\n255\n",                                     // only two characters are compared
      "P5\n3 2\n16\n",                                       // small maxvals are kept unscaled
  };
  // Every header describes the same 3 by 2 image, so the same six pixels must follow. With maxval
  // 16 the samples above 16 must also come back as they are.
  for (const auto& header : headers) {
    writeFile(path, header + kRaster6);
    const auto im = loadPGM(path);
    ASSERT_EQ(im->width(), 3) << header;
    ASSERT_EQ(im->height(), 2);
    EXPECT_EQ(pixels(*im), (std::vector<unsigned char>{1, 2, 3, 253, 254, 255}));
    // imRef takes x before y: column 0 of row 1 is the fourth byte, 0xfd.
    EXPECT_EQ(imRef(im.get(), 0, 1), 253);
  }
}

TEST(loadPGM, RefusesFilesThatAreNotGreymapsItCanHold) {
  TempDir dir;
  const std::string path = dir.file("bad.pgm");
  const std::vector<std::string> files = {
      "P2\n3 2\n255\n1 2 3 4 5 6\n",                 // plain text greymap
      "P5\n3 2\n65535\n" + kRaster6,                 // 16-bit samples
      "P5\n3 2\n0\n" + kRaster6,                     // maxval 0
      "P5\n3 2\nabc\n" + kRaster6,                   // maxval not a number
      "P6\n3 2\n255\n" + kRaster6,                   // another kind
      "",                                            // nothing at all
      "P",                                           // header ends in the magic
      "P5\n3",                                       // ... after the width
      "P5\n3 2\n# only a comment",                   // ... before the maxval
      "P5\n0 2\n255\n",                              // width not positive
      "P5\n-3 2\n255\n" + kRaster6,                  // width not a number
      "P5\n3x 2\n255\n" + kRaster6,                  // width not a number
      "P5\n3 2\n255\n\x01\x02",                      // raster ends early
      "P5\n100000 100000\n255\n" + kRaster6,         // raster far larger than the file
      "P5\n99999999999 1\n255\n" + kRaster6,         // width beyond int
      "P5\n" + std::string(300, '7') + " 2\n255\n",  // a token longer than 255 characters
  };
  // The 100000 by 100000 header claims 10^10 pixels, more than a 32-bit int can count, with only
  // six bytes behind it. It must throw like the others and not return a partly filled image.
  for (const auto& bytes : files) {
    writeFile(path, bytes);
    // The cut to 40 characters keeps the 300-digit token out of the failure message.
    EXPECT_THROW(loadPGM(path), pnm_error) << bytes.substr(0, 40);
  }
  EXPECT_THROW(loadPGM(dir.file("missing.pgm")), pnm_error);
  EXPECT_THROW(loadPGM(dir.file("")), pnm_error);  // a folder
}

TEST(savePGM, WritesAHeaderAndTheRasterThatLoadPGMReadsBack) {
  TempDir dir;
  const std::string path = dir.file("s.pgm");
  const auto im = greyImage(3, 2, {0, 10, 20, 128, 200, 255});
  ASSERT_TRUE(savePGM(im.get(), path));
  // The raster needs an explicit length because it begins with a zero byte, where a string built
  // from the bare literal would end.
  EXPECT_EQ(readFile(path),
            std::string("P5\n3 2\n255\n") + std::string("\0\x0a\x14\x80\xc8\xff", 6));
  EXPECT_EQ(pixels(*loadPGM(path)), pixels(*im));
}

TEST(savePBM, PacksRowsMostSignificantBitFirstWithZeroPadding) {
  TempDir dir;
  const std::string path = dir.file("s.pbm");
  // A 10-pixel row takes two bytes; the six low bits of the second are 0.
  auto im = greyImage(10, 2, {1, 0, 1, 0, 0, 0, 0, 1, 1, 1,  //
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  ASSERT_TRUE(savePBM(im.get(), path));
  // Row one is 1010 0001 then 11, which gives a1 c0. In row two only the tenth pixel is set; it is
  // the second highest bit of the second byte, so 00 40.
  EXPECT_EQ(readFile(path), std::string("P4\n10 2\n") + std::string("\xa1\xc0\x00\x40", 4));
  EXPECT_EQ(pixels(*loadPBM(path)), pixels(*im));

  // Any non-zero pixel is black; it must not spill into its neighbours' bits.
  auto mask = greyImage(3, 1, {255, 0, 2});
  ASSERT_TRUE(savePBM(mask.get(), path));
  // Pixels 1, 0, 1 give 1010 0000, which is a0. The 255 must count as a single bit, not be shifted
  // in as a whole byte.
  EXPECT_EQ(readFile(path), std::string("P4\n3 1\n\xa0", 8));
}

TEST(loadPBM, IgnoresPaddingBitsAndRefusesShortRasters) {
  TempDir dir;
  const std::string path = dir.file("l.pbm");
  // The same picture as in the savePBM test, but with all six padding bits of each row set: ff is
  // 11 plus padding and 7f is 01 plus padding.
  writeFile(path, std::string("P4\n10 2\n") + std::string("\xa1\xff\x00\x7f", 4));
  const auto im = loadPBM(path);
  EXPECT_EQ(pixels(*im), (std::vector<unsigned char>{1, 0, 1, 0, 0, 0, 0, 1, 1, 1,  //
                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // In turn: three raster bytes where two rows of two are needed, a greymap, a header that stops
  // after the width, and a width of 0. The lengths are spelled out where the bytes contain a zero.
  for (const std::string& bad :
       {std::string("P4\n10 2\n\xa1\xff\x00", 11), std::string("P5\n1 1\n255\n\x01"),
        std::string("P4\n10"), std::string("P4\n0 1\n\x00", 8)}) {
    writeFile(path, bad);
    EXPECT_THROW(loadPBM(path), pnm_error);
  }
}

std::unique_ptr<image<rgb>> colourImage(int w, int h) {
  auto im = std::make_unique<image<rgb>>(w, h, true);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Each channel follows its own rule, so swapped channels or swapped axes show up. The casts
      // wrap modulo 256 in larger images: red at x = 7 is 280, stored as 24.
      imRef(im.get(), x, y) = {static_cast<uchar>(40 * x), static_cast<uchar>(100 + y),
                               static_cast<uchar>(255 - x - 7 * y)};
    }
  }
  return im;
}

void expectSameColours(const image<rgb>& a, const image<rgb>& b) {
  // A failed ASSERT leaves this helper before the loop could index past the smaller image, but the
  // calling test carries on.
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  for (long k = 0; k < static_cast<long>(a.width()) * a.height(); ++k) {
    EXPECT_EQ(a.data[k].r, b.data[k].r);
    EXPECT_EQ(a.data[k].g, b.data[k].g);
    EXPECT_EQ(a.data[k].b, b.data[k].b);
  }
}

TEST(savePPM, WritesRedGreenBlueBytesThatLoadPPMReadsBack) {
  TempDir dir;
  const std::string path = dir.file("c.ppm");
  const auto im = colourImage(2, 1);
  ASSERT_TRUE(savePPM(im.get(), path));
  // Pixel 0 is (0, 100, 255), or 00 64 ff, and pixel 1 is (40, 100, 254), or 28 64 fe. The header
  // takes 11 bytes and the raster 6, hence 17.
  EXPECT_EQ(readFile(path), std::string("P6\n2 1\n255\n\x00\x64\xff\x28\x64\xfe", 17));
  const auto big = colourImage(5, 4);
  ASSERT_TRUE(savePPM(big.get(), path));
  expectSameColours(*loadPPM(path), *big);
}

TEST(loadPPM, RefusesFilesThatAreNotPixmapsItCanHold) {
  TempDir dir;
  const std::string path = dir.file("bad.ppm");
  // Plain text, 16-bit samples, a raster one byte short, no maxval, a greymap, and a size of 65536
  // squared. That last one is 2^32 pixels, which 32-bit arithmetic would reduce to 0 and so let
  // pass as fitting the file.
  for (const std::string& bytes :
       {std::string("P3\n1 1\n255\n1 2 3\n"),
        std::string("P6\n1 1\n65535\n\x01\x02\x03\x04\x05\x06"),
        std::string("P6\n2 1\n255\n\x01\x02\x03\x04\x05"), std::string("P6\n1 1\n"),
        std::string("P5\n1 1\n255\n\x01"), std::string("P6\n65536 65536\n255\n\x01\x02\x03")}) {
    writeFile(path, bytes);
    EXPECT_THROW(loadPPM(path), pnm_error) << bytes.substr(0, 12);
  }
  // A valid one-pixel file at the same path shows that the refusals above come from the contents
  // and not from the path.
  writeFile(path, std::string("P6\n1 1\n255\n\x01\x02\x03", 14));
  const auto one = loadPPM(path);
  EXPECT_EQ(one->data[0].r, 1);
  EXPECT_EQ(one->data[0].b, 3);
}

TEST(savePGM, ReportsWhatItCannotWrite) {
  TempDir dir;
  const auto im = greyImage(1, 1, {7});
  testing::internal::CaptureStdout();
  // The parent folders do not exist, and the writer is expected to fail and not create them.
  EXPECT_FALSE(savePGM(im.get(), dir.file("no/folder/x.pgm")));
  EXPECT_FALSE(savePBM(nullptr, dir.file("x.pbm")));
  const image<unsigned char> empty(0, 0);
  EXPECT_FALSE(savePGM(&empty, dir.file("y.pgm")));
  EXPECT_FALSE(savePPM(colourImage(1, 1).get(), dir.file("no/folder/x.ppm")));
  // One line per failed call, in call order, so reordering the calls above means reordering this
  // text. A null image and a 0 by 0 image share the same wording.
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "savePGM: cannot write " + dir.file("no/folder/x.pgm") +
          "\nsavePBM: the image is empty\nsavePGM: the image is empty\nsavePPM: cannot write " +
          dir.file("no/folder/x.ppm") + "\n");
}

TEST(savePNM, AFailedWriteLeavesTheOldFileOrTheFolderInTheWay) {
  // Rasters far larger than what the full disk lets through; the one-line messages still fit.
  const auto grey = greyImage(64, 64, std::vector<unsigned char>(64 * 64, 200));
  const auto colour = colourImage(64, 64);
  // The lambdas give the three writers one signature, although savePPM takes a different pixel
  // type.
  const std::pair<const char*, std::function<bool(const std::string&)>> writers[] = {
      {"x.pbm", [&grey](const std::string& name) { return savePBM(grey.get(), name); }},
      {"x.pgm", [&grey](const std::string& name) { return savePGM(grey.get(), name); }},
      {"x.ppm", [&colour](const std::string& name) { return savePPM(colour.get(), name); }},
  };
  for (const auto& [file, save] : writers) {
    for (const bool fullDisk : {true, false}) {
      SCOPED_TRACE(std::string(file) + (fullDisk ? ", full disk" : ", a folder in the way"));
      // A new folder for each round, so that the listing below can only show what this round left
      // behind.
      TempDir dir;
      const std::string target = dir.file(file);
      if (fullDisk) {
        writeFile(target, "the old file");
      } else {
        std::filesystem::create_directory(target);
      }
      // Starts as true so that only a false returned by the writer can satisfy the check below.
      bool saved = true;
      testing::internal::CaptureStdout();
      {
        std::optional<testing_support::FullDisk> full;
        // The limit must stay below the smallest raster. The bitmap packs 64 pixels into 8 bytes a
        // row, so it has 512 bytes; the greymap has 4096. The object lives only until the end of
        // this block, so the checks below run after it is gone.
        if (fullDisk) full.emplace(256);
        saved = save(target);
      }
      const std::string said = testing::internal::GetCapturedStdout();
      EXPECT_FALSE(saved);
      // rfind with position 0 is a prefix test: the message has to start with the name of a save
      // function.
      EXPECT_EQ(said.rfind("save", 0), 0u) << said;
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
      }
      // Comparing the whole list catches both a leftover beside the target and a target that has
      // vanished.
      EXPECT_EQ(names, std::vector<std::string>{file}) << "a temporary file was left";
      if (fullDisk) {
        EXPECT_EQ(readFile(target), "the old file");
      } else {
        // The folder must survive, with nothing written into it.
        EXPECT_TRUE(std::filesystem::is_empty(target));
      }
    }
  }
}

TEST(savePNM, NetpbmAndOpenCVAcceptWhatWeWrite) {
  if (!haveNetpbm())
    GTEST_SKIP() << "the netpbm tools (pamfile, pgmramp, ppmpat, pbmtext) are missing";
  TempDir dir;
  const auto grey = greyImage(3, 2, {0, 10, 20, 128, 200, 255});
  ASSERT_TRUE(savePGM(grey.get(), dir.file("g.pgm")));
  const auto bits = greyImage(10, 2, {1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  ASSERT_TRUE(savePBM(bits.get(), dir.file("b.pbm")));
  const auto colour = colourImage(6, 3);
  ASSERT_TRUE(savePPM(colour.get(), dir.file("c.ppm")));
  int status = 0;
  // The match is exact, including the tab after each name. It shows that an independent reader
  // finds the same kind, size and maxval in the headers; the pixels are compared further down.
  EXPECT_EQ(run("pamfile " + dir.file("g.pgm") + " " + dir.file("b.pbm") + " " + dir.file("c.ppm"),
                &status),
            dir.file("g.pgm") + ":\tPGM raw, 3 by 2  maxval 255\n" + dir.file("b.pbm") +
                ":\tPBM raw, 10 by 2\n" + dir.file("c.ppm") + ":\tPPM raw, 6 by 3  maxval 255\n");
  EXPECT_EQ(status, 0);

  const cv::Mat c = cv::imread(dir.file("c.ppm"), cv::IMREAD_UNCHANGED);
  // The type has to be right before at<cv::Vec3b> is used, since that call reinterprets the bytes
  // without converting them.
  ASSERT_EQ(c.type(), CV_8UC3);
  ASSERT_EQ(c.size(), cv::Size(6, 3));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) {
      const rgb p = imRef(colour.get(), x, y);
      // OpenCV keeps colours as blue, green, red, hence the reversed order.
      EXPECT_EQ(c.at<cv::Vec3b>(y, x), cv::Vec3b(p.b, p.g, p.r));
    }
  }

  const cv::Mat g = cv::imread(dir.file("g.pgm"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(g.type(), CV_8UC1);
  // Taking the buffer from datastart to dataend works because a freshly decoded matrix has no gaps
  // between its rows.
  EXPECT_EQ(std::vector<unsigned char>(g.datastart, g.dataend), pixels(*grey));
  const cv::Mat b = cv::imread(dir.file("b.pbm"), cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(b.size(), cv::Size(10, 2));
  // A set bit means black in PBM, and OpenCV decodes black as 0. With 10 pixels a row, k = 13 is
  // row 1, column 3.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(b.at<uchar>(k / 10, k % 10), bits->data[k] ? 0 : 255);
}

TEST(loadPNM, ReadsFilesMadeByNetpbmAsOpenCVDoes) {
  if (!haveNetpbm())
    GTEST_SKIP() << "the netpbm tools (pamfile, pgmramp, ppmpat, pbmtext) are missing";
  TempDir dir;
  int status = 0;
  run("pgmramp -lr 37 5 > " + dir.file("ramp.pgm") + " 2>/dev/null", &status);
  // Checked before loading, because the shell creates the output file even when the tool fails.
  ASSERT_EQ(status, 0);
  run("pbmtext Pollendrift > " + dir.file("text.pbm") + " 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  run("ppmpat -madras 23 11 > " + dir.file("pattern.ppm") + " 2>/dev/null", &status);
  ASSERT_EQ(status, 0);

  const auto ramp = loadPGM(dir.file("ramp.pgm"));
  const cv::Mat rampCv = cv::imread(dir.file("ramp.pgm"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(cv::Size(ramp->width(), ramp->height()), cv::Size(37, 5));
  EXPECT_EQ(pixels(*ramp), std::vector<unsigned char>(rampCv.datastart, rampCv.dataend));
  // The ramp runs from left to right, so column 0 is 0 and the last of the 37 columns is 255,
  // whichever row is read.
  EXPECT_EQ(imRef(ramp.get(), 0, 2), 0);
  EXPECT_EQ(imRef(ramp.get(), 36, 4), 255);

  const auto text = loadPBM(dir.file("text.pbm"));
  const cv::Mat textCv = cv::imread(dir.file("text.pbm"), cv::IMREAD_GRAYSCALE);
  // No fixed size is expected here, since it depends on how pbmtext lays out the text; OpenCV's
  // reading supplies it.
  ASSERT_EQ(cv::Size(text->width(), text->height()), textCv.size());
  long black = 0;
  for (int y = 0; y < text->height(); ++y) {
    for (int x = 0; x < text->width(); ++x) {
      ASSERT_EQ(imRef(text.get(), x, y), textCv.at<uchar>(y, x) == 0 ? 1 : 0) << x << "," << y;
      black += imRef(text.get(), x, y);
    }
  }
  // Without this, a blank picture that both readers see as white would pass.
  EXPECT_GT(black, 0);

  const auto pattern = loadPPM(dir.file("pattern.ppm"));
  const cv::Mat patternCv = cv::imread(dir.file("pattern.ppm"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(cv::Size(pattern->width(), pattern->height()), cv::Size(23, 11));
  // Both sizes are pinned because the loops below index both images with fixed bounds.
  ASSERT_EQ(patternCv.size(), cv::Size(23, 11));
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 23; ++x) {
      const rgb p = imRef(pattern.get(), x, y);
      ASSERT_EQ(patternCv.at<cv::Vec3b>(y, x), cv::Vec3b(p.b, p.g, p.r)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace pollendrift
