#include "io/mat_file.hpp"

#include <matio.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/atomic_file.hpp"

namespace pollendrift {

struct MATFile {
  mat_t* mat = nullptr;
  std::string path;  // what matio reads: the file itself or, when writing, its temporary copy
  bool writable = false;
  bool readable = false;
  std::uint64_t fileSize = 0;               // when opened for reading
  std::unique_ptr<AtomicFile> replacement;  // modes "w" and "u"
  bool putFailed = false;                   // such a file is not put in place
  std::size_t variables = 0;                // what the finished file must hold
  std::string lastName;  // what the last matGetNextVariable(Info) handed out through `name`
};

struct mxArray {
  matvar_t* var = nullptr;  // released by this handle only when `owned`
  bool owned = false;
  std::vector<double> values;  // the elements of a matrix made by mxCreateDoubleMatrix
  std::vector<mwSize> dims;    // never fewer than two
  mutable std::map<std::pair<mwIndex, std::string>, std::unique_ptr<mxArray>> children;

  mxArray() = default;
  mxArray(const mxArray&) = delete;
  mxArray& operator=(const mxArray&) = delete;
  ~mxArray() {
    children.clear();  // children point into `var`, so they go first
    if (owned && var != nullptr) Mat_VarFree(var);
  }
};

namespace {

// ---------------------------------------------------------------------------------------------
// Layout check. matio trusts the sizes a file declares: a mutated file of a few hundred bytes
// can make it allocate gigabytes or loop for minutes. Before matio sees a file, every variable
// is walked here and each declared array must be backed by bytes that are really in the file
// (for compressed variables: by what the compressed bytes can at most inflate to).
//
// The walk is only worth anything where it reads the same bytes as matio. matio does not follow
// the sizes of the sub-elements of an array header: it takes the array flags as 16 bytes and a
// field name length as one small element whatever their tags say, and it skips a name only when
// it is of type miINT8. A file that frames any of these otherwise than every writer does puts
// matio's dimensions where the walk saw other bytes, so such framing is refused outright rather
// than interpreted; so are field names that are not a whole number of names and arrays whose
// size is not a multiple of 8, which leave the same room for two readings.

constexpr std::uint64_t kMaxInflateRatio = 1032;  // deflate cannot do better than this
constexpr int kMaxNesting = 64;

struct Span {
  const std::uint8_t* b;
  const std::uint8_t* e;
  std::uint64_t size() const { return static_cast<std::uint64_t>(e - b); }
};

struct Tag {
  std::uint32_t type = 0;
  std::uint32_t nbytes = 0;
  bool small = false;  // type, size and data packed into 8 bytes
  Span data{nullptr, nullptr};
};

// Bytes per element of a MAT v5 data type, 0 for a type that cannot hold array elements.
std::uint64_t elementSize(std::uint32_t type) {
  switch (type) {
    case 1:   // miINT8
    case 2:   // miUINT8
    case 16:  // miUTF8
      return 1;
    case 3:   // miINT16
    case 4:   // miUINT16
    case 17:  // miUTF16
      return 2;
    case 5:   // miINT32
    case 6:   // miUINT32
    case 7:   // miSINGLE
    case 18:  // miUTF32
      return 4;
    case 9:   // miDOUBLE
    case 12:  // miINT64
    case 13:  // miUINT64
      return 8;
    default:
      return 0;
  }
}

bool mulOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return true;
  *out = a * b;
  return false;
}

class V5LayoutCheck {
 public:
  explicit V5LayoutCheck(bool swapBytes) : swap_(swapBytes) {}

  std::uint32_t u32(const std::uint8_t* p) const {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if (swap_) v = __builtin_bswap32(v);
    return v;
  }

