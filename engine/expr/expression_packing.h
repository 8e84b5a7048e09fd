// The packed form of an expression tree, as it crosses between a client and a server: a remote
// cursor's expression filter goes to the server in it, and the tree of each computed column of a
// result set comes back in it. Callers put a packed tree on the wire as a 32-bit byte count
// followed by that many bytes.
//
// Byte map (all integers little-endian, all positions byte offsets from the start of the buffer).
// Nodes are stored depth first, each before its subtrees: the root at 0, then its left subtree,
// then its right subtree, then each argument as a whole subtree. One node is 19 items in this
// order, each a 32-bit signed length L followed by L bytes:
//
//    1 TokenLiteral   its length      8 value            DataSize     14 SubType              1
//    2 TokenType      1               9 IsNull           1 (0 or 1)   15 DataDecimals         1
//    3 TokenOperator  1              10 PartialLength    4            16 LeftPackOffset       4
//    4 OptimizeLevel  1              11 CaseInsensitive  1 (0 or 1)   17 RightPackOffset      4
//    5 FieldName      its length     12 Descending       1 (0 or 1)   18 argument count       4
//    6 FieldNumber    2              13 DataType         1            19 ArgumentsPackOffset  4
//    7 DataSize       4
//
// so a node takes kPackedNodeFixedSize (111) bytes plus its literal, column name and value. A
// child offset of 0 means "absent": the root alone takes 111 bytes, so no child starts at 0.
// Every argument slot of a packed tree holds a subtree.
//
// Not carried: the optimiser figures, Level, SourceAlias, the sources, InvalidValue, the text
// position, the parent and parameter links and the function definition; the receiver has them at
// their initial values (a custom function is looked up again by name when first evaluated).
//
// Engines up to 4.05 numbered the node kinds differently (TTokenNumbering). The side talking to
// such a peer renumbers around packing.
//
// A packed tree comes from the network, so the reader trusts nothing in it: every length, value
// and position is checked before it is used, and anything that does not describe exactly one
// whole tree of the layout above raises QDB_UNCOMPRESS (15002) without building anything.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/expr/exp_token.h"

namespace qdb {

inline constexpr int32_t kPackedNodeFixedSize = 111;

// The peers up to this engine version use the old node-kind numbering.
inline constexpr int64_t kLastOldTokenNumberingVersion = 40500;

// The deepest nesting a received tree may have, counted as the tree walks recurse: every step
// down counts except the step from an operator to the left operand of its own chain (a AND b AND
// c ..., a + b + c ...), which every walk takes without recursing. The grammar's own limit on
// primaries gives trees well within it.
inline constexpr int32_t kMaxPackedNesting = 1024;

enum class TTokenNumbering : uint8_t {
  Current,
  UpTo405,  // engines up to 4.05
};

// The numbering a peer of that engine version uses.
TTokenNumbering TokenNumberingOf(int64_t peerVersion);

// 111 bytes plus the literal, the column name and DataSize.
int64_t GetTotalPackSize(const TExpToken& token);

// Writes the node's 19 items at `pos`, growing `dest` (zero-filled, never shrunk) to end at least
// at the node's end; the kind byte in `numbering`. Answers the position after the node.
int32_t CopyToBuffer(const TExpToken& token, std::vector<uint8_t>& dest, int32_t pos,
                     TTokenNumbering numbering = TTokenNumbering::Current);

// Reads one node's 19 items from `pos` into `token` (its children are left alone, its argument
// list becomes that many empty slots, its kind stays in `numbering`). Answers the position after
// the node. Raises QDB_UNCOMPRESS for anything the layout does not allow.
int32_t CopyFromBuffer(TExpToken& token, std::span<const uint8_t> source, int32_t pos,
                       TTokenNumbering numbering = TTokenNumbering::Current);

// Packs a whole tree into `buffer` (resized to the packed size) and answers the size; a nil tree
// packs to 0 and leaves the buffer alone. Writes the nodes' pack offsets. An empty argument slot,
// or a tree over 2 GB, raises QDB_COMPRESS.
int32_t PackExpression(TExpToken* tree, std::vector<uint8_t>& buffer,
                       TTokenNumbering numbering = TTokenNumbering::Current);

// A new tree from a packed buffer, its kinds left in `numbering`; an empty buffer gives nil.
// Raises QDB_UNCOMPRESS unless the buffer holds exactly one whole tree.
TExpTokenPtr UnpackExpression(std::span<const uint8_t> buffer,
                              TTokenNumbering numbering = TTokenNumbering::Current);

// A tree as a peer of that version sent it, in the current numbering.
TExpTokenPtr UnpackPeerExpression(std::span<const uint8_t> buffer, int64_t peerVersion);

// Renumber every node of a tree in place, current to old and old to current; nil is left alone.
void DowngradeTokenTypes(TExpToken* tree);
void UpgradeTokenTypes(TExpToken* tree);

}  // namespace qdb
