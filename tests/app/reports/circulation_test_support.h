// What the tests of the circulation reports, the overdue letter, the fine lists and the item
// sheet share: a screen opened as the main window's action opens it (activated, so its lookups
// are bound and its dates set), its preview written as PDF with the picture of its first page,
// and the PDF's text split into pages.
#pragma once

#include <algorithm>
#include <cstdlib>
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

  // Whether the line right after `line` in the page's non-blank lines is `next`.
  static bool Follows(const std::string& page, const std::string& line, const std::string& next) {
    const std::vector<std::string> lines = Lines(page);
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at != lines.end() && at + 1 != lines.end() && *(at + 1) == next;
  }

  // Page `page` (from 1) as PNG beside the first page's picture, named "<pdf>_<page>.png".
  static void RenderPage(const std::string& pdf, int page) {
    const std::string first = RenderFirstPage(pdf);
    const std::string stem = first.substr(0, first.size() - 4) + "_" + std::to_string(page);
    const std::string command = "pdftoppm -r 80 -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " -singlefile -png '" + pdf + "' '" +
                                stem + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::string pdf_;
};

}  // namespace report_testing