  // Reads the element tag at `p` (normal or small form) and moves `p` past the element.
  bool readTag(const std::uint8_t*& p, const std::uint8_t* end, Tag& t) {
    if (end - p < 8) return fail("a data element is cut off");
    const std::uint32_t first = u32(p);
    if ((first >> 16) != 0) {
      t.type = first & 0xffffu;
      t.nbytes = first >> 16;
      if (t.nbytes > 4) return fail("a small data element declares more than 4 bytes");
      t.data = {p + 4, p + 4 + t.nbytes};
      t.small = true;
      p += 8;
      return true;
    }
    t.type = first;
    t.nbytes = u32(p + 4);
    t.small = false;
    const std::uint64_t avail = static_cast<std::uint64_t>(end - (p + 8));
    if (t.nbytes > avail) {
      return fail("an element declares " + std::to_string(t.nbytes) + " bytes where only " +
                  std::to_string(avail) + " remain");
    }
    t.data = {p + 8, p + 8 + t.nbytes};
    const std::uint64_t padded = (static_cast<std::uint64_t>(t.nbytes) + 7) & ~std::uint64_t{7};
    p += 8 + std::min(padded, avail);
    return true;
  }

  // The contents of one miMATRIX element.
  bool checkMatrix(Span s, int depth) {
    if (depth > kMaxNesting) return fail("arrays are nested too deeply");
    if (s.size() == 0) {
      // An empty array is how empty cells are written; a variable, however, is read by matio
      // with its array header whatever its tag says, from the bytes that follow the tag.
      return depth == 0 ? fail("a variable has no array header") : true;
    }
    const std::uint8_t* p = s.b;
    Tag flags, dims, name;
    if (!readTag(p, s.e, flags)) return false;
    if (flags.type != 6 || flags.small || flags.nbytes != 8) {
      return fail("an array has no valid array flags");
    }
    const std::uint32_t word = u32(flags.data.b);
    const std::uint32_t cls = word & 0xffu;
    const bool complex = (word & 0x0800u) != 0;
    if (!readTag(p, s.e, dims)) return false;
    if (dims.type != 5 || dims.nbytes < 8 || dims.nbytes % 4 != 0) {
      return fail("an array has no valid dimensions");
    }
    std::uint64_t nelems = 1;
    for (std::uint32_t k = 0; k < dims.nbytes; k += 4) {
      const auto d = static_cast<std::int32_t>(u32(dims.data.b + k));
      if (d < 0) return fail("an array has a negative dimension");
      if (mulOverflows(nelems, static_cast<std::uint64_t>(d), &nelems)) {
        return fail("an array has more elements than can be counted");
      }
    }
    if (!readTag(p, s.e, name)) return false;
    if (name.type != 1) return fail("an array has no valid name");

    switch (cls) {
      case 1:  // cell
        return checkChildren(p, s.e, nelems, depth);
      case 2:    // struct
      case 3: {  // object
        if (cls == 3) {
          Tag className;
          if (!readTag(p, s.e, className)) return false;
        }
        Tag lenTag, namesTag;
        if (!readTag(p, s.e, lenTag) || !readTag(p, s.e, namesTag)) return false;
        if (lenTag.type != 5 || !lenTag.small || lenTag.nbytes != 4) {
          return fail("a struct has no field name length");
        }
        const auto len = static_cast<std::int32_t>(u32(lenTag.data.b));
        if (len <= 0 && namesTag.nbytes > 0) return fail("a struct has a bad field name length");
        if (namesTag.type != 1 ||
            (len > 0 && namesTag.nbytes % static_cast<std::uint32_t>(len) != 0)) {
          return fail("a struct has no valid field names");
        }
        const std::uint64_t nfields =
            len > 0 ? namesTag.nbytes / static_cast<std::uint32_t>(len) : 0;
        std::uint64_t count = 0;
        if (mulOverflows(nelems, nfields, &count)) return fail("a struct has too many fields");
        return checkChildren(p, s.e, count, depth);
      }
      case 4:  // char
        return checkNumericPart(p, s.e, nelems) && (!complex || checkNumericPart(p, s.e, nelems));
      case 5: {  // sparse: row indices, column starts, values; all bounded by their own tags
        Tag part;
        const int parts = complex ? 4 : 3;
        for (int k = 0; k < parts; ++k) {
          if (!readTag(p, s.e, part)) return false;
        }
        return true;
      }
      case 6:
      case 7:
      case 8:
      case 9:
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
      case 15:  // numeric
        return checkNumericPart(p, s.e, nelems) && (!complex || checkNumericPart(p, s.e, nelems));
      case 16:  // function handle: matio allocates one handle per element, then reads each as
                // an array of its own, like the elements of a cell
        return checkChildren(p, s.e, nelems, depth);
      case 17:  // opaque object
        return true;
      default:
        return fail("an array has an unknown class " + std::to_string(cls));
    }
  }

