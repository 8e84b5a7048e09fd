// What the return and renewal tests share: the fine at 0,50 a day in Brazilian number form,
// receipts off, five items and two readers, lines made lent, and typing a number into a screen's
// number field followed by Enter.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "app/circulation/open_line_screen.h"
#include "app/core/screen_registry.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/number_edits.h"
#include "tests/app/circulation/circulation_test_support.h"

namespace circulation_testing {

class OpenLineTest : public CirculationTest {
 protected:
  OpenLineTest() : previous_(FormatSettings()) {
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().ThousandSeparator = '.';
    DM->vMultaDia = 0.5;
    DM->vReciboDevol = false;
    DM->vEmiteRecibo = false;
    Items(5);
    reader = Reader("ANA");
    other = Reader("BRUNO");
  }
  ~OpenLineTest() override {
    ScreenRegistry().Clear();
    FormatSettings() = previous_;
  }

  // A receipt screen that closes as soon as it shows.
  static std::unique_ptr<TForm> ClosingStub() {
    auto stub = std::make_unique<TForm>();
    TForm* form = stub.get();
    stub->OnShow = [form] { QTimer::singleShot(0, form, [form] { form->Close(); }); };
    return stub;
  }
  // A loan of item `item` to `leitor`, due `previsao` (an SQL date), the item marked lent and
  // reserved. Answers the loan number.
  static int Lend(int leitor, int item, const std::string& previsao) {
    Exec("Update T09_ACER Set T09_Emprestado = True, T09_Reservado = True Where T09_NumAcervo = " +
         std::to_string(item));
    return Line(leitor, item, previsao);
  }
  // The line of the item: return date, fine and payment date; and the item's two flags.
  static Rows Stored(int item) {
    const std::string where = " From T11_MOVI Where T11_NumAcervo = " + std::to_string(item);
    const std::string acervo =
        " From T09_ACER Where T09_NumAcervo = " + std::to_string(item);
    return {Column("Select T11_Devolucao" + where).at(0), Column("Select T11_Multa" + where).at(0),
            Column("Select T11_PgtoMulta" + where).at(0),
            Column("Select T09_Emprestado" + acervo).at(0),
            Column("Select T09_Reservado" + acervo).at(0)};
  }

  template <typename Screen>
  std::unique_ptr<Screen> Open() {
    auto screen = CreateForm<Screen>();
    screen->resize(1100, 600);
    screen->show();
    QApplication::setActiveWindow(screen.get());
    screen->FormActivate();
    return screen;
  }
  // Types a number into frNumAcervo and presses Enter: leaving the field lists the item's line
  // and asks at once.
  static void Type(TOpenLineScreen& screen, const std::string& number) {
    QApplication::setActiveWindow(&screen);
    screen.FocusControl(screen.frNumAcervo);
    screen.frNumAcervo->SetText(number);
    screen.FocusControl(screen.BotaoExclui);
  }

  int reader = 0, other = 0;

 private:
  TFormatSettings previous_;
};

}  // namespace circulation_testing
