// Writes the seed corpora of the fuzz targets: a few small valid files per reader, made by the
// system's own writers (and matio and OpenCV for the variants they do not write), so that no
// binary seed needs to live in the repository. Usage: make_fuzz_seeds <folder>; the seeds of
// target fuzz_<t> go to <folder>/<t>/.
#include <matio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "image/misc.hpp"
#include "image/pnmfile.hpp"
#include "io/bsds_ground_truth.hpp"
#include "io/matrix_text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pollendrift;

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void pnmSeeds(const fs::path& dir) {
  image<unsigned char> bits(10, 3, true);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) bits.access[y][x] = static_cast<unsigned char>((x + y) % 2);
  }
  savePBM(&bits, (dir / "bitmap.pbm").string());
  image<unsigned char> grey(3, 2, true);
  for (int k = 0; k < 6; ++k) grey.data[k] = static_cast<unsigned char>(40 * k);
  savePGM(&grey, (dir / "greymap.pgm").string());
  image<rgb> colour(4, 3, true);
  for (int k = 0; k < 12; ++k) colour.data[k] = rgb{static_cast<uchar>(20 * k), 7, 200};
  savePPM(&colour, (dir / "pixmap.ppm").string());
  writeBytes(dir / "comment.pgm", std::string("P5\n# a comment\n3 2\n200\n") + "abcdef");
}

void matrixTextSeeds(const fs::path& dir) {
  const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0.5, -2, 0.25, 0, 100);
  writeMatrixToFile((dir / "matrix.txt").string(), m);
  writeBytes(dir / "loose.txt", "  1e-05  2.5e+06 -3\n4 5 6");
}

void listSeeds(const fs::path& dir) {
  const std::string list = "12.jpg\n34.jpg\n.56.jpg\nnodot\n";
  for (const std::int16_t index : {1, 3, 7}) {
    std::string bytes(sizeof index, '\0');
    std::memcpy(bytes.data(), &index, sizeof index);
    writeBytes(dir / ("list" + std::to_string(index) + ".bin"), bytes + list);
  }
}

matvar_t* uint16Matrix(const char* name, std::size_t rows, std::size_t cols) {
  std::vector<std::uint16_t> values(rows * cols);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<std::uint16_t>(k % 3 + 1);
  std::size_t dims[2] = {rows, cols};
  return Mat_VarCreate(name, MAT_C_UINT16, MAT_T_UINT16, 2, dims, values.data(), 0);
}

bool writeMat(const fs::path& path, matvar_t* var, matio_compression compression) {
  mat_t* mat = Mat_CreateVer(path.string().c_str(), nullptr, MAT_FT_MAT5);
  if (mat == nullptr || var == nullptr) return false;
  const bool ok = Mat_VarWrite(mat, var, compression) == 0;
  Mat_VarFree(var);
  return Mat_Close(mat) == 0 && ok;
}

