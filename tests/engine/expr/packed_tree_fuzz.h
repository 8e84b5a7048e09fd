// The core of the packed-tree fuzzer: any bytes, read as a packed expression tree in both node
// numberings. Each read must either give a tree that packs back to exactly the same bytes and
// survives the walks over whole trees, or raise the engine's error 15002; anything else (another
// error, a crash, an over-read under the sanitizers) is a fault. Driven over fixed seeds by the
// tests and, in a fuzzing build, by libFuzzer (fuzz/packed_tree_fuzzer.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qdb::expr_fuzz {

// Empty when the bytes behaved; otherwise what went wrong.
std::string FuzzPackedTree(std::span<const uint8_t> bytes);

// Packed trees of verified expressions of several shapes, for mutation.
std::vector<std::vector<uint8_t>> PackedTreeSeeds();

}  // namespace qdb::expr_fuzz