  const std::string& error() const { return error_; }

 private:
  bool checkChildren(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t count,
                     int depth) {
    // Every child takes at least one 8-byte tag; this refuses huge counts before looping.
    if (count > static_cast<std::uint64_t>(end - p) / 8) {
      return fail("an array declares " + std::to_string(count) + " elements in " +
                  std::to_string(end - p) + " bytes");
    }
    for (std::uint64_t k = 0; k < count; ++k) {
      Tag child;
      if (!readTag(p, end, child)) return false;
      if (child.type != 14) return fail("an array element is not an array");
      if (child.small || child.nbytes % 8 != 0) return fail("an array element is not padded");
      if (!checkMatrix(child.data, depth + 1)) return false;
    }
    return true;
  }

  bool checkNumericPart(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t nelems) {
    if (p >= end && nelems == 0) return true;
    Tag part;
    if (!readTag(p, end, part)) return false;
    const std::uint64_t size = elementSize(part.type);
    if (size == 0)
      return fail("an array stores its elements with data type " + std::to_string(part.type));
    if (nelems > part.nbytes / size) {
      return fail("an array declares " + std::to_string(nelems) + " elements but holds " +
                  std::to_string(part.nbytes) + " bytes");
    }
    return true;
  }

  bool fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

  bool swap_;
  std::string error_;
};

// Inflates one compressed variable; refuses a declared size that the compressed bytes cannot
// produce, so a tiny file cannot ask for a huge buffer.
std::optional<std::string> checkCompressed(const std::vector<std::uint8_t>& packed,
                                           V5LayoutCheck& check) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::string("zlib cannot be started");
  std::vector<std::uint8_t> out(8);
  zs.next_in = const_cast<Bytef*>(packed.data());
  zs.avail_in = static_cast<uInt>(packed.size());
  auto inflateInto = [&zs, &out](std::size_t from) {
    zs.next_out = out.data() + from;
    zs.avail_out = static_cast<uInt>(out.size() - from);
    int rc = Z_OK;
    while (zs.avail_out > 0 && rc == Z_OK) rc = inflate(&zs, Z_NO_FLUSH);
    return zs.avail_out == 0 && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
  };
  std::optional<std::string> problem;
  if (!inflateInto(0)) {
    problem = "a compressed variable does not inflate";
  } else {
    const std::uint32_t type = check.u32(out.data());
    const std::uint64_t nbytes = check.u32(out.data() + 4);
    const std::uint64_t limit = kMaxInflateRatio * packed.size() + 1024;
    if (type != 14) {
      problem = "a compressed variable does not hold an array";
    } else if (nbytes + 8 > limit) {
      problem = "a compressed variable of " + std::to_string(packed.size()) + " bytes declares " +
                std::to_string(nbytes) + " bytes of content";
    } else {
      out.resize(8 + nbytes);
      if (!inflateInto(8)) {
        problem = "a compressed variable ends before its declared size";
      } else if (!check.checkMatrix({out.data() + 8, out.data() + out.size()}, 0)) {
        problem = check.error();
      }
    }
  }
  inflateEnd(&zs);
  return problem;
}

