/*
 * Flattens an expression tree into one contiguous byte buffer and rebuilds it from such a buffer.
 * PackExpression first lays the nodes out depth first and records their offsets in the tree, then
 * CopyToBuffer writes each node through TPackWriter. UnpackExpression reads them back in the same
 * order with CopyFromBuffer and TPackReader, checking each recorded offset against the place where
 * the node was found. Every item is a 4-byte little-endian length followed by its bytes. Input
 * that breaks a rule raises QDB_UNCOMPRESS, a tree that cannot be packed QDB_COMPRESS. Node kinds
 * exist in two numberings, and trees in the old one are translated after reading.
 */
#include "engine/expr/expression_packing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/field_definition.h"
#include "engine/expr/value_size_limit.h"

namespace qdb {

namespace {

[[noreturn]] void Damaged() { RaiseError(QDB_UNCOMPRESS); }

// ---- node kinds ----

// Old ordinal of each current kind (etNULL .. etFUNC).
constexpr uint8_t kOldKind[] = {0, 1, 2, 3, 12, 4, 5, 6, 10};

// Indexes the table: current kind 4 becomes 12, and 5 becomes 4. A kind past the table is passed
// through unchanged.
uint8_t DowngradedKind(uint8_t kind) { return kind < sizeof kOldKind ? kOldKind[kind] : kind; }

// The inverse by search: 12 becomes 4, and 4 becomes 5. A number that the table does not hold is
// returned as it is.
uint8_t UpgradedKind(uint8_t kind) {
  for (uint8_t current = 0; current < sizeof kOldKind; ++current)
    if (kOldKind[current] == kind) return current;
  return kind;
}

// The old numbering has gaps, so a range test is not enough there: 7, 8, 9 and 11 are refused,
// while 10 and 12 are valid.
bool ValidKind(uint8_t kind, TTokenNumbering numbering) {
  if (numbering == TTokenNumbering::Current) return kind <= etFUNC;
  return std::find(std::begin(kOldKind), std::end(kOldKind), kind) != std::end(kOldKind);
}

// Every node of a tree, each once, in no particular order; no recursion.
template <typename Visit>
void ForEachNode(TExpToken* tree, Visit visit) {
  // Holds nodes found but not yet visited. The visitor may change a node's fields, but its
  // children are read only after the visit.
  std::vector<TExpToken*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    visit(*node);
    if (node->Left() != nullptr) pending.push_back(node->Left());
    if (node->Right() != nullptr) pending.push_back(node->Right());
    for (const TExpTokenPtr& argument : node->ArgumentExpTokens)
      if (argument) pending.push_back(argument.get());
  }
}

// ---- writing ----

class TPackWriter {
 public:
  TPackWriter(std::vector<uint8_t>& dest, int32_t pos) : dest_(dest), pos_(pos) {}

  // Writes the length word and then the content, so a single byte takes 5 bytes in the buffer and
  // an empty text takes 4.
  void Bytes(const void* bytes, int32_t length) {
    Length(length);
    Reserve(length);
    // With a length of zero the source pointer may be null, which memcpy does not allow.
    if (length > 0) std::memcpy(dest_.data() + pos_, bytes, static_cast<size_t>(length));
    pos_ += length;
  }
  void Text(const std::string& text) { Bytes(text.data(), static_cast<int32_t>(text.size())); }
  void Byte(uint8_t value) { Bytes(&value, 1); }
  void Word(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Bytes(bytes, 2);
  }
  void Integer(int32_t value) {
    uint8_t bytes[4];
    Store(bytes, value);
    Bytes(bytes, 4);
  }
  int32_t Position() const { return pos_; }

