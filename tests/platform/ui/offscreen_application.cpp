// The widget tests' one QApplication, on the offscreen platform, made before the first test and
// kept to the end of the run. The Portuguese dialog texts and the Brazilian number formats are
// set as the program sets them.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/rtl/format_settings.h"
#include "platform/ui/system_texts.h"

namespace {

class OffscreenApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    InstallPortugueseTranslations();
    // The program's number formats (decimal comma, thousands dot).
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().ThousandSeparator = '.';
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

}  // namespace