std::optional<std::string> checkV5(std::ifstream& in, std::uint64_t fileSize, bool swap) {
  V5LayoutCheck check(swap);
  std::uint64_t pos = 128;
  std::uint8_t head[8];
  while (fileSize - pos >= 8) {
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(reinterpret_cast<char*>(head), 8)) return std::string("the file cannot be read");
    const std::uint32_t first = check.u32(head);
    if ((first >> 16) != 0) {  // a small element at top level holds no variable
      pos += 8;
      continue;
    }
    const std::uint64_t nbytes = check.u32(head + 4);
    const std::uint64_t remaining = fileSize - pos - 8;
    if (nbytes > remaining) {
      return "a variable declares " + std::to_string(nbytes) + " bytes but the file holds " +
             std::to_string(remaining) + " after its tag";
    }
    if (first == 14 && nbytes % 8 != 0) return std::string("a variable is not padded");
    if (first == 14 || first == 15) {
      std::vector<std::uint8_t> body(nbytes);
      if (!in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(nbytes))) {
        return std::string("the file cannot be read");
      }
      if (first == 15) {
        if (auto problem = checkCompressed(body, check)) return problem;
      } else if (!check.checkMatrix({body.data(), body.data() + body.size()}, 0)) {
        return check.error();
      }
    }
    pos += 8 + nbytes;
    if (first != 15) pos = std::min(fileSize, (pos + 7) & ~std::uint64_t{7});
  }
  return std::nullopt;
}

// Level 4 files: a 20-byte header per matrix, then its name and data.
std::optional<std::string> checkV4(std::ifstream& in, std::uint64_t fileSize) {
  std::uint64_t pos = 0;
  if (fileSize == 0) return std::string("the file is empty");
  while (pos < fileSize) {
    if (fileSize - pos < 20) return std::string("the file is not a MAT file");
    std::uint32_t h[5];
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::string("cannot be read");
    // As matio reads it: the type is byte-swapped when it is out of range as it stands, but the
    // other four words follow the byte order that the type's thousands digit names (0 little,
    // 1 big endian), whether or not the type itself needed swapping.
    std::uint32_t type = h[0];
    if (static_cast<std::int32_t>(type) < 0 || type > 4052) type = __builtin_bswap32(type);
    const std::uint32_t m = type / 1000, o = (type / 100) % 10, prec = (type / 10) % 10;
    constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    if (m <= 1 && (m == 1) != kHostBigEndian) {
      for (int k = 1; k < 5; ++k) h[k] = __builtin_bswap32(h[k]);
    }
    const std::uint32_t t = type % 10;
    if (type > 4052 || m > 1 || o != 0 || prec > 5 || t > 2 ||
        static_cast<std::int32_t>(h[1]) < 0 || static_cast<std::int32_t>(h[2]) < 0 ||
        static_cast<std::int32_t>(h[4]) < 0) {
      return std::string("the file is not a MAT file");
    }
    // matio sizes a level 4 sparse matrix from its row count and from the dimensions stored in
    // its last row, neither bounded by the file (fuzz_bsds_ground_truth: 46 bytes asked for
    // 4.7 GB); nothing here reads sparse matrices, so they are refused.
    if (t == 2) return std::string("level 4 sparse matrices are not read");
    static const std::uint64_t precisionSize[] = {8, 4, 4, 2, 2, 1};
    std::uint64_t bytes = 0;
    mulOverflows(static_cast<std::uint64_t>(h[1]) * h[2], precisionSize[prec] * (h[3] ? 2 : 1),
                 &bytes);
    const std::uint64_t need = bytes + h[4];
    if (need > fileSize - pos - 20) {
      return "a matrix declares " + std::to_string(need) + " bytes but the file holds " +
             std::to_string(fileSize - pos - 20) + " after its header";
    }
    pos += 20 + need;
  }
  return std::nullopt;
}

// Why the file at `path` may not be handed to matio, or nothing when it may (also when it
// cannot be opened: matio then fails on its own).
std::optional<std::string> layoutProblem(const std::string& path, std::uint64_t* size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) return std::string("the file size cannot be determined");
  const auto fileSize = static_cast<std::uint64_t>(end);
  *size = fileSize;
  if (fileSize >= 128) {
    char header[128];
    in.seekg(0);
    if (!in.read(header, sizeof header)) return std::string("the file cannot be read");
    const bool little = header[126] == 'I' && header[127] == 'M';
    const bool big = header[126] == 'M' && header[127] == 'I';
    if (little || big) {
      const auto lo = static_cast<unsigned char>(header[little ? 124 : 125]);
      const auto hi = static_cast<unsigned char>(header[little ? 125 : 124]);
      const unsigned version = lo | (hi << 8u);
      // Version 7.3 files are HDF5 files, and the HDF5 library reads past its buffers on
      // damaged ones (fuzz_bsds_ground_truth found heap overflows within seconds), so they are
      // refused rather than handed to it.
      if (version == 0x0200) {
        return std::string("MAT 7.3 (HDF5) files are not read; save it as version 7 or older");
      }
      if (version == 0x0100) return checkV5(in, fileSize, big);
    }
  }
  in.clear();
  return checkV4(in, fileSize);
}

