/*
 * Passes the exception that FireEvent caught on to HandleCurrentException.
 */
#include "platform/ui/ui_errors.h"

#include "platform/rtl/application_exception.h"

void HandleEventException() {
  HandleCurrentException();
}
