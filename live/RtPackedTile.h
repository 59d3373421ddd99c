#pragma once

// What the packed products of every instruction set share. Internal linkage only: this header is
// included by sources built for different instruction sets.

namespace rev
{
namespace
{
    /** The micro tile's six rows from row i0 on: pointers into A and into C at `column`, the rows past
        the last valid one replaced by the last valid row so that every load stays inside A. Returns how
        many rows are valid. */
    inline int packedTileRows (int M, int i0, const float* A, int lda, float* C, int ldc, int column,
                               const float* (&rows)[6], float* (&out)[6])
    {
        const int valid = M - i0 < 6 ? M - i0 : 6;
        for (int r = 0; r < 6; ++r)
        {
            const int row = i0 + (r < valid ? r : valid - 1);
            rows[r] = A + static_cast<long> (row) * lda;
            out[r] = C + static_cast<long> (row) * ldc + column;
        }
        return valid;
    }
} // namespace
} // namespace rev
