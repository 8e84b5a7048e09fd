/*
 * Throws EDatabaseError; a null or unnamed component leaves the message without a prefix.
 */
#include "platform/data/db_errors.h"

#include "platform/rtl/component.h"

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}