bool isValidVariableName(const char* name) {
  if (name == nullptr || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  std::size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    const auto c = static_cast<unsigned char>(name[n]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return n <= 63;
}

std::unique_ptr<mxArray> wrap(matvar_t* var, bool owned) {
  auto pm = std::make_unique<mxArray>();
  pm->var = var;
  pm->owned = owned;
  for (int k = 0; k < var->rank && var->dims != nullptr; ++k) pm->dims.push_back(var->dims[k]);
  while (pm->dims.size() < 2) pm->dims.push_back(pm->dims.empty() ? 0 : 1);
  return pm;
}

// The children of a cell, struct or function handle read without data, or none.
std::vector<const matvar_t*> childrenOf(const matvar_t* var) {
  std::vector<const matvar_t*> out;
  if (var->data == nullptr) return out;
  std::uint64_t n = 1;
  for (int k = 0; k < var->rank && var->dims != nullptr; ++k) {
    if (mulOverflows(n, var->dims[k], &n)) return out;
  }
  if (var->class_type == MAT_C_STRUCT) {
    const auto fields =
        static_cast<std::uint64_t>(Mat_VarGetNumberOfFields(const_cast<matvar_t*>(var)));
    if (mulOverflows(n, fields, &n)) return out;
  } else if (var->class_type != MAT_C_CELL && var->class_type != MAT_C_FUNCTION) {
    return out;
  }
  auto* const* child = static_cast<matvar_t* const*>(var->data);
  for (std::uint64_t k = 0; k < n; ++k) out.push_back(child[k]);
  return out;
}

bool holdsSparse(const matvar_t* var, int depth) {
  if (var == nullptr || depth > kMaxNesting) return false;
  if (var->class_type == MAT_C_SPARSE) return true;
  for (const matvar_t* child : childrenOf(var)) {
    if (holdsSparse(child, depth + 1)) return true;
  }
  return false;
}

// The elements matio will allocate for the data of `var` (read without its data), counting the
// real and imaginary parts apart; saturates instead of wrapping. Sparse arrays are never read
// with their data (see nextVariable) and do not count.
std::uint64_t declaredElements(const matvar_t* var, int depth) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (var == nullptr || depth > kMaxNesting) return 0;
  std::uint64_t n = 1;
  for (int k = 0; k < var->rank && var->dims != nullptr; ++k) {
    if (mulOverflows(n, var->dims[k], &n)) return kMax;
  }
  switch (var->class_type) {
    case MAT_C_CELL:
    case MAT_C_STRUCT:
    case MAT_C_FUNCTION: {
      std::uint64_t total = 0;
      for (const matvar_t* child : childrenOf(var)) {
        const std::uint64_t add = declaredElements(child, depth + 1);
        if (add > kMax - total) return kMax;
        total += add;
      }
      return total;
    }
    case MAT_C_SPARSE:
    case MAT_C_OPAQUE:
    case MAT_C_OBJECT:
    case MAT_C_EMPTY:
      return 0;
    default:
      return var->isComplex ? (n > kMax / 2 ? kMax : 2 * n) : n;
  }
}

mxArray* nextVariable(MATFile* mfp, const char** name, bool withData) {
  if (name != nullptr) *name = nullptr;
  if (mfp == nullptr || !mfp->readable) return nullptr;
  matvar_t* var = Mat_VarReadNextInfo(mfp->mat);
  if (var == nullptr) return nullptr;
  if (withData) {
    // The layout check reads the file the way matio does; this second look takes matio's own
    // reading of the header, so that a file the check misread still cannot make matio allocate
    // more than the file can hold: every stored element takes at least one byte, or at least
    // 1/kMaxInflateRatio of a compressed one.
    const std::uint64_t budget = var->compression == MAT_COMPRESSION_NONE
                                     ? mfp->fileSize
                                     : kMaxInflateRatio * mfp->fileSize + 1024;
    const std::uint64_t elements = declaredElements(var, 0);
    // matio's sparse reader sizes its buffers from sub-elements found where its own framing puts
    // them (fuzz_bsds_ground_truth: 1.8 GB for a file of 245 bytes), and this layer never hands
    // out sparse data: a sparse variable keeps its header only, and one held in a cell or
    // struct, whose data cannot be read apart from its siblings', is not read.
    const bool sparse = var->class_type == MAT_C_SPARSE;
    const bool nestedSparse = !sparse && holdsSparse(var, 0);
    if (elements > budget) {
      std::cout << "matGetNextVariable: " << mfp->path << ": a variable declares " << elements
                << " elements, more than the file can hold" << std::endl;
    } else if (nestedSparse) {
      std::cout << "matGetNextVariable: " << mfp->path
                << ": sparse arrays inside cells or structs are not read" << std::endl;
    }
    if (elements > budget || nestedSparse || (!sparse && Mat_VarReadDataAll(mfp->mat, var) != 0)) {
      Mat_VarFree(var);
      return nullptr;
    }
  }
  mfp->lastName = var->name != nullptr ? var->name : "";
  if (name != nullptr) *name = mfp->lastName.c_str();
  return wrap(var, true).release();
}

// The variables matio finds in the file at `path` (whose layout was checked).
std::size_t countVariables(const std::string& path) {
  mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (mat == nullptr) return 0;
  std::size_t n = 0;
  while (matvar_t* var = Mat_VarReadNextInfo(mat)) {
    ++n;
    Mat_VarFree(var);
  }
  Mat_Close(mat);
  return n;
}

// Whether the file just written at `path` is whole: a sound layout and `expected` variables.
bool holdsVariables(const std::string& path, std::size_t expected) {
  std::uint64_t size = 0;
  if (layoutProblem(path, &size)) return false;
  mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (mat == nullptr) return false;
  Mat_Close(mat);
  return countVariables(path) == expected;
}

bool isNumericClass(matio_classes c) { return c >= MAT_C_DOUBLE && c <= MAT_C_UINT64; }

mxArray* cachedChild(const mxArray* parent, mwIndex index, const std::string& field,
                     matvar_t* child) {
  if (child == nullptr) return nullptr;
  auto& slot = parent->children[{index, field}];
  if (!slot || slot->var != child) slot = wrap(child, false);
  return slot.get();
}

}  // namespace