bool groundTruthSeeds(const fs::path& dir) {
  writeMatrixToMatFile((cv::Mat_<float>(2, 3) << 1.9f, 2, 3, 4, -1.5f, 6), "labels",
                       (dir / "labels.mat").string());
  bool ok =
      writeMat(dir / "segmentation.mat", uint16Matrix("Segmentation", 3, 4), MAT_COMPRESSION_NONE);
  ok = writeMat(dir / "segmentation_z.mat", uint16Matrix("Segmentation", 4, 3),
                MAT_COMPRESSION_ZLIB) &&
       ok;

  // The BSDS500 layout: a cell "groundTruth" of structs with a "Segmentation" field.
  const char* fields[] = {"Segmentation", "Boundaries"};
  std::size_t one[2] = {1, 1};
  matvar_t* person = Mat_VarCreateStruct(nullptr, 2, one, fields, 2);
  Mat_VarSetStructFieldByName(person, "Segmentation", 0, uint16Matrix("Segmentation", 2, 3));
  Mat_VarSetStructFieldByName(person, "Boundaries", 0, uint16Matrix("Boundaries", 2, 3));
  matvar_t* cells[1] = {person};
  matvar_t* gt = Mat_VarCreate("groundTruth", MAT_C_CELL, MAT_T_CELL, 2, one, cells, 0);
  ok = writeMat(dir / "ground_truth.mat", gt, MAT_COMPRESSION_ZLIB) && ok;

  // Level 4 and, where matio was built with HDF5, 7.3 files take other paths through the layer.
  const cv::Mat_<double> small = (cv::Mat_<double>(2, 2) << 1, 2, 3, 4);
  std::size_t dims[2] = {2, 2};
  for (const auto& [name, version] :
       {std::pair{"labels_v4.mat", MAT_FT_MAT4}, std::pair{"labels_v73.mat", MAT_FT_MAT73}}) {
    mat_t* mat = Mat_CreateVer((dir / name).string().c_str(), nullptr, version);
    if (mat == nullptr) continue;  // no HDF5 in this matio
    matvar_t* var = Mat_VarCreate("labels", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                                  const_cast<double*>(small[0]), MAT_F_DONT_COPY_DATA);
    Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE);
    Mat_VarFree(var);
    Mat_Close(mat);
  }
  // The writers put the time of writing into the header text (and HDF5 into its object
  // headers); seeds that change with the clock would make scripts/fuzz take another path on
  // every run. The text becomes a fixed one, and of the 7.3 file only the header stays: the
  // layer refuses such files on their header alone.
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string bytes;
    {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (bytes.size() < 128 || bytes.compare(0, 6, "MATLAB") != 0) continue;
    std::string text = "MATLAB 5.0 MAT-file, written by make_fuzz_seeds";
    text.resize(116, ' ');
    bytes.replace(0, text.size(), text);
    if (entry.path().filename() == "labels_v73.mat") bytes.resize(128);
    writeBytes(entry.path(), bytes);
  }
  return ok;
}

bool imageSeeds(const fs::path& dir) {
  cv::Mat colour(24, 32, CV_8UC3);
  for (int y = 0; y < colour.rows; ++y) {
    for (int x = 0; x < colour.cols; ++x) {
      colour.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(8 * x), static_cast<uchar>(10 * y),
                                             static_cast<uchar>(x < 16 ? 200 : 30));
    }
  }
  cv::Mat grey, wide, alpha;
  cv::extractChannel(colour, grey, 1);
  grey.convertTo(wide, CV_16U, 257.0);
  cv::Mat channels[] = {colour, grey};
  cv::merge(channels, 2, alpha);
  struct Seed {
    const char* name;
    const cv::Mat& image;
  };
  const Seed seeds[] = {{"colour.png", colour}, {"colour.jpg", colour}, {"colour.bmp", colour},
                        {"colour.ppm", colour}, {"colour.tif", colour}, {"colour.webp", colour},
                        {"grey.png", grey},     {"grey.pgm", grey},     {"wide.png", wide},
                        {"alpha.png", alpha}};
  bool ok = true;
  for (const Seed& s : seeds) {
    std::vector<uchar> bytes;
    const std::string ext = fs::path(s.name).extension().string();
    if (!cv::imencode(ext, s.image, bytes)) {
      std::cerr << "make_fuzz_seeds: OpenCV cannot encode " << s.name << std::endl;
      ok = false;
      continue;
    }
    writeBytes(dir / s.name, std::string(bytes.begin(), bytes.end()));
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cout << "usage: " << argv[0] << " <folder>" << std::endl;
    return 1;
  }
  const fs::path root = argv[1];
  for (const char* target : {"pnm", "matrix_text", "bsds_list", "bsds_ground_truth", "image"}) {
    fs::create_directories(root / target);
  }
  pnmSeeds(root / "pnm");
  matrixTextSeeds(root / "matrix_text");
  listSeeds(root / "bsds_list");
  const bool ok = groundTruthSeeds(root / "bsds_ground_truth") && imageSeeds(root / "image");
  if (!ok) std::cout << "make_fuzz_seeds: some seeds could not be written" << std::endl;
  return ok ? 0 : 1;
}
