// What the tests of the circulation reports, the overdue letter, the fine lists and the item
// sheet share: a screen opened as the main window's action opens it (activated, so its lookups
// are bound and its dates set), its preview written as PDF with the picture of its first page,
// and the PDF's text split into pages.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/reports/form960_report_base.h"
#include "tests/app/reports/report_fixture.h"

namespace report_testing {

class CirculationFixture : public ReportFixture {
 protected:
  template <class T>
  std::unique_ptr<T> Open() {
    auto screen = CreateForm<T>();
    screen->FormActivate();
    return screen;
  }

  // Previews the screen; the text of the PDF written from the preview ("" when nothing was
  // generated).
  std::string Print(TForm960& screen, const std::string& name) {
    const size_t before = Output().previews.size();
    screen.BotaoVisualizaClick();
    if (Output().previews.size() == before) return {};
    pdf_ = WritePdf(Output().previews.back(), name);
    RenderFirstPage(pdf_);
    return PdfText(pdf_);
  }

  // The text of each page (pdftotext parts pages with a form feed).
  static std::vector<std::string> Pages(const std::string& text) {
    std::vector<std::string> pages;
    std::istringstream in(text);
    std::string page;
    while (std::getline(in, page, '\f'))
      if (!Lines(page).empty()) pages.push_back(page);
    return pages;
  }

  std::string pdf_;
};

}  // namespace report_testing
