/*
 * Implements assignment between objects as a two-step question: Assign hands the work to the
 * source's AssignTo, whose default raises EConvertError through the destination.
 */
#include "platform/rtl/persistent.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/rtl/exceptions.h"

std::string TPersistent::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string result = status == 0 && name ? name.get() : mangled;
  // Drop any namespace qualification.
  const size_t colon = result.rfind("::");
  return colon == std::string::npos ? result : result.substr(colon + 2);
}

void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr)
    source->AssignTo(this);
  else
    AssignError(nullptr);
}

// An override must not call dest->Assign(this) for an unhandled pair, or the two would call each
// other forever.
void TPersistent::AssignTo(TPersistent* dest) const {
  dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
  const std::string source_name = source ? source->ClassName() : "nil";
  throw EConvertError(
      FormatText("Cannot assign a %s to a %s", source_name.c_str(), ClassName().c_str()));
}
