// The SQL text of an engine field's type, and the optimiser's plan texts.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

// How far indexes answer a condition; stored as its ordinal.
enum TOptimizeLevel : uint8_t { olNone, olPartial, olFull };
// jtNone is the cartesian product.
enum TJoinType : uint8_t { jtNone, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };
enum TMergeType : uint8_t {
  mtNone,
  mtUnion,
  mtUnionAll,
  mtIntersect,
  mtIntersectAll,
  mtExcept,
  mtExceptAll
};

// "VARCHAR(20)", "DECIMAL(0,2)", "MEMO", ... for a field of the given type code, sub-type and
// size; empty for a type code that has no SQL text.
std::string DataTypeToSQLStr(uint16_t dataType, uint16_t subType, uint16_t dataSize,
                             uint16_t dataDecimals);

std::string OptimizeLevelToStr(TOptimizeLevel level);
std::string JoinTypeToStr(TJoinType joinType);
std::string MergeTypeToStr(TMergeType mergeType);

}  // namespace qdb
