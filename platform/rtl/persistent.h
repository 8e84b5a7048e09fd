// TPersistent: the base of objects that can take over another object's state (Assign).
//
// Assign(source) asks the source to copy itself into this object (AssignTo); a class that knows
// how to copy from a given source overrides Assign, a class that knows how to copy itself into a
// given destination overrides AssignTo. When neither knows the pair, EConvertError
// "Cannot assign a X to a Y" is raised.
#pragma once

#include <string>

class TPersistent {
 public:
  virtual ~TPersistent() = default;

  virtual void Assign(const TPersistent* source);
  // The class name of the object as written in the code ("TStringField").
  std::string ClassName() const;

 protected:
  virtual void AssignTo(TPersistent* dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;
};
