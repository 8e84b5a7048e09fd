/*
 * Resolves a field name on the current row; an unbound element gets nullptr.
 */
#include "platform/report/report_element.h"

#include "platform/data/dataset.h"

TField* TReportElement::FieldOf(const TEmitContext& context, const std::string& name) {
  if (name.empty() || !context.dataset) return nullptr;
  return context.dataset->FieldByName(name);
}