MATFile* matOpen(const char* filename, const char* mode) {
  if (filename == nullptr || mode == nullptr) return nullptr;
  const std::string m(mode);
  auto mfp = std::make_unique<MATFile>();
  mfp->path = filename;
  if (m == "w") {
    mfp->replacement = std::make_unique<AtomicFile>(filename);
    if (!mfp->replacement->ok()) return nullptr;
    mfp->path = mfp->replacement->path();
    mfp->mat = Mat_CreateVer(mfp->path.c_str(), nullptr, MAT_FT_MAT5);
    mfp->writable = true;
  } else if (m == "r" || m == "u") {
    if (auto problem = layoutProblem(filename, &mfp->fileSize)) {
      std::cout << "matOpen: " << filename << ": " << *problem << std::endl;
      return nullptr;
    }
    if (m == "u") {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(filename, ec)) return nullptr;
      mfp->replacement = std::make_unique<AtomicFile>(filename);
      if (!mfp->replacement->ok() ||
          !std::filesystem::copy_file(filename, mfp->replacement->path(),
                                      std::filesystem::copy_options::overwrite_existing, ec)) {
        return nullptr;
      }
      mfp->path = mfp->replacement->path();
      mfp->variables = countVariables(mfp->path);
    }
    mfp->mat = Mat_Open(mfp->path.c_str(), m == "r" ? MAT_ACC_RDONLY : MAT_ACC_RDWR);
    mfp->readable = true;
    mfp->writable = m == "u";
  } else {
    std::cout << "matOpen: unsupported mode " << m << std::endl;
    return nullptr;
  }
  if (mfp->mat == nullptr) return nullptr;
  return mfp.release();
}

