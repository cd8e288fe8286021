// Arithmetic on file positions, sizes and counts. Any term may come from a
// file, and a file can hold any bytes: a result that does not fit is
// refused, never wrapped or left to overflow.
#pragma once

#include "core/Types.h"

namespace vevido {

// Sum = A + B (+ more terms, added left to right). False, with Sum left
// unchanged, when any partial sum does not fit an Int64.
inline bool CheckedAdd(Int64& Sum, Int64 A, Int64 B)
{
    Int64 Result;
    if (__builtin_add_overflow(A, B, &Result)) return false;
    Sum = Result;
    return true;
}

template<typename... More>
inline bool CheckedAdd(Int64& Sum, Int64 A, Int64 B, Int64 C, More... Rest)
{
    Int64 Partial;
    return CheckedAdd(Partial, A, B) && CheckedAdd(Sum, Partial, C, Rest...);
}

// Difference = A - B; false, unchanged, when it does not fit.
inline bool CheckedSub(Int64& Difference, Int64 A, Int64 B)
{
    Int64 Result;
    if (__builtin_sub_overflow(A, B, &Result)) return false;
    Difference = Result;
    return true;
}

// Product = A * B; false, unchanged, when it does not fit.
inline bool CheckedMul(Int64& Product, Int64 A, Int64 B)
{
    Int64 Result;
    if (__builtin_mul_overflow(A, B, &Result)) return false;
    Product = Result;
    return true;
}

} // namespace vevido
