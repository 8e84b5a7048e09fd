// The reader picker: no choice before a search, after the close button or an empty search; Esc
// keeps the row moved to; a list left past its end ends on its last row; a blank search lists
// the live readers by name; a quote is harmless; even rows are striped; the one call its users
// make.
#include <QTimer>

#include "app/registers/form101_reader_picker.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "tests/app/registers/registers_test_support.h"

namespace registers_testing {
namespace {

class PickerTest : public RegistersTest {
 protected:
  PickerTest() {
    // With the table emptied, the readers get numbers in order of insertion: CARLOS 1, ANA 2, BIA
    // 3, APAGADO 4. The list is sorted by name, so a number is not a list position. ANA is
    // deactivated but still listed; APAGADO has a deletion date and is not.
    Exec("Delete From T04_LEIT");
    const char* rows[] = {"('CARLOS', False, Null)", "('ANA', True, Null)",
                          "('BIA D''AVILA', False, Null)", "('APAGADO', False, '2024-01-01')"};
    for (const char* row : rows)
      Exec(std::string("Insert Into T04_LEIT (T04_Leitor, T04_Desativado, T04_Exclusao) Values ") +
           row);
  }
  static std::string Chosen(const TForm101& picker) {
    const auto leitor = picker.Escolhido();
    return leitor ? std::to_string(leitor->Numero) + " " + leitor->Nome : "none";
  }
};

TEST_F(PickerTest, ChoiceFollowsTheListAsItClosed) {
  auto picker = CreateForm<TForm101>();
  picker->show();
  EXPECT_EQ(Chosen(*picker), "none") << "no search yet";

  picker->BotaoFiltrarClick();
  EXPECT_EQ(Values(*picker->ClientDS1, "T04_Leitor"),
            (std::vector<std::string>{"ANA", "BIA D'AVILA", "CARLOS"}));
  // Moves from ANA, the first row, to BIA, so that Esc has a choice other than the default to
  // keep.
  picker->ClientDS1->Next();
  int esc = Qt::Key_Escape;
  picker->FormKeyDown(esc, Qt::NoModifier);
  EXPECT_EQ(Chosen(*picker), "3 BIA D'AVILA");

  // Shown again without a search, the screen still holds the earlier list.
  picker->show();
  picker->ClientDS1->Last();
  picker->ClientDS1->Next();
  ASSERT_TRUE(picker->ClientDS1->Eof());
  picker->BotaoOKClick();
  EXPECT_EQ(Chosen(*picker), "1 CARLOS") << "past the end: the last row";

  picker->show();
  picker->frNome->SetText("D'AV");
  picker->BotaoFiltrarClick();
  EXPECT_EQ(Chosen(*picker), "3 BIA D'AVILA");
  // Unlike Esc, the close button drops the choice even though a row is current.
  picker->BotaoFecharClick();
  EXPECT_EQ(Chosen(*picker), "none");

  picker->show();
  picker->frNome->SetText("ZZZ");
  service->Answer(mrOk);
  picker->BotaoFiltrarClick();
  EXPECT_EQ(Said(), std::vector<std::string>{"Nenhuma informação encontrada."});
  EXPECT_TRUE(picker->DBGrid1->isHidden());
  // OK on an empty result has no row to take, so the earlier choice does not come back.
  picker->BotaoOKClick();
  EXPECT_EQ(Chosen(*picker), "none");
}

TEST_F(PickerTest, EvenRowsAreStripedAndATitleSortIsDroppedByTheNextSearch) {
  auto picker = CreateForm<TForm101>();
  picker->show();
  picker->BotaoFiltrarClick();
  // Both colours start invalid, so one that is still invalid afterwards was left alone by the
  // handler.
  QColor second, third;
  picker->DBGrid1->OnGetRowColor(2, second);
  picker->DBGrid1->OnGetRowColor(3, third);
  EXPECT_EQ(second, ColorFromBgr(kPickerStripe));
  EXPECT_FALSE(third.isValid());
  // Row 2 is now the current one, and the same call that gave the stripe before gives no colour.
  picker->ClientDS1->Next();
  QColor selected;
  picker->DBGrid1->OnGetRowColor(2, selected);
  EXPECT_FALSE(selected.isValid()) << "the selected row keeps the grid's look";

  // Two clicks on the same title end in descending order. By name the numbers would read 2, 3, 1.
  picker->DBGrid1TitleClick("T04_NumLeitor");
  picker->DBGrid1TitleClick("T04_NumLeitor");
  EXPECT_EQ(Values(*picker->ClientDS1, "T04_NumLeitor"), (std::vector<std::string>{"3", "2", "1"}));
  picker->BotaoFiltrarClick();
  EXPECT_EQ(Values(*picker->ClientDS1, "T04_Leitor"),
            (std::vector<std::string>{"ANA", "BIA D'AVILA", "CARLOS"}));
}

TEST_F(PickerTest, TheOneCallAnswersTheChosenReaderOrNone) {
  // EscolheLeitor blocks until its screen closes, so the steps are queued beforehand and find the
  // screen as the active form.
  QTimer::singleShot(0, [] {
    auto* picker = dynamic_cast<TForm101*>(TForm::ActiveForm());
    ASSERT_NE(picker, nullptr);
    picker->frNome->SetText("CAR");
    picker->BotaoFiltrarClick();
    picker->BotaoOKClick();
  });
  const auto leitor = TForm101::EscolheLeitor();
  ASSERT_TRUE(leitor.has_value());
  EXPECT_EQ(leitor->Numero, 1);
  EXPECT_EQ(leitor->Nome, "CARLOS");

  QTimer::singleShot(0, [] {
    auto* picker = dynamic_cast<TForm101*>(TForm::ActiveForm());
    ASSERT_NE(picker, nullptr);
    int esc = Qt::Key_Escape;
    picker->FormKeyDown(esc, Qt::NoModifier);
  });
  // The reader chosen in the previous call does not carry over into this one.
  EXPECT_FALSE(TForm101::EscolheLeitor().has_value()) << "closed before a search";
}

}  // namespace
}  // namespace registers_testing
