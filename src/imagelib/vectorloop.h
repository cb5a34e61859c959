// Marks a row loop for the compiler to vectorise (its default cost model at -O2 refuses loops
// that need a tail), with an AVX2 clone chosen when the program loads, where the processor has it.
// ThreadSanitizer's builds go without the clones: the clone's chooser runs while the program is
// being relocated, before that sanitizer's runtime is up, and its instrumentation crashes there.
#pragma once

#if defined(__clang__)
// clang (the fuzz builds) vectorises these loops at -O2 by itself, and clones no templates.
#define IMAGELIB_VECTOR_LOOP
#elif defined(__SANITIZE_THREAD__)
#define IMAGELIB_VECTOR_LOOP __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define IMAGELIB_VECTOR_LOOP \
  __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic"), target_clones("avx2", "default")))
#endif
