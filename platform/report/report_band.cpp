/*
 * Looks elements up by name; among duplicates the first added wins.
 */
#include "platform/report/report_band.h"

TReportElement* TReportBand::Find(const std::string& name) const {
  for (const auto& element : elements_)
    if (element->Name() == name) return element.get();
  return nullptr;
}
