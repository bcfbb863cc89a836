// Index-range array allocators and the library's fatal-error path.
//
// Every allocator returns a reference positioned so that the indices lo..hi
// (per dimension) are valid and index lo is the second element of its heap
// block; the block's first element is never touched. Elements are not
// cleared. Each release routine takes the same bounds as its allocator.
//
// A failed allocation calls Fatal_Error, which writes three lines to standard
// error and ends the process with status 1. Nothing here returns null.
//
// Ranges: an empty range (hi = lo - 1) is served with a valid, releasable
// reference and no usable element; a range with hi < lo - 1 (a negative
// count) is a request no heap can serve and fails like an exhausted heap,
// with the same text. Sizes are formed in 64 bits, so no pair of bounds
// overflows. The references address memory only through their valid indices;
// all the family's routines work on any thread.
#ifndef CORVANE_BASE_ARRAY_ALLOC_H
#define CORVANE_BASE_ARRAY_ALLOC_H

#include <cstddef>

namespace corvane {

// Writes "Quillmath run-time error...\n", text + "\n" and
// "...now exiting to system...\n" to standard error, then exit(1).
[[noreturn]] void Fatal_Error(const char* text);

// Heap block of count * size bytes, cleared, for the constructors of the block
// library. A failed (or overflowing) request goes to Fatal_Error with
// "allocation failure in <routine>()". A count of 0 still returns a valid block.
void* Calloc_Or_Fail(std::size_t count, std::size_t size, const char* routine);

// doubles over lo..hi: a block of hi - lo + 2 doubles.
// Fails with "allocation failure in dvector()"; the vectors below with
// "allocation failure in <name>()".
double* dvector(int lo, int hi);
void Release_dvector(double* v, int lo, int hi);
// dvector without the fatal path, for constructors that must fail softly
// (base/soft_alloc.h): null when the heap cannot serve the range.
double* Try_dvector(int lo, int hi);

// 4-byte reals over lo..hi.
float* vector(int lo, int hi);
void Release_vector(float* v, int lo, int hi);

// 4-byte integers over lo..hi.
int* ivector(int lo, int hi);
void Release_ivector(int* v, int lo, int hi);

// 1-byte characters over lo..hi.
unsigned char* cvector(int lo, int hi);
void Release_cvector(unsigned char* v, int lo, int hi);

// 4-byte "long" integers over lo..hi (the family's 32-bit long).
int* lvector(int lo, int hi);
void Release_lvector(int* v, int lo, int hi);

// Matrices over rows nrl..nrh and columns ncl..nch: a vector of row
// references into one contiguous block holding all rows one after another.
// All three report failures under the name "matrix": "allocation failure 1
// in matrix()" for the row references, "allocation failure 2 in matrix()" for
// the elements.
float** matrix(int nrl, int nrh, int ncl, int nch);
void Release_matrix(float** m, int nrl, int nrh, int ncl, int nch);
double** dmatrix(int nrl, int nrh, int ncl, int nch);
void Release_dmatrix(double** m, int nrl, int nrh, int ncl, int nch);
int** imatrix(int nrl, int nrh, int ncl, int nch);
void Release_imatrix(int** m, int nrl, int nrh, int ncl, int nch);

// Rows oldrl..oldrh, columns oldcl..oldch of an existing 4-byte real matrix,
// re-indexed to start at newrl, newcl: b[newrl + k][newcl + c] is
// a[oldrl + k][oldcl + c]. Shares the elements; its release, given the new
// bounds, frees only the new row references. Fails with "allocation failure
// in submatrix()".
float** submatrix(float** a, int oldrl, int oldrh, int oldcl, int oldch, int newrl, int newcl);
void Release_submatrix(float** b, int nrl, int nrh, int ncl, int nch);

// Presents a contiguous array a of (nrh-nrl+1)*(nch-ncl+1) 4-byte reals, row
// after row, as a matrix over nrl..nrh, ncl..nch. Its release frees only the
// row references. Fails with "allocation failure in convert_matrix()".
float** convert_matrix(float* a, int nrl, int nrh, int ncl, int nch);
void Release_convert_matrix(float** b, int nrl, int nrh, int ncl, int nch);

// Three-index array of 4-byte reals over nrl..nrh, ncl..nch, ndl..ndh: row
// references ("allocation failure 1 in f3tensor()"), the column references of
// all rows in one block ("... 2 ..."), all elements contiguous, row after row
// and column after column ("... 3 ...").
float*** f3tensor(int nrl, int nrh, int ncl, int nch, int ndl, int ndh);
void Release_f3tensor(float*** t, int nrl, int nrh, int ncl, int nch, int ndl, int ndh);

}  // namespace corvane

#endif  // CORVANE_BASE_ARRAY_ALLOC_H
