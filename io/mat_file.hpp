// A small MAT-file API (the matOpen / mxArray family) on top of matio. Files written with mode
// "w" are MAT version 5, which MATLAB, Octave and scipy all read. The matio types stay inside
// mat_file.cpp; callers see only the opaque MATFile and mxArray handles.
#pragma once

#include <cstddef>

namespace pollendrift {

/// An open MAT file; obtained from matOpen, released by matClose.
struct MATFile;
/// An array value (a variable read from a file, one of its cells or fields, or a new matrix).
struct mxArray;

using mwSize = std::size_t;
using mwIndex = std::size_t;

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };

enum mxClassID {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS,
  mxOPAQUE_CLASS,
  mxOBJECT_CLASS,
  mxSPARSE_CLASS
};

/// Opens `filename` with `mode` "r" (read), "u" (read and update) or "w" (create or truncate a
/// MAT version 5 file). Returns null when the file cannot be opened or created, for another mode,
/// and, in modes "r" and "u", for a file whose variables declare more data than the file can
/// hold, for a MAT 7.3 (HDF5) file and for a level 4 file holding a sparse matrix (a one-line
/// message on standard output says which);
/// nothing of such a file is read.
MATFile* matOpen(const char* filename, const char* mode);

/// Closes `mfp` and releases it; returns 0 on success, non-zero when the file could not be
/// closed cleanly or `mfp` is null. Modes "w" and "u" write into a temporary copy next to the
/// file, which replaces it only here, and only when it was closed cleanly and every
/// matPutVariable succeeded: otherwise the file stays as it was before matOpen (or absent).
int matClose(MATFile* mfp);

/// Names of the top-level variables in file order, with their count stored in `*num`. The list
/// is one block released with mxFree. Returns null (and `*num` = -1) on failure; a file without
/// variables gives a non-null empty list and `*num` = 0. Does not move the file's read position.
char** matGetDir(MATFile* mfp, int* num);

/// The next variable in file order, header only (dimensions, class, name, no data), and its name
/// in `*name`, valid until the next call on `mfp` or matClose. Returns null (and `*name` = null)
/// at the end of the file or on a read error. The caller releases the array with mxDestroyArray.
mxArray* matGetNextVariableInfo(MATFile* mfp, const char** name);

/// Like matGetNextVariableInfo, with the variable's data.
mxArray* matGetNextVariable(MATFile* mfp, const char** name);

/// Writes `pm` as the variable `name` (uncompressed); returns 0 on success, non-zero when the
/// file is not open for writing, `name` is not a valid variable name (a letter, then letters,
/// digits or "_", at most 63 characters) or already in the file, or the write fails.
int matPutVariable(MATFile* mfp, const char* name, const mxArray* pm);

/// A new m x n real double matrix filled with 0, released with mxDestroyArray; null for
/// mxCOMPLEX or when the memory cannot be had.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);

/// Releases an array obtained from matGetNextVariable(Info) or mxCreateDoubleMatrix, with every
/// cell and field handle taken from it. Null is ignored.
void mxDestroyArray(mxArray* pm);

/// Releases a block returned by matGetDir. Null is ignored.
void mxFree(void* ptr);

/// The data of a real, full double array in column-major order; null for every other class, for
/// a complex or sparse array and for an array read without its data.
double* mxGetPr(const mxArray* pm);

/// The data of a real, full numeric or logical array in column-major order, its elements of the
/// type mxGetClassID names; null otherwise (cells, structs, chars, complex, sparse, header only).
void* mxGetData(const mxArray* pm);

/// The dimensions of `pm` (mxGetNumberOfDimensions of them, at least two).
const mwSize* mxGetDimensions(const mxArray* pm);
mwSize mxGetNumberOfDimensions(const mxArray* pm);
/// The product of the dimensions.
mwSize mxGetNumberOfElements(const mxArray* pm);

/// The class of `pm`; sparse arrays give mxSPARSE_CLASS, logical ones mxLOGICAL_CLASS.
mxClassID mxGetClassID(const mxArray* pm);
bool mxIsComplex(const mxArray* pm);
bool mxIsCell(const mxArray* pm);
bool mxIsStruct(const mxArray* pm);

/// Element `index` (column-major) of a cell array read with its data, owned by `pm` (not to be
/// destroyed on its own); null for an index out of range, an empty cell or a non-cell.
mxArray* mxGetCell(const mxArray* pm, mwIndex index);

/// Field `fieldname` of element `index` of a struct array read with its data, owned by `pm`;
/// null for a missing field, an index out of range or a non-struct.
mxArray* mxGetField(const mxArray* pm, mwIndex index, const char* fieldname);

}  // namespace pollendrift