 private:
  static void Store(uint8_t* at, int32_t value) {
    // Shifting the unsigned form gives the same bytes on any host, lowest first: 258 is stored as
    // 2, 1, 0, 0.
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  void Length(int32_t length) {
    Reserve(4);
    Store(dest_.data() + pos_, length);
    pos_ += 4;
  }
  // Grows the buffer to end at least `count` bytes past the position; new bytes are zero.
  void Reserve(int32_t count) {
    // Added as size_t, so that the sum cannot overflow a 32-bit integer. The buffer only grows;
    // bytes already there past the position are overwritten.
    const size_t end = static_cast<size_t>(pos_) + static_cast<size_t>(count);
    if (dest_.size() < end) dest_.resize(end);
  }

  std::vector<uint8_t>& dest_;
  int32_t pos_;
};

// ---- reading ----

class TPackReader {
 public:
  // Establishes the rule that the position stays between 0 and the buffer's size. The subtractions
  // in Length depend on it, as they would wrap around otherwise.
  TPackReader(std::span<const uint8_t> source, int32_t pos) : source_(source), pos_(pos) {
    if (pos < 0 || static_cast<size_t>(pos) > source.size()) Damaged();
  }

  // An item of any length that lies within the buffer.
  std::span<const uint8_t> Item() {
    // Length moves the position past the length word, so the content starts at pos_ only after
    // this call. The span returned is a view into the source and lasts no longer than it does.
    const int32_t length = Length();
    const std::span<const uint8_t> bytes = source_.subspan(static_cast<size_t>(pos_),
                                                           static_cast<size_t>(length));
    pos_ += length;
    return bytes;
  }
  std::string Text() {
    const auto bytes = Item();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  // An item of exactly `width` bytes.
  std::span<const uint8_t> Fixed(int32_t width) {
    const auto bytes = Item();
    if (bytes.size() != static_cast<size_t>(width)) Damaged();
    return bytes;
  }
  uint8_t Byte() { return Fixed(1)[0]; }
  bool Flag() {
    const uint8_t value = Byte();
    // Accepts only 0 and 1, so each flag has a single valid encoding.
    if (value > 1) Damaged();
    return value == 1;
  }
  uint16_t Word() {
    const auto bytes = Fixed(2);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  }
  int32_t Integer() { return Load(Fixed(4).data()); }
  // An integer item that must not be negative.
  int32_t Count() {
    const int32_t value = Integer();
    if (value < 0) Damaged();
    return value;
  }
  int32_t Position() const { return pos_; }

 private:
  static int32_t Load(const uint8_t* at) {
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | at[i];
    return static_cast<int32_t>(bits);
  }
  // A length word, checked against what is left after it.
  int32_t Length() {
    // Compares against what is left instead of adding to the position, so a huge length cannot
    // overflow the test.
    if (source_.size() - static_cast<size_t>(pos_) < 4) Damaged();
    const int32_t length = Load(source_.data() + pos_);
    pos_ += 4;
    if (length < 0 || static_cast<size_t>(length) > source_.size() - static_cast<size_t>(pos_))
      Damaged();
    return length;
  }

  std::span<const uint8_t> source_;
  int32_t pos_;
};

// Whether the step from `parent` to its left operand `child` continues a chain that the walks
// over a tree follow without recursing: logical operators down logical operators, other binary
// operators and comparisons down their own kind.
bool ContinuesChain(const TExpToken& parent, const TExpToken& child) {
  // In "a AND b OR c" the step from OR to AND continues the chain, and so does the step from "="
  // to "+" in "a + b = c". From AND down to a comparison it does not, because one is logical and
  // the other is not.
  const auto isOperator = [](const TExpToken& t) {
    return t.TokenType == etBINARY || t.TokenType == etCOMPARE;
  };
  const auto isLogical = [](const TExpToken& t) {
    return t.TokenType == etBINARY && (t.TokenOperator == eoAND || t.TokenOperator == eoOR);
  };
  return isOperator(parent) && isOperator(child) && isLogical(parent) == isLogical(child);
}

}  // namespace

// The last old version itself still counts as old. A version of zero or below selects the current
// numbering.
TTokenNumbering TokenNumberingOf(int64_t peerVersion) {
  return peerVersion > 0 && peerVersion <= kLastOldTokenNumberingVersion ? TTokenNumbering::UpTo405
                                                                         : TTokenNumbering::Current;
}

// Must equal what CopyToBuffer writes to the byte, because offsets are computed from it before
// anything is written. A node with no texts and no value comes to 111 bytes there: 12 for three
// empty items, 45 for nine bytes, 6 for the word and 48 for six integers. An item added to the
// format has to be counted in kPackedNodeFixedSize too.
int64_t GetTotalPackSize(const TExpToken& token) {
  return kPackedNodeFixedSize + static_cast<int64_t>(token.TokenLiteral.size()) +
         static_cast<int64_t>(token.FieldName.size()) + std::max(token.DataSize(), 0);
}

// Writes this node alone; its children appear only as offsets and a count, so the offsets must be
// final before the call. The order of items is the format, and CopyFromBuffer reads the same
// sequence.
int32_t CopyToBuffer(const TExpToken& token, std::vector<uint8_t>& dest, int32_t pos,
                     TTokenNumbering numbering) {
  TPackWriter out(dest, pos);
  const int32_t dataSize = std::max(token.DataSize(), 0);
  out.Text(token.TokenLiteral);
  const uint8_t kind = token.TokenType;
  out.Byte(numbering == TTokenNumbering::Current ? kind : DowngradedKind(kind));
  out.Byte(token.TokenOperator);
  out.Byte(token.OptimizeLevel);
  out.Text(token.FieldName);
  out.Word(token.FieldNumber);
  // The value's size is stored twice, here and as the length word of the next item; the reader
  // requires the two to agree.
  out.Integer(dataSize);
  out.Bytes(token.Value(), dataSize);
  out.Byte(token.IsNull ? 1 : 0);
  out.Integer(token.PartialLength);
  out.Byte(token.CaseInsensitive ? 1 : 0);
  out.Byte(token.Descending ? 1 : 0);
  out.Byte(token.DataType);
  out.Byte(token.SubType);
  out.Byte(token.DataDecimals);
  out.Integer(token.LeftPackOffset);
  out.Integer(token.RightPackOffset);
  out.Integer(token.ArgumentCount());
  out.Integer(token.ArgumentsPackOffset);
  return out.Position();
}

// Reads one node and returns the position after it. All items are held in locals until the checks
// are done, so damaged input leaves the token as it was. The kind is stored in the numbering of
// the buffer, and translating it is left to the caller.
int32_t CopyFromBuffer(TExpToken& token, std::span<const uint8_t> source, int32_t pos,
                       TTokenNumbering numbering) {
  TPackReader in(source, pos);
  std::string literal = in.Text();
  const uint8_t kind = in.Byte();
  if (!ValidKind(kind, numbering)) Damaged();
  const uint8_t op = in.Byte();
  if (op > eoLIST) Damaged();
  const uint8_t level = in.Byte();
  if (level > olFull) Damaged();
  std::string fieldName = in.Text();
  const uint16_t fieldNumber = in.Word();
  const int32_t dataSize = in.Count();
  // Limits the size before SetDataSize is asked to provide that much room.
  if (dataSize > kMaxComputedValueSize) Damaged();
  const auto value = in.Item();
  if (value.size() != static_cast<size_t>(dataSize)) Damaged();
  const bool isNull = in.Flag();
  const int32_t partialLength = in.Count();
  const bool caseInsensitive = in.Flag();
  const bool descending = in.Flag();
  const uint8_t dataType = in.Byte();
  const uint8_t subType = in.Byte();
  const uint8_t decimals = in.Byte();
  // A text is read up to its terminator, which must lie within the value.
  if (dataType == kTypeString && dataSize > 0 &&
      std::find(value.begin(), value.end(), uint8_t{0}) == value.end())
    Damaged();
  const int32_t leftOffset = in.Count();
  const int32_t rightOffset = in.Count();
  const int32_t argumentCount = in.Count();
  const int32_t argumentsOffset = in.Count();
  // Each argument is a whole node of at least the fixed size, after this one.
  const int64_t room = static_cast<int64_t>(source.size()) - in.Position();
  // Bounds the count before the argument vector is sized from it, so a short buffer cannot demand
  // a huge allocation. The product is taken in 64 bits.
  if (int64_t{argumentCount} * kPackedNodeFixedSize > room) Damaged();
  // Offset 0 can stand for "no arguments" because the root occupies position 0 and no child can be
  // there.
  if ((argumentCount == 0) != (argumentsOffset == 0)) Damaged();

  // Everything is checked: only now is the node touched.
  token.TokenLiteral = std::move(literal);
  token.TokenType = static_cast<TExpTokenType>(kind);
  token.TokenOperator = static_cast<TExpOperator>(op);
  token.OptimizeLevel = static_cast<TOptimizeLevel>(level);
  token.FieldName = std::move(fieldName);
  token.FieldNumber = fieldNumber;
  token.SetDataSize(dataSize);
  if (dataSize > 0) std::memcpy(token.Value(), value.data(), value.size());
  token.IsNull = isNull;
  token.PartialLength = partialLength;
  token.CaseInsensitive = caseInsensitive;
  token.Descending = descending;
  token.DataType = dataType;
  token.SubType = subType;
  token.DataDecimals = decimals;
  token.LeftPackOffset = leftOffset;
  token.RightPackOffset = rightOffset;
  token.ArgumentsPackOffset = argumentsOffset;
  token.ArgumentExpTokens.clear();
  // Creates empty slots that UnpackExpression fills as it reaches the arguments.
  token.ArgumentExpTokens.resize(static_cast<size_t>(argumentCount));
  return in.Position();
}

// Also writes into the tree: each node's FPackPos and child offsets are replaced. A null tree
// returns 0 and leaves the buffer alone. If the root takes 112 bytes and its left operand 113, the
// left operand stands at 112 and the right one at 225.
int32_t PackExpression(TExpToken* tree, std::vector<uint8_t>& buffer, TTokenNumbering numbering) {
  if (tree == nullptr) return 0;
  // The nodes in their packed order (depth first, left, right, then arguments), each with its
  // position; a node's children then stand at known places, so every node is written once.
  struct TPlaced {
    TExpToken* node;
    TExpToken* parent;
    enum : uint8_t { Root, Left, Right, FirstArgument, LaterArgument } slot;
  };
  std::vector<TPlaced> pending{{tree, nullptr, TPlaced::Root}};
  std::vector<TExpToken*> order;
  int64_t end = 0;
  while (!pending.empty()) {
    const TPlaced placed = pending.back();
    pending.pop_back();
    TExpToken& node = *placed.node;
    const auto at = static_cast<int32_t>(end);
    // A child learns its position only when it is taken off the stack, and then reports it to its
    // parent. Later arguments need no report, as the format records only where the first one
    // starts.
    switch (placed.slot) {
      case TPlaced::Left: placed.parent->LeftPackOffset = at; break;
      case TPlaced::Right: placed.parent->RightPackOffset = at; break;
      case TPlaced::FirstArgument: placed.parent->ArgumentsPackOffset = at; break;
      default: break;
    }
    node.FPackPos = at;
    // Clears offsets left by an earlier packing. The node's children are still to come off the
    // stack, so their reports are not lost.
    node.LeftPackOffset = node.RightPackOffset = node.ArgumentsPackOffset = 0;
    end += GetTotalPackSize(node);
    // Checked after every node, which keeps the narrowing of the next position to 32 bits exact.
    if (end > std::numeric_limits<int32_t>::max()) RaiseError(QDB_COMPRESS);
    order.push_back(&node);
    // Pushed in reverse, with right and left on top afterwards, so that nodes come off in the
    // order left, right, first argument, second argument.
    for (size_t i = node.ArgumentExpTokens.size(); i-- > 0;) {
      TExpToken* argument = node.ArgumentExpTokens[i].get();
      // The format has no mark for an empty argument slot, so such a tree is refused.
      if (argument == nullptr) RaiseError(QDB_COMPRESS);
      pending.push_back({argument, &node, i == 0 ? TPlaced::FirstArgument : TPlaced::LaterArgument});
    }
    if (node.Right() != nullptr) pending.push_back({node.Right(), &node, TPlaced::Right});
    if (node.Left() != nullptr) pending.push_back({node.Left(), &node, TPlaced::Left});
  }
  buffer.assign(static_cast<size_t>(end), 0);
  // Needs the whole layout to be finished, because a node's offsets point to nodes placed after
  // it.
  for (TExpToken* node : order) CopyToBuffer(*node, buffer, node->FPackPos, numbering);
  return static_cast<int32_t>(end);
}

// An empty buffer means no tree. Otherwise the root owns every node attached so far, so an error
// part way frees them all.
TExpTokenPtr UnpackExpression(std::span<const uint8_t> buffer, TTokenNumbering numbering) {
  if (buffer.empty()) return nullptr;
  if (buffer.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) Damaged();
  // The slots still to fill, the next one on top: the layout is depth first, so each node read
  // fills the slot on top and pushes its own slots, the first to fill last.
  struct TSlot {
    TExpToken* parent;
    int32_t argument;  // -1 left, -2 right, else the argument slot
    int32_t nesting;   // of the parent
  };
  TExpTokenPtr root;
  std::vector<TSlot> slots;
  int32_t pos = 0;
  bool first = true;
  while (first || !slots.empty()) {
    auto node = std::make_unique<TExpToken>();
    const int32_t at = pos;
    pos = CopyFromBuffer(*node, buffer, pos, numbering);
    int32_t nesting = 0;
    // Kept because node is moved into its owner below, while the slots still need its address.
    TExpToken* placed = node.get();
    if (first) {
      root = std::move(node);
      first = false;
    } else {
      const TSlot slot = slots.back();
      slots.pop_back();
      TExpToken& parent = *slot.parent;
      if (slot.argument == -1) {
        // The recorded offset must be exactly where reading has arrived, so gaps, overlaps and
        // shared nodes are refused.
        if (parent.LeftPackOffset != at) Damaged();
        // A long left-leaning chain such as "a AND b AND c" does not add to the nesting, while a
        // step to another sort of operand adds one. Right operands and arguments count one each
        // time.
        nesting = slot.nesting + (ContinuesChain(parent, *node) ? 0 : 1);
        parent.LeftExpToken = std::move(node);
      } else if (slot.argument == -2) {
        if (parent.RightPackOffset != at) Damaged();
        nesting = slot.nesting + 1;
        parent.RightExpToken = std::move(node);
      } else {
        if (slot.argument == 0 && parent.ArgumentsPackOffset != at) Damaged();
        nesting = slot.nesting + 1;
        parent.ArgumentExpTokens[static_cast<size_t>(slot.argument)] = std::move(node);
      }
      if (nesting > kMaxPackedNesting) Damaged();
    }
    const TExpToken& read = *placed;
    // Mirrors the push order of PackExpression, so the left slot is filled first and the last
    // argument last.
    for (int32_t i = read.ArgumentCount(); i-- > 0;) slots.push_back({placed, i, nesting});
    if (read.RightPackOffset != 0) slots.push_back({placed, -2, nesting});
    if (read.LeftPackOffset != 0) slots.push_back({placed, -1, nesting});
    // Every slot still open needs a whole node of its own in what is left.
    if (static_cast<int64_t>(slots.size()) * kPackedNodeFixedSize >
        static_cast<int64_t>(buffer.size()) - pos)
      Damaged();
  }
  // Bytes remaining after the last node mean that the buffer is not one whole tree.
  if (static_cast<size_t>(pos) != buffer.size()) Damaged();
  return root;
}

TExpTokenPtr UnpackPeerExpression(std::span<const uint8_t> buffer, int64_t peerVersion) {
  const TTokenNumbering numbering = TokenNumberingOf(peerVersion);
  TExpTokenPtr tree = UnpackExpression(buffer, numbering);
  // Has to follow the unpacking, which validates and stores the kinds in the peer's numbering.
  if (numbering != TTokenNumbering::Current) UpgradeTokenTypes(tree.get());
  return tree;
}

// Changes the tree in place. Packing it afterwards with the old numbering would convert the kinds
// a second time, turning 5 into 4 and then into 12.
void DowngradeTokenTypes(TExpToken* tree) {
  ForEachNode(tree, [](TExpToken& node) {
    node.TokenType = static_cast<TExpTokenType>(DowngradedKind(node.TokenType));
  });
}

// Run it once per tree: a second pass would take the new 4, once 12, for an old 4 and make it 5.
void UpgradeTokenTypes(TExpToken* tree) {
  ForEachNode(tree, [](TExpToken& node) {
    node.TokenType = static_cast<TExpTokenType>(UpgradedKind(node.TokenType));
  });
}

}  // namespace qdb
