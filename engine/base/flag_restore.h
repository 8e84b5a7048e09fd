// A guard that sets a flag for a scope and gives it its former value back at the end, on every path.
#pragma once

namespace qdb {

// Sets a flag for a scope and gives it its former value back at the end.
class TFlagRestore {
 public:
  TFlagRestore(bool& Flag, bool Value) : FFlag(Flag), FFormer(Flag) { FFlag = Value; }
  ~TFlagRestore() { FFlag = FFormer; }
  TFlagRestore(const TFlagRestore&) = delete;
  TFlagRestore& operator=(const TFlagRestore&) = delete;

 private:
  bool& FFlag;
  bool FFormer;
};

}  // namespace qdb
