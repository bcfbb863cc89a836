#include "base/array_alloc.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/soft_alloc.h"

namespace corvane {

namespace {

// Element count of an index range lo..hi, formed in 64 bits so that no pair of
// 32-bit bounds overflows. Negative when hi < lo - 1.
std::int64_t Extent(int lo, int hi) { return static_cast<std::int64_t>(hi) - lo + 1; }

// a * b for non-negative counts, or -1 when either is negative or the product
// does not fit.
std::int64_t Product(std::int64_t a, std::int64_t b) {
  if (a < 0 || b < 0) return -1;
  if (a != 0 && b > INT64_MAX / a) return -1;
  return a * b;
}

// One heap block of count elements of width bytes. A count that is not
// positive, or whose byte size does not fit, is a request the heap cannot
// serve and fails like a null from malloc.
void* Block_Or_Null(std::int64_t count, std::size_t width) {
  return count > 0 && static_cast<std::uint64_t>(count) <= SIZE_MAX / width
             ? std::malloc(static_cast<std::size_t>(count) * width)
             : nullptr;
}

void* Block_Or_Fail(std::int64_t count, std::size_t width, const char* text) {
  void* block = Block_Or_Null(count, width);
  if (block == nullptr) Fatal_Error(text);
  return block;
}

// A vector over lo..hi: hi - lo + 2 elements, index lo on the second one.
template <typename T>
T* Vector_Of(int lo, int hi, const char* text) {
  T* block = static_cast<T*>(Block_Or_Fail(Extent(lo, hi) + 1, sizeof(T), text));
  return block + 1 - lo;
}

template <typename T>
void Release_Vector_Of(T* v, int lo) {
  std::free(v + lo - 1);
}

// Row references for rows nrl..nrh: one spare slot before row nrl. An empty
// row range still gets the slot of row nrl, which holds the element block.
template <typename T>
T** Row_Refs(std::int64_t nrow, int nrl, const char* text) {
  const std::int64_t slots = nrow < 0 ? -1 : std::max<std::int64_t>(nrow, 1) + 1;
  T** rows = static_cast<T**>(Block_Or_Fail(slots, sizeof(T*), text));
  return rows + 1 - nrl;
}

// Matrix over nrl..nrh x ncl..nch: row references into one contiguous block of
// all rows, each row ncol elements after the one before.
template <typename T>
T** Matrix_Of(int nrl, int nrh, int ncl, int nch) {
  const std::int64_t nrow = Extent(nrl, nrh);
  const std::int64_t ncol = Extent(ncl, nch);
  T** m = Row_Refs<T>(nrow, nrl, "allocation failure 1 in matrix()");
  const std::int64_t elements = Product(nrow, ncol);
  T* block = static_cast<T*>(
      Block_Or_Fail(elements < 0 ? -1 : elements + 1, sizeof(T), "allocation failure 2 in matrix()"));
  m[nrl] = block + 1 - ncl;
  for (std::int64_t i = nrl + 1; i <= nrh; ++i) m[i] = m[i - 1] + ncol;
  return m;
}

template <typename T>
void Release_Matrix_Of(T** m, int nrl, int ncl) {
  std::free(m[nrl] + ncl - 1);
  std::free(m + nrl - 1);
}

}  // namespace

void Fatal_Error(const char* text) {
  std::fputs("Quillmath run-time error...\n", stderr);
  std::fprintf(stderr, "%s\n", text);
  std::fputs("...now exiting to system...\n", stderr);
  std::exit(1);
}

void* Calloc_Or_Fail(std::size_t count, std::size_t size, const char* routine) {
  void* block = Try_Calloc(count, size, routine, nullptr);
  if (block == nullptr) {
    char text[320];
    std::snprintf(text, sizeof text, "allocation failure in %s()", routine);
    Fatal_Error(text);
  }
  return block;
}

double* dvector(int lo, int hi) { return Vector_Of<double>(lo, hi, "allocation failure in dvector()"); }
void Release_dvector(double* v, int lo, int /*hi*/) { Release_Vector_Of(v, lo); }

double* Try_dvector(int lo, int hi) {
  double* block = static_cast<double*>(Block_Or_Null(Extent(lo, hi) + 1, sizeof(double)));
  return block == nullptr ? nullptr : block + 1 - lo;
}

float* vector(int lo, int hi) { return Vector_Of<float>(lo, hi, "allocation failure in vector()"); }
void Release_vector(float* v, int lo, int /*hi*/) { Release_Vector_Of(v, lo); }

int* ivector(int lo, int hi) { return Vector_Of<int>(lo, hi, "allocation failure in ivector()"); }
void Release_ivector(int* v, int lo, int /*hi*/) { Release_Vector_Of(v, lo); }

unsigned char* cvector(int lo, int hi) {
  return Vector_Of<unsigned char>(lo, hi, "allocation failure in cvector()");
}
void Release_cvector(unsigned char* v, int lo, int /*hi*/) { Release_Vector_Of(v, lo); }

int* lvector(int lo, int hi) { return Vector_Of<int>(lo, hi, "allocation failure in lvector()"); }
void Release_lvector(int* v, int lo, int /*hi*/) { Release_Vector_Of(v, lo); }

float** matrix(int nrl, int nrh, int ncl, int nch) { return Matrix_Of<float>(nrl, nrh, ncl, nch); }
void Release_matrix(float** m, int nrl, int /*nrh*/, int ncl, int /*nch*/) { Release_Matrix_Of(m, nrl, ncl); }

double** dmatrix(int nrl, int nrh, int ncl, int nch) { return Matrix_Of<double>(nrl, nrh, ncl, nch); }
void Release_dmatrix(double** m, int nrl, int /*nrh*/, int ncl, int /*nch*/) {
  Release_Matrix_Of(m, nrl, ncl);
}

int** imatrix(int nrl, int nrh, int ncl, int nch) { return Matrix_Of<int>(nrl, nrh, ncl, nch); }
void Release_imatrix(int** m, int nrl, int /*nrh*/, int ncl, int /*nch*/) { Release_Matrix_Of(m, nrl, ncl); }

float** submatrix(float** a, int oldrl, int oldrh, int oldcl, int /*oldch*/, int newrl, int newcl) {
  float** m = Row_Refs<float>(Extent(oldrl, oldrh), newrl, "allocation failure in submatrix()");
  // Row newrl + k starts so that its column newcl is column oldcl of row
  // oldrl + k of a.
  for (std::int64_t i = oldrl, j = newrl; i <= oldrh; ++i, ++j) m[j] = a[i] + oldcl - newcl;
  return m;
}
void Release_submatrix(float** b, int nrl, int /*nrh*/, int /*ncl*/, int /*nch*/) { std::free(b + nrl - 1); }

float** convert_matrix(float* a, int nrl, int nrh, int ncl, int nch) {
  const std::int64_t nrow = Extent(nrl, nrh);
  const std::int64_t ncol = Extent(ncl, nch);
  float** m = Row_Refs<float>(nrow, nrl, "allocation failure in convert_matrix()");
  m[nrl] = a - ncl;
  for (std::int64_t i = nrl + 1; i <= nrh; ++i) m[i] = m[i - 1] + ncol;
  return m;
}
void Release_convert_matrix(float** b, int nrl, int /*nrh*/, int /*ncl*/, int /*nch*/) {
  std::free(b + nrl - 1);
}

float*** f3tensor(int nrl, int nrh, int ncl, int nch, int ndl, int ndh) {
  const std::int64_t nrow = Extent(nrl, nrh);
  const std::int64_t ncol = Extent(ncl, nch);
  const std::int64_t ndep = Extent(ndl, ndh);
  float*** t = Row_Refs<float*>(nrow, nrl, "allocation failure 1 in f3tensor()");

  // Column references of all rows, row after row; an empty range still gets
  // the slot of column ncl of row nrl, which holds the element block.
  const std::int64_t columns = Product(nrow, ncol);
  const std::int64_t column_slots = columns < 0 ? -1 : std::max<std::int64_t>(columns, 1) + 1;
  float** column_block =
      static_cast<float**>(Block_Or_Fail(column_slots, sizeof(float*), "allocation failure 2 in f3tensor()"));
  t[nrl] = column_block + 1 - ncl;

  const std::int64_t elements = Product(columns, ndep);
  float* element_block = static_cast<float*>(
      Block_Or_Fail(elements < 0 ? -1 : elements + 1, sizeof(float), "allocation failure 3 in f3tensor()"));
  t[nrl][ncl] = element_block + 1 - ndl;

  if (nrow > 0) {
    for (std::int64_t j = ncl + 1; j <= nch; ++j) t[nrl][j] = t[nrl][j - 1] + ndep;
  }
  for (std::int64_t i = nrl + 1; i <= nrh; ++i) {
    t[i] = t[i - 1] + ncol;
    t[i][ncl] = t[i - 1][ncl] + ncol * ndep;
    for (std::int64_t j = ncl + 1; j <= nch; ++j) t[i][j] = t[i][j - 1] + ndep;
  }
  return t;
}
void Release_f3tensor(float*** t, int nrl, int /*nrh*/, int ncl, int /*nch*/, int ndl, int /*ndh*/) {
  std::free(t[nrl][ncl] + ndl - 1);
  std::free(t[nrl] + ncl - 1);
  std::free(t + nrl - 1);
}

}  // namespace corvane
