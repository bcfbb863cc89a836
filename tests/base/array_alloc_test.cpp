#include "base/array_alloc.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <string>

namespace corvane {
namespace {

std::string Fatal_Text(const std::string& line) {
  return "Quillmath run-time error...\n" + line + "\n...now exiting to system...\n";
}

struct Range {
  int lo, hi;
};
constexpr Range kRanges[] = {{0, 9}, {-5, 3}, {7, 7}, {100, 104}, {1, 0}, {-3, -4}};

// Every index of the range is writable and keeps what was written; the
// sanitizer build reports any index that falls outside the block.
template <typename T, typename Alloc, typename Release>
void Check_Vector(Alloc alloc, Release release) {
  for (const Range r : kRanges) {
    T* v = alloc(r.lo, r.hi);
    ASSERT_NE(v, nullptr);
    for (int i = r.lo; i <= r.hi; ++i) v[i] = static_cast<T>(i - r.lo + 1);
    for (int i = r.lo; i <= r.hi; ++i) EXPECT_EQ(v[i], static_cast<T>(i - r.lo + 1)) << r.lo << " " << i;
    release(v, r.lo, r.hi);
  }
}

TEST(ArrayAlloc, VectorsCoverTheirIndexRange) {
  Check_Vector<double>(dvector, Release_dvector);
  Check_Vector<float>(vector, Release_vector);
  Check_Vector<int>(ivector, Release_ivector);
  Check_Vector<unsigned char>(cvector, Release_cvector);
  Check_Vector<int>(lvector, Release_lvector);
  static_assert(sizeof(*vector(0, 0)) == 4 && sizeof(*ivector(0, 0)) == 4 && sizeof(*cvector(0, 0)) == 1 &&
                sizeof(*lvector(0, 0)) == 4);
}

struct Box {
  int nrl, nrh, ncl, nch;
};
constexpr Box kBoxes[] = {{1, 3, 1, 4},     {-2, 3, 5, 8}, {0, 0, 0, 0},
                          {10, 12, -7, -5}, {1, 0, 0, 3},  {0, 2, 1, 0}};

// Rows lie one after another in one block: row i + 1 starts right after the
// last column of row i.
template <typename T, typename Alloc, typename Release>
void Check_Matrix(Alloc alloc, Release release) {
  for (const Box b : kBoxes) {
    T** m = alloc(b.nrl, b.nrh, b.ncl, b.nch);
    ASSERT_NE(m, nullptr);
    const std::int64_t ncol = b.nch - b.ncl + 1;
    for (int i = b.nrl; i <= b.nrh; ++i) {
      EXPECT_EQ(m[i] + b.ncl, m[b.nrl] + b.ncl + (i - b.nrl) * ncol) << i;
      for (int j = b.ncl; j <= b.nch; ++j) m[i][j] = static_cast<T>(100 * (i - b.nrl) + (j - b.ncl));
    }
    for (int i = b.nrl; i <= b.nrh; ++i) {
      for (int j = b.ncl; j <= b.nch; ++j)
        EXPECT_EQ(m[i][j], static_cast<T>(100 * (i - b.nrl) + (j - b.ncl)));
    }
    release(m, b.nrl, b.nrh, b.ncl, b.nch);
  }
}

TEST(ArrayAlloc, MatricesAreRowsOfOneContiguousBlock) {
  Check_Matrix<float>(matrix, Release_matrix);
  Check_Matrix<double>(dmatrix, Release_dmatrix);
  Check_Matrix<int>(imatrix, Release_imatrix);
}

TEST(ArrayAlloc, SubmatrixSharesTheElementsUnderNewIndices) {
  float** a = matrix(0, 4, 0, 5);
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j <= 5; ++j) a[i][j] = static_cast<float>(10 * i + j);
  }
  float** b = submatrix(a, 1, 3, 2, 4, 10, -20);
  for (int k = 0; k <= 2; ++k) {
    for (int c = 0; c <= 2; ++c) {
      EXPECT_EQ(&b[10 + k][-20 + c], &a[1 + k][2 + c]);
      EXPECT_EQ(b[10 + k][-20 + c], static_cast<float>(10 * (1 + k) + 2 + c));
    }
  }
  b[11][-19] = -1.0f;
  EXPECT_EQ(a[2][3], -1.0f);
  Release_submatrix(b, 10, 12, -20, -18);
  EXPECT_EQ(a[2][3], -1.0f);  // the elements outlive the submatrix
  Release_matrix(a, 0, 4, 0, 5);
}

TEST(ArrayAlloc, ConvertMatrixPresentsAnArrayRowAfterRow) {
  float a[12];
  for (int k = 0; k < 12; ++k) a[k] = static_cast<float>(k);
  float** m = convert_matrix(a, -1, 1, 3, 6);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(&m[-1 + k / 4][3 + k % 4], &a[k]) << k;
  Release_convert_matrix(m, -1, 1, 3, 6);
}

