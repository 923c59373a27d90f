#pragma once
// The vector types of the baseline target's 16-byte registers: four floats
// with their 32-bit masks and whole parts, two doubles with their 64-bit ones.
#include <cstdint>

namespace quelvor {

typedef float lanes4 __attribute__((vector_size(16)));
typedef std::int32_t int_lanes4 __attribute__((vector_size(16)));
typedef std::uint32_t uint_lanes4 __attribute__((vector_size(16)));

typedef double dlanes2 __attribute__((vector_size(16)));
typedef std::int64_t dmask2 __attribute__((vector_size(16)));

}  // namespace quelvor
