#include <gtest/gtest.h>
#include <matio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "io/mat_file.hpp"
#include "support/files_and_commands.hpp"

namespace pollendrift {
namespace {

using testing_support::haveScipy;
using testing_support::runPython;
using testing_support::TempDir;

// Writes the variables `names`, variable k holding an (k + 1) x 2 matrix of k + 0.5.
void writeVariables(const std::string& path, const std::vector<std::string>& names) {
  MATFile* mfp = matOpen(path.c_str(), "w");
  ASSERT_NE(mfp, nullptr);
  for (std::size_t k = 0; k < names.size(); ++k) {
    mxArray* pa = mxCreateDoubleMatrix(k + 1, 2, mxREAL);
    ASSERT_NE(pa, nullptr);
    double* pr = mxGetPr(pa);
    for (std::size_t e = 0; e < 2 * (k + 1); ++e) {
      EXPECT_EQ(pr[e], 0.0);
      pr[e] = k + 0.5;
    }
    EXPECT_EQ(matPutVariable(mfp, names[k].c_str(), pa), 0);
    mxDestroyArray(pa);
  }
  EXPECT_EQ(matClose(mfp), 0);
}

TEST(matGetDir, ListsTheVariablesInFileOrderWithoutMovingTheReadPosition) {
  TempDir dir;
  const std::string path = dir.file("two.mat");
  writeVariables(path, {"first", "second", "third"});

  MATFile* mfp = matOpen(path.c_str(), "r");
  ASSERT_NE(mfp, nullptr);
  const char* name = nullptr;
  mxArray* pa = matGetNextVariableInfo(mfp, &name);
  ASSERT_NE(pa, nullptr);
  EXPECT_STREQ(name, "first");
  mxDestroyArray(pa);

  int num = 0;
  char** names = matGetDir(mfp, &num);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(num, 3);
  EXPECT_STREQ(names[0], "first");
  EXPECT_STREQ(names[1], "second");
  EXPECT_STREQ(names[2], "third");
  mxFree(names);

  pa = matGetNextVariable(mfp, &name);
  ASSERT_NE(pa, nullptr);
  EXPECT_STREQ(name, "second");
  mxDestroyArray(pa);
  EXPECT_EQ(matClose(mfp), 0);
}

TEST(matGetNextVariable, HeadersComeWithoutDataAndVariablesWithIt) {
  TempDir dir;
  const std::string path = dir.file("v.mat");
  writeVariables(path, {"a", "b"});

  MATFile* mfp = matOpen(path.c_str(), "r");
  ASSERT_NE(mfp, nullptr);
  const char* name = nullptr;
  mxArray* info = matGetNextVariableInfo(mfp, &name);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(name, "a");
  EXPECT_EQ(mxGetClassID(info), mxDOUBLE_CLASS);
  EXPECT_EQ(mxGetPr(info), nullptr);
  mxDestroyArray(info);

  mxArray* b = matGetNextVariable(mfp, &name);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(name, "b");
  ASSERT_EQ(mxGetNumberOfDimensions(b), 2u);
  EXPECT_EQ(mxGetDimensions(b)[0], 2u);
  EXPECT_EQ(mxGetDimensions(b)[1], 2u);
  ASSERT_NE(mxGetPr(b), nullptr);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(mxGetPr(b)[e], 1.5);
  mxDestroyArray(b);

  EXPECT_EQ(matGetNextVariable(mfp, &name), nullptr);  // end of file
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(matClose(mfp), 0);
}

TEST(matOpen, RefusesWhatItCannotOpen) {
  TempDir dir;
  EXPECT_EQ(matOpen(dir.file("missing.mat").c_str(), "r"), nullptr);
  EXPECT_EQ(matOpen(dir.file("no/folder/x.mat").c_str(), "w"), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(matOpen(dir.file("x.mat").c_str(), "a"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "matOpen: unsupported mode a\n");
  EXPECT_NE(matClose(nullptr), 0);

  // A file without variables has an empty, non-null directory.
  const std::string empty = dir.file("empty.mat");
  writeVariables(empty, {});
  MATFile* mfp = matOpen(empty.c_str(), "r");
  ASSERT_NE(mfp, nullptr);
  int num = -1;
  char** names = matGetDir(mfp, &num);
  EXPECT_NE(names, nullptr);
  EXPECT_EQ(num, 0);
  mxFree(names);
  EXPECT_EQ(matClose(mfp), 0);
}

TEST(matOpen, RefusesMat73FilesBeforeTheHdf5LibrarySeesThem) {
  // fuzz_bsds_ground_truth made the HDF5 library read past a heap buffer with a damaged 7.3
  // file within seconds; a sound 7.3 file is refused the same way, with one line.
  TempDir dir;
  const std::string path = dir.file("v73.mat");
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT73);
  if (mat == nullptr) GTEST_SKIP() << "this matio was built without HDF5";
  double values[] = {1, 2, 3, 4};
  std::size_t dims[2] = {2, 2};
  matvar_t* var =
      Mat_VarCreate("labels", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values, MAT_F_DONT_COPY_DATA);
  ASSERT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(var);
  ASSERT_EQ(Mat_Close(mat), 0);

  for (const char* mode : {"r", "u"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(matOpen(path.c_str(), mode), nullptr) << mode;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "matOpen: " + path +
                  ": MAT 7.3 (HDF5) files are not read; save it as version 7 or older\n");
  }
}

TEST(matOpen, RefusesLevel4SparseMatrices) {
  // Level 4 headers: type (2 = double sparse), rows, columns, imaginary flag, name length.
  auto header = [](std::uint32_t type, std::uint32_t rows, std::uint32_t cols, std::uint32_t imag,
                   const std::string& name) {
    const std::uint32_t h[5] = {type, rows, cols, imag,
                                static_cast<std::uint32_t>(name.size() + 1)};
    return std::string(reinterpret_cast<const char*>(h), sizeof h) + name + '\0';
  };
  // What fuzz_bsds_ground_truth found: an empty double matrix, then a "sparse" one of 2^30-odd
  // rows and no columns, for which matio asked for 4.7 GB.
  const std::string found = header(0, 15, 0, 2, "x") + header(2, 0x47000000u, 0, 1, "abc");
  // A sound 1 x 1 sparse matrix: its triplet row (1, 1, 5) and the dimension row (1, 1, 0).
  std::string sound = header(2, 2, 3, 0, "s");
  for (const double v : {1.0, 1.0, 1.0, 1.0, 5.0, 0.0}) {
    sound.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  TempDir dir;
  for (const auto& [name, bytes] : {std::pair{"found.mat", found}, std::pair{"sound.mat", sound}}) {
    const std::string path = dir.file(name);
    testing_support::writeFile(path, bytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(matOpen(path.c_str(), "r"), nullptr) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "matOpen: " + path + ": level 4 sparse matrices are not read\n");
  }
}

// MAT v5 bytes built by hand: a 128-byte header, then elements (tag: type and size, data
// padded to 8 bytes).
std::string u32s(std::initializer_list<std::uint32_t> words) {
  std::string out;
  for (const std::uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), 4);
  return out;
}
std::string element(std::uint32_t type, std::string data, bool pad = true) {
  const auto size = static_cast<std::uint32_t>(data.size());
  if (pad) data.append((8 - data.size() % 8) % 8, '\0');
  return u32s({type, size}) + data;
}
std::string v5File(const std::string& elements) {
  std::string header = "MATLAB 5.0 MAT-file";
  header.resize(116, ' ');
  header.append(8, '\0');
  return header + std::string("\x00\x01IM", 4) + elements;
}
const std::uint32_t kDouble = 9, kInt8 = 1, kUint8 = 2, kInt32 = 5, kUint32 = 6, kMatrix = 14;
std::string flags(std::uint32_t cls) { return element(kUint32, u32s({cls, 0})); }
std::string dims(std::uint32_t m, std::uint32_t n) { return element(kInt32, u32s({m, n})); }

TEST(matOpen, RefusesArrayHeadersThatMatioWouldReadDifferently) {
  // matio reads the array flags as 16 bytes whatever their tag says, a field name length as a
  // small element, and skips a name only when it is miINT8. What fuzz_bsds_ground_truth found
  // (matio asked for 838,860,800 bytes in a file of a few hundred): flags that claim 24 bytes, so
  // that matio takes the 8 extra bytes for the dimensions tag and reads 10240 x 10240 doubles,
  // while the layout check, following the tags, saw an empty array.
  const std::string found =
      element(kMatrix, element(kUint32, u32s({6, 0, kInt32, 8, 10240, 10240})) + dims(0, 0) +
                           element(kInt8, "") + element(kDouble, ""));
  // The same kind of misreading through each other framing that matio does not follow.
  const std::string nameOfUint8 =
      element(kMatrix, flags(6) + dims(1, 1) + element(kUint8, "labels") +
                           element(kDouble, std::string(8, '\0')));
  const std::string field = element(
      kMatrix, flags(6) + dims(1, 1) + element(kInt8, "") + element(kDouble, std::string(8, '\0')));
  const std::string structHead = flags(2) + dims(1, 1) + element(kInt8, "s");
  const std::string normalFieldNameLength =
      element(kMatrix, structHead + element(kInt32, u32s({8})) +
                           element(kInt8, std::string("abcdefg", 8)) + field);
  const std::string namesNotAMultipleOfTheLength = element(
      kMatrix, structHead + u32s({(4u << 16) | kInt32, 4}) + element(kInt8, "abcdef") + field);
  const std::string cellHead = flags(1) + dims(1, 2) + element(kInt8, "c");
  const std::string unpaddedCellElement =
      element(kMatrix, cellHead + u32s({kMatrix, 60}) + field.substr(8) + field);
  const std::string unpaddedVariable = element(kMatrix, flags(6) + dims(0, 0) + "abc", false);

  struct Case {
    const char* name;
    std::string elements;
    const char* problem;  // empty: the file is sound
  };
  const Case cases[] = {
      {"found.mat", found, "an array has no valid array flags"},
      {"name_uint8.mat", nameOfUint8, "an array has no valid name"},
      {"field_name_length_normal.mat", normalFieldNameLength, "a struct has no field name length"},
      {"field_names_uneven.mat", namesNotAMultipleOfTheLength, "a struct has no valid field names"},
      {"cell_unpadded.mat", unpaddedCellElement, "an array element is not padded"},
      {"variable_unpadded.mat", unpaddedVariable, "a variable is not padded"},
      // The same framings, written as every writer does, are read.
      {"struct.mat",
       element(kMatrix, structHead + u32s({(4u << 16) | kInt32, 8}) +
                            element(kInt8, std::string("abcdefg", 8)) + field),
       ""},
      {"cell.mat", element(kMatrix, cellHead + field + field), ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    testing_support::writeFile(path, v5File(c.elements));
    testing::internal::CaptureStdout();
    MATFile* mfp = matOpen(path.c_str(), "r");
    const std::string out = testing::internal::GetCapturedStdout();
    if (*c.problem != '\0') {
      EXPECT_EQ(mfp, nullptr);
      EXPECT_EQ(out, "matOpen: " + path + ": " + c.problem + "\n");
      continue;
    }
    ASSERT_NE(mfp, nullptr) << out;
    const char* name = nullptr;
    mxArray* pm = matGetNextVariable(mfp, &name);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(mxGetNumberOfElements(pm), mxIsStruct(pm) ? 1u : 2u);
    mxArray* leaf = mxIsStruct(pm) ? mxGetField(pm, 0, "abcdefg") : mxGetCell(pm, 1);
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(mxGetPr(leaf), nullptr);
    EXPECT_EQ(mxGetPr(leaf)[0], 0.0);
    mxDestroyArray(pm);
    EXPECT_EQ(matClose(mfp), 0);
  }
}

TEST(matOpen, ReadsLevel4HeadersInTheByteOrderMatioDoes) {
  // matio byte-swaps a level 4 type that is out of range, but takes the byte order of the other
  // header words from the type's thousands digit (0 little, 1 big endian). What
  // fuzz_bsds_ground_truth found: a big-endian type 1 (so "little endian") before big-endian
  // words, whose name length 32 matio read as 2^29 (it asked for 512 MB).
  auto be = [](std::uint32_t v) { return __builtin_bswap32(v); };
  const std::string found = u32s({be(1), 0, 0, 0, be(32)}) + std::string(32, 'x');
  // A sound big-endian file: a 1 x 2 double matrix "ab" of 1.5 and -2.
  std::string sound = u32s({be(1000), be(1), be(2), 0, be(3)}) + std::string("ab\0", 3);
  for (const double v : {1.5, -2.0}) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    bits = __builtin_bswap64(bits);
    sound.append(reinterpret_cast<const char*>(&bits), 8);
  }
  TempDir dir;
  const std::string foundPath = dir.file("found.mat");
  testing_support::writeFile(foundPath, found);
  testing::internal::CaptureStdout();
  EXPECT_EQ(matOpen(foundPath.c_str(), "r"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "matOpen: " + foundPath +
                ": a matrix declares 536870912 bytes but the file holds 32 after its header\n");

  const std::string soundPath = dir.file("sound.mat");
  testing_support::writeFile(soundPath, sound);
  MATFile* mfp = matOpen(soundPath.c_str(), "r");
  ASSERT_NE(mfp, nullptr);
  const char* name = nullptr;
  mxArray* pm = matGetNextVariable(mfp, &name);
  ASSERT_NE(pm, nullptr);
  EXPECT_STREQ(name, "ab");
  ASSERT_EQ(mxGetNumberOfElements(pm), 2u);
  EXPECT_EQ(mxGetPr(pm)[0], 1.5);
  EXPECT_EQ(mxGetPr(pm)[1], -2.0);
  mxDestroyArray(pm);
  EXPECT_EQ(matClose(mfp), 0);
}

TEST(matGetNextVariable, SparseArraysComeWithoutDataAndAreNotReadInsideCells) {
  // matio's sparse reader sized a 1.8 GB buffer from a sub-element that the layout check had
  // framed otherwise (fuzz_bsds_ground_truth); nothing here hands out sparse data, so it is
  // never asked for: a 3 x 3 sparse variable with one 7.0 comes as its header, and the same
  // inside a cell is not read.
  auto sparse = [](const std::string& name) {
    return element(kMatrix, element(kUint32, u32s({5, 1})) + dims(3, 3) + element(kInt8, name) +
                                element(kInt32, u32s({1})) + element(kInt32, u32s({0, 0, 1, 1})) +
                                element(kDouble, std::string("\0\0\0\0\0\0\x1c\x40", 8)));
  };
  TempDir dir;
  const std::string topPath = dir.file("top.mat");
  const std::string cellPath = dir.file("cell.mat");
  testing_support::writeFile(topPath, v5File(sparse("s")));
  testing_support::writeFile(
      cellPath, v5File(element(kMatrix, flags(1) + dims(1, 1) + element(kInt8, "c") + sparse(""))));

  MATFile* mfp = matOpen(topPath.c_str(), "r");
  ASSERT_NE(mfp, nullptr);
  const char* name = nullptr;
  mxArray* pm = matGetNextVariable(mfp, &name);
  ASSERT_NE(pm, nullptr);
  EXPECT_STREQ(name, "s");
  EXPECT_EQ(mxGetClassID(pm), mxSPARSE_CLASS);
  EXPECT_EQ(mxGetNumberOfElements(pm), 9u);
  EXPECT_EQ(mxGetData(pm), nullptr);
  mxDestroyArray(pm);
  EXPECT_EQ(matClose(mfp), 0);

  mfp = matOpen(cellPath.c_str(), "r");
  ASSERT_NE(mfp, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(matGetNextVariable(mfp, &name), nullptr);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "matGetNextVariable: " + cellPath + ": sparse arrays inside cells or structs are not read\n");
  EXPECT_EQ(matClose(mfp), 0);
}

TEST(matPutVariable, RefusesInvalidNamesAndReadOnlyFiles) {
  TempDir dir;
  const std::string path = dir.file("n.mat");
  MATFile* mfp = matOpen(path.c_str(), "w");
  ASSERT_NE(mfp, nullptr);
  mxArray* pa = mxCreateDoubleMatrix(1, 1, mxREAL);
  for (const char* bad : {"", "1abc", "has space", "a-b"}) {
    EXPECT_NE(matPutVariable(mfp, bad, pa), 0) << bad;
  }
  EXPECT_EQ(matPutVariable(mfp, "ok_name1", pa), 0);
  EXPECT_NE(matPutVariable(mfp, "ok_name1", pa), 0);  // names are unique within a file
  EXPECT_EQ(matClose(mfp), 0);

  mfp = matOpen(path.c_str(), "r");
  ASSERT_NE(mfp, nullptr);
  EXPECT_NE(matPutVariable(mfp, "other", pa), 0);
  EXPECT_EQ(matClose(mfp), 0);
  mxDestroyArray(pa);
  EXPECT_EQ(mxCreateDoubleMatrix(2, 2, mxCOMPLEX), nullptr);
}

TEST(matPutVariable, UpdateModeAppendsToAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("u.mat");
  writeVariables(path, {"kept"});
  MATFile* mfp = matOpen(path.c_str(), "u");
  ASSERT_NE(mfp, nullptr);
  mxArray* pa = mxCreateDoubleMatrix(1, 3, mxREAL);
  EXPECT_EQ(matPutVariable(mfp, "added", pa), 0);
  mxDestroyArray(pa);
  EXPECT_EQ(matClose(mfp), 0);

  mfp = matOpen(path.c_str(), "r");
  ASSERT_NE(mfp, nullptr);
  int num = 0;
  char** names = matGetDir(mfp, &num);
  ASSERT_EQ(num, 2);
  EXPECT_STREQ(names[0], "kept");
  EXPECT_STREQ(names[1], "added");
  mxFree(names);
  EXPECT_EQ(matClose(mfp), 0);
}

TEST(mxGetCell, ReachesCellsAndStructFieldsOfAScipyFile) {
  if (!haveScipy()) GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is not installed";
  TempDir dir;
  int status = 0;
  runPython(dir, R"PY(
import numpy as np, scipy.io as sio
c = np.empty((1, 2), dtype=object)
c[0, 0] = {'x': np.array([[3.0, 4.0]]), 'name': 'p'}
c[0, 1] = np.int8([[-2]])
sio.savemat('c.mat', {'c': c, 'v': np.array([[1.0, 2.0], [3.0, 4.0]])}, do_compression=True)
)PY",
            &status);
  ASSERT_EQ(status, 0);
  MATFile* mfp = matOpen(dir.file("c.mat").c_str(), "r");
  ASSERT_NE(mfp, nullptr);
  const char* name = nullptr;
  mxArray* c = matGetNextVariable(mfp, &name);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(name, "c");
  ASSERT_TRUE(mxIsCell(c));
  EXPECT_EQ(mxGetNumberOfElements(c), 2u);
  const mxArray* first = mxGetCell(c, 0);
  ASSERT_TRUE(mxIsStruct(first));
  const mxArray* x = mxGetField(first, 0, "x");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(mxGetPr(x), nullptr);
  EXPECT_EQ(mxGetPr(x)[1], 4.0);
  EXPECT_EQ(mxGetClassID(mxGetField(first, 0, "name")), mxCHAR_CLASS);
  EXPECT_EQ(mxGetData(mxGetField(first, 0, "name")), nullptr);
  EXPECT_EQ(mxGetField(first, 0, "missing"), nullptr);
  EXPECT_EQ(mxGetField(first, 1, "x"), nullptr);
  const mxArray* second = mxGetCell(c, 1);
  EXPECT_EQ(mxGetClassID(second), mxINT8_CLASS);
  EXPECT_EQ(mxGetPr(second), nullptr);  // not double
  EXPECT_EQ(*static_cast<const signed char*>(mxGetData(second)), -2);
  EXPECT_EQ(mxGetCell(c, 2), nullptr);
  mxDestroyArray(c);

  mxArray* v = matGetNextVariable(mfp, &name);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(mxGetCell(v, 0), nullptr);  // not a cell
  const double* pr = mxGetPr(v);
  ASSERT_NE(pr, nullptr);
  EXPECT_EQ(std::vector<double>(pr, pr + 4), (std::vector<double>{1, 3, 2, 4}));  // by columns
  mxDestroyArray(v);
  EXPECT_EQ(matClose(mfp), 0);
}

TEST(matPutVariable, ScipyReadsEveryVariableWritten) {
  if (!haveScipy()) GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is not installed";
  TempDir dir;
  writeVariables(dir.file("w.mat"), {"alpha", "beta"});
  const std::string out = runPython(dir, R"PY(
import scipy.io as sio
d = sio.loadmat('w.mat')
print(sorted(k for k in d if not k.startswith('__')), d['alpha'].tolist(), d['beta'].tolist())
)PY");
  EXPECT_EQ(out, "['alpha', 'beta'] [[0.5, 0.5]] [[1.5, 1.5], [1.5, 1.5]]\n");
}

}  // namespace
}  // namespace pollendrift