TEST(ArrayAlloc, F3TensorIsOneContiguousBlockInRowColumnDepthOrder) {
  struct Cube {
    int nrl, nrh, ncl, nch, ndl, ndh;
  };
  const Cube cubes[] = {{-1, 1, 2, 4, 0, 3}, {1, 1, 1, 1, 1, 1}, {5, 6, -3, -3, 9, 12},
                        {1, 0, 1, 2, 1, 2},  {1, 2, 1, 0, 1, 2}, {1, 2, 1, 2, 1, 0}};
  for (const Cube c : cubes) {
    float*** t = f3tensor(c.nrl, c.nrh, c.ncl, c.nch, c.ndl, c.ndh);
    const int ncol = c.nch - c.ncl + 1;
    const int ndep = c.ndh - c.ndl + 1;
    float* base = c.nrh >= c.nrl && ncol > 0 ? &t[c.nrl][c.ncl][c.ndl] : nullptr;
    for (int i = c.nrl; i <= c.nrh; ++i) {
      for (int j = c.ncl; j <= c.nch; ++j) {
        for (int k = c.ndl; k <= c.ndh; ++k) {
          EXPECT_EQ(&t[i][j][k], base + ((i - c.nrl) * ncol + (j - c.ncl)) * ndep + (k - c.ndl));
          t[i][j][k] = static_cast<float>(i * 10000 + j * 100 + k);
        }
      }
    }
    for (int i = c.nrl; i <= c.nrh; ++i) {
      for (int j = c.ncl; j <= c.nch; ++j) {
        for (int k = c.ndl; k <= c.ndh; ++k)
          EXPECT_EQ(t[i][j][k], static_cast<float>(i * 10000 + j * 100 + k));
      }
    }
    Release_f3tensor(t, c.nrl, c.nrh, c.ncl, c.nch, c.ndl, c.ndh);
  }
}

TEST(ArrayAllocDeathTest, FatalErrorWritesThreeLinesAndExitsWithOne) {
  EXPECT_EXIT(Fatal_Error("something went wrong"), ::testing::ExitedWithCode(1),
              ::testing::Eq(Fatal_Text("something went wrong")));
}

// The blocks a failing allocator took before its failure are left to the
// ending process; the leak checker of the sanitizer build is told so.
void Ignore_Leaks_From_Here() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
}

// A range with a negative element count is a request no heap can serve: each
// allocator reports it with its own text.
TEST(ArrayAllocDeathTest, ImpossibleRequestsReportTheirAllocator) {
  auto expect_fatal = [](auto&& statement, const std::string& line) {
    EXPECT_EXIT(
        {
          Ignore_Leaks_From_Here();
          statement();
        },
        ::testing::ExitedWithCode(1), ::testing::Eq(Fatal_Text(line)))
        << line;
  };
  expect_fatal([] { dvector(1, -1); }, "allocation failure in dvector()");
  expect_fatal([] { vector(1, -1); }, "allocation failure in vector()");
  expect_fatal([] { ivector(1, -1); }, "allocation failure in ivector()");
  expect_fatal([] { cvector(1, -1); }, "allocation failure in cvector()");
  expect_fatal([] { lvector(1, -1); }, "allocation failure in lvector()");
  expect_fatal([] { matrix(1, -1, 1, 2); }, "allocation failure 1 in matrix()");
  expect_fatal([] { matrix(1, 2, 1, -1); }, "allocation failure 2 in matrix()");
  expect_fatal([] { dmatrix(1, -1, 1, 2); }, "allocation failure 1 in matrix()");
  expect_fatal([] { dmatrix(1, 2, 1, -1); }, "allocation failure 2 in matrix()");
  expect_fatal([] { imatrix(1, -1, 1, 2); }, "allocation failure 1 in matrix()");
  expect_fatal([] { imatrix(1, 2, 1, -1); }, "allocation failure 2 in matrix()");
  expect_fatal([] { f3tensor(1, -1, 1, 2, 1, 2); }, "allocation failure 1 in f3tensor()");
  expect_fatal([] { f3tensor(1, 2, 1, -1, 1, 2); }, "allocation failure 2 in f3tensor()");
  expect_fatal([] { f3tensor(1, 2, 1, 2, 1, -1); }, "allocation failure 3 in f3tensor()");
  float a[4] = {};
  float* rows[2] = {a, a + 2};
  expect_fatal([&rows] { submatrix(rows, 1, -1, 0, 1, 0, 0); }, "allocation failure in submatrix()");
  expect_fatal([&a] { convert_matrix(a, 1, -1, 1, 2); }, "allocation failure in convert_matrix()");
}

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_HEAP_LIMIT_TESTS 0  // the sanitizer's allocator needs its address space
#else
#define CORVANE_HEAP_LIMIT_TESTS 1
#endif

// An exhausted heap: the address space is capped at 1 GiB inside the dying
// process, then a block of 2 GiB is asked for.
void Cap_Address_Space() {
  const rlimit cap{rlim_t{1} << 30, rlim_t{1} << 30};
  setrlimit(RLIMIT_AS, &cap);
}

TEST(ArrayAllocDeathTest, ExhaustedHeapEndsTheProcess) {
  if (!CORVANE_HEAP_LIMIT_TESTS) GTEST_SKIP() << "address-space cap does not work under AddressSanitizer";
  EXPECT_EXIT(
      {
        Cap_Address_Space();
        dvector(0, (1 << 28) - 2);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(Fatal_Text("allocation failure in dvector()")));
  EXPECT_EXIT(
      {
        Cap_Address_Space();
        dmatrix(1, 1 << 14, 1, 1 << 14);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(Fatal_Text("allocation failure 2 in matrix()")));
  EXPECT_EXIT(
      {
        Cap_Address_Space();
        Calloc_Or_Fail(std::size_t{1} << 28, sizeof(double), "New_Widget");
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(Fatal_Text("allocation failure in New_Widget()")));
}

TEST(CallocOrFail, ClearsAndServesZeroSizes) {
  auto* block = static_cast<unsigned char*>(Calloc_Or_Fail(64, 2, "Test"));
  for (int i = 0; i < 128; ++i) EXPECT_EQ(block[i], 0);
  std::free(block);
  void* empty = Calloc_Or_Fail(0, 8, "Test");
  EXPECT_NE(empty, nullptr);
  std::free(empty);
}

}  // namespace
}  // namespace corvane