int matClose(MATFile* mfp) {
  if (mfp == nullptr) return 1;
  int status = mfp->mat != nullptr ? Mat_Close(mfp->mat) : 1;
  // matio does not report every failed write (on a full disk it closes a cut-off file without
  // complaint), so the finished file is read back before it replaces the old one.
  if (mfp->replacement != nullptr &&
      (status != 0 || mfp->putFailed || !holdsVariables(mfp->path, mfp->variables) ||
       !mfp->replacement->commit())) {
    status = 1;
  }
  delete mfp;  // an uncommitted temporary copy goes with it
  return status == 0 ? 0 : 1;
}

char** matGetDir(MATFile* mfp, int* num) {
  if (num != nullptr) *num = -1;
  if (mfp == nullptr || num == nullptr || !mfp->readable) return nullptr;
  // A second handle leaves the caller's read position where it is.
  mat_t* scan = Mat_Open(mfp->path.c_str(), MAT_ACC_RDONLY);
  if (scan == nullptr) return nullptr;
  std::vector<std::string> names;
  while (matvar_t* var = Mat_VarReadNextInfo(scan)) {
    names.emplace_back(var->name != nullptr ? var->name : "");
    Mat_VarFree(var);
  }
  Mat_Close(scan);
  if (names.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;

  // One block: the pointer table, then the strings, so that one mxFree releases everything.
  std::size_t bytes = (names.size() + 1) * sizeof(char*);
  for (const auto& n : names) bytes += n.size() + 1;
  auto** block = static_cast<char**>(std::malloc(bytes));
  if (block == nullptr) return nullptr;
  char* text = reinterpret_cast<char*>(block + names.size() + 1);
  for (std::size_t k = 0; k < names.size(); ++k) {
    block[k] = text;
    std::memcpy(text, names[k].c_str(), names[k].size() + 1);
    text += names[k].size() + 1;
  }
  block[names.size()] = nullptr;
  *num = static_cast<int>(names.size());
  return block;
}

mxArray* matGetNextVariableInfo(MATFile* mfp, const char** name) {
  return nextVariable(mfp, name, false);
}

mxArray* matGetNextVariable(MATFile* mfp, const char** name) {
  return nextVariable(mfp, name, true);
}

int matPutVariable(MATFile* mfp, const char* name, const mxArray* pm) {
  if (mfp == nullptr || !mfp->writable || pm == nullptr || !isValidVariableName(name)) return 1;
  // A name already in the file is refused before anything is written (matio would refuse it
  // too, but then a refusal and a failed write look alike).
  if (matvar_t* existing = Mat_VarReadInfo(mfp->mat, name)) {
    Mat_VarFree(existing);
    return 1;
  }
  matvar_t* var = nullptr;
  if (pm->var == nullptr) {
    std::vector<std::size_t> dims(pm->dims.begin(), pm->dims.end());
    // The handle keeps its elements; matio only borrows them for the write.
    var = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, static_cast<int>(dims.size()),
                        dims.data(), const_cast<double*>(pm->values.data()), MAT_F_DONT_COPY_DATA);
  } else {
    var = Mat_VarDuplicate(pm->var, 1);
    if (var != nullptr) {
      std::free(var->name);
      var->name = strdup(name);
    }
  }
  if (var == nullptr) {
    mfp->putFailed = true;
    return 1;
  }
  const int status = Mat_VarWrite(mfp->mat, var, MAT_COMPRESSION_NONE);
  Mat_VarFree(var);
  if (status != 0) mfp->putFailed = true;
  if (status == 0) ++mfp->variables;
  return status == 0 ? 0 : 1;
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
  if (flag != mxREAL) return nullptr;
  if (m != 0 && n > std::numeric_limits<std::size_t>::max() / sizeof(double) / m) return nullptr;
  try {
    auto pm = std::make_unique<mxArray>();
    pm->values.assign(m * n, 0.0);
    pm->dims = {m, n};
    return pm.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void mxDestroyArray(mxArray* pm) { delete pm; }

void mxFree(void* ptr) { std::free(ptr); }

double* mxGetPr(const mxArray* pm) {
  if (pm == nullptr) return nullptr;
  if (pm->var == nullptr) return const_cast<double*>(pm->values.data());
  if (mxGetClassID(pm) != mxDOUBLE_CLASS || pm->var->isComplex) return nullptr;
  return static_cast<double*>(pm->var->data);
}

void* mxGetData(const mxArray* pm) {
  if (pm == nullptr) return nullptr;
  if (pm->var == nullptr) return const_cast<double*>(pm->values.data());
  if (!isNumericClass(pm->var->class_type) || pm->var->isComplex) return nullptr;
  return pm->var->data;
}

const mwSize* mxGetDimensions(const mxArray* pm) {
  return pm != nullptr ? pm->dims.data() : nullptr;
}

mwSize mxGetNumberOfDimensions(const mxArray* pm) { return pm != nullptr ? pm->dims.size() : 0; }

mwSize mxGetNumberOfElements(const mxArray* pm) {
  if (pm == nullptr) return 0;
  mwSize n = 1;
  for (mwSize d : pm->dims) n *= d;
  return n;
}

mxClassID mxGetClassID(const mxArray* pm) {
  if (pm == nullptr) return mxUNKNOWN_CLASS;
  if (pm->var == nullptr) return mxDOUBLE_CLASS;
  if (pm->var->isLogical) return mxLOGICAL_CLASS;
  switch (pm->var->class_type) {
    case MAT_C_EMPTY:
      return mxDOUBLE_CLASS;  // what MATLAB calls []
    case MAT_C_CELL:
      return mxCELL_CLASS;
    case MAT_C_STRUCT:
      return mxSTRUCT_CLASS;
    case MAT_C_OBJECT:
      return mxOBJECT_CLASS;
    case MAT_C_CHAR:
      return mxCHAR_CLASS;
    case MAT_C_SPARSE:
      return mxSPARSE_CLASS;
    case MAT_C_DOUBLE:
      return mxDOUBLE_CLASS;
    case MAT_C_SINGLE:
      return mxSINGLE_CLASS;
    case MAT_C_INT8:
      return mxINT8_CLASS;
    case MAT_C_UINT8:
      return mxUINT8_CLASS;
    case MAT_C_INT16:
      return mxINT16_CLASS;
    case MAT_C_UINT16:
      return mxUINT16_CLASS;
    case MAT_C_INT32:
      return mxINT32_CLASS;
    case MAT_C_UINT32:
      return mxUINT32_CLASS;
    case MAT_C_INT64:
      return mxINT64_CLASS;
    case MAT_C_UINT64:
      return mxUINT64_CLASS;
    case MAT_C_FUNCTION:
      return mxFUNCTION_CLASS;
    case MAT_C_OPAQUE:
      return mxOPAQUE_CLASS;
  }
  return mxUNKNOWN_CLASS;
}

bool mxIsComplex(const mxArray* pm) {
  return pm != nullptr && pm->var != nullptr && pm->var->isComplex != 0;
}

bool mxIsCell(const mxArray* pm) { return mxGetClassID(pm) == mxCELL_CLASS; }

bool mxIsStruct(const mxArray* pm) { return mxGetClassID(pm) == mxSTRUCT_CLASS; }

mxArray* mxGetCell(const mxArray* pm, mwIndex index) {
  if (!mxIsCell(pm) || pm->var->data == nullptr || index >= mxGetNumberOfElements(pm) ||
      index > static_cast<mwIndex>(std::numeric_limits<int>::max())) {
    return nullptr;
  }
  return cachedChild(pm, index, std::string(), Mat_VarGetCell(pm->var, static_cast<int>(index)));
}

mxArray* mxGetField(const mxArray* pm, mwIndex index, const char* fieldname) {
  if (!mxIsStruct(pm) || fieldname == nullptr || index >= mxGetNumberOfElements(pm)) {
    return nullptr;
  }
  return cachedChild(pm, index, fieldname, Mat_VarGetStructFieldByName(pm->var, fieldname, index));
}

}  // namespace pollendrift
