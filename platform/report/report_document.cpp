/*
 * Reads text back out of a finished document; FindTexts filters what Texts collects, matching
 * whole texts.
 */
#include "platform/report/report_document.h"

std::string TDrawItem::Text() const {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

std::vector<const TDrawItem*> TReportDocument::Texts(int page) const {
  // The pointers lead into the page's items, so they last only until that vector changes. A bad
  // page number throws.
  std::vector<const TDrawItem*> found;
  for (const TDrawItem& item : pages.at(page).items)
    if (item.kind == TDrawKind::kText) found.push_back(&item);
  return found;
}

std::vector<const TDrawItem*> TReportDocument::FindTexts(int page, const std::string& text) const {
  std::vector<const TDrawItem*> found;
  for (const TDrawItem* item : Texts(page))
    if (item->Text() == text) found.push_back(item);
  return found;
}
