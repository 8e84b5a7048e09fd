// The fines to pay (a modal dialog) and the paid fines: which lines each lists, the filters, the
// amount in Brazilian form, payments one line at a time, the dialog closing after the last one,
// and the loan gate that stops asking once nothing is left to pay.
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "app/circulation/fine_list.h"
#include "app/circulation/form265_fines_to_pay.h"
#include "app/circulation/form266_paid_fines.h"
#include "app/circulation/loan_checker.h"
#include "app/core/program_rules.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "tests/app/circulation/circulation_test_support.h"

namespace circulation_testing {
namespace {

// The filter text picks the extra clause: a blank adds none, digits compare T04_NumLeitor, and
// other text becomes a like on T04_Leitor. An apostrophe in the name is doubled so that it cannot
// end the SQL string early, and "-3" counts as a name because the minus sign keeps it from being
// read as a reader number.
TEST(FineListSql, TheTwoListsDifferInThePaymentAndTheNameComparison) {
  const std::string head =
      "Select T13_NumEmprestimo, T13_Data  , T11_NumAcervo, T09_Titulo,        T11_PgtoMulta    "
      ", T04_NumLeitor, T04_Leitor, T11_Multa   From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT "
      "Where T11_Exclusao  is     Null and T11_Devolucao is not Null and ";
  const std::string body =
      " and T11_Multa         > 0     and T13_NumEmprestimo = T11_NumEmprestimo and "
      "T13_NumLeitor     = T04_NumLeitor     and T11_NumAcervo     = T09_NumAcervo ";
  const std::string tail = " Order By T04_Leitor, T04_NumLeitor, T13_NumEmprestimo, T09_Titulo ";
  const std::string unpaid = head + "T11_PgtoMulta is     Null" + body;
  const std::string paid = head + "T11_PgtoMulta is not Null" + body;
  EXPECT_EQ(SQLMultas(TMultas::APagar, " "), unpaid + tail);
  EXPECT_EQ(SQLMultas(TMultas::APagar, "15"), unpaid + "and T04_NumLeitor = 15" + tail);
  EXPECT_EQ(SQLMultas(TMultas::APagar, "D'AVILA"),
            unpaid + "and T04_Leitor like '%D''AVILA%'" + tail);
  EXPECT_EQ(SQLMultas(TMultas::Pagas, "ANA"), paid + "and Upper(T04_Leitor) like '%ANA%'" + tail);
  EXPECT_EQ(SQLMultas(TMultas::Pagas, "-3"), paid + "and Upper(T04_Leitor) like '%-3%'" + tail);
}

class FinesTest : public CirculationTest {
 protected:
  // FormatSettings() is shared by the whole process, so its value is copied into previous_ before
  // the separators change, and the destructor puts it back for the tests that follow.
  FinesTest() : previous_(FormatSettings()) {
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().ThousandSeparator = '.';
    Items(3);
    // The rows below refer to readers by number, so fifteen are created to make QUINZE number 15.
    // None of the names contains "15", so a filter of "15" that finds rows must have matched the
    // number.
    for (int i = 1; i <= 15; ++i) Reader(i == 15 ? "QUINZE" : "LEITOR " + std::to_string(i));
    // Reader 15: two unpaid fines on one loan, a fine of 0, a fine on a deleted line and a fine
    // paid at the return. Reader 2: one unpaid fine.
    loan = Line(15, 1, "'2024-03-01'", "'2024-03-05'", "1234.5");
    AddLine(loan, 2, "'2024-03-01'", "'2024-03-06'", "2.5");
    AddLine(loan, 3, "'2024-03-01'", "'2024-03-06'", "0");
    AddLine(loan, 3, "'2024-03-01'", "'2024-03-06'", "9", "Null", "'2024-03-07'");
    other = Line(15, 3, "'2024-03-01'", "'2024-03-04'", "1.5", "'2024-03-04'");
    Line(2, 3, "'2024-03-01'", "'2024-03-03'", "1");
  }
  ~FinesTest() override { FormatSettings() = previous_; }

  static std::string Cell(TDBGrid& grid, int row, int column) { return grid.CellText(row, column); }

  int loan = 0, other = 0;

 private:
  TFormatSettings previous_;
};

TEST_F(FinesTest, EachListShowsItsKindOnlyAndAFilterOfANumberIsThatReader) {
  auto unpaid = CreateForm<TForm265>();
  unpaid->show();
  unpaid->BotaoFiltrarClick();
  // Rows are sorted by reader name, then loan, then title. Of QUINZE's five lines two remain: the
  // zero fine, the deleted line and the fine already paid are left out.
  EXPECT_EQ(Values(*unpaid->ClientDS1, "T04_Leitor"), (Rows{"LEITOR 2", "QUINZE", "QUINZE"}));
  EXPECT_EQ(Values(*unpaid->ClientDS1, "T11_Multa"), (Rows{"1", "1234,5", "2,5"}));
  unpaid->frFiltro->SetText("15");
  unpaid->BotaoFiltrarClick();
  EXPECT_EQ(Values(*unpaid->ClientDS1, "T11_NumAcervo"), (Rows{"1", "2"}));
  // The dataset gives the bare value 1234,5, while the grid cell adds the thousands point and pads
  // to two decimals.
  EXPECT_EQ(Cell(*unpaid->DBGrid1, 0, 2), "1.234,50");
  unpaid->frFiltro->SetText("NINGUEM");
  unpaid->BotaoFiltrarClick();
  EXPECT_TRUE(unpaid->DBGrid1->isHidden());
  EXPECT_TRUE(unpaid->BotaoOK->isHidden());

  auto paid = CreateForm<TForm266>();
  paid->show();
  paid->FormActivate();
  paid->BotaoFiltrarClick();
  EXPECT_EQ(Values(*paid->ClientDS1, "T13_NumEmprestimo"), Rows{std::to_string(other)})
      << "a fine paid at the return is listed only here";
  // The payment date, which the query reads as T11_PgtoMulta, takes column 2 here, so the amount
  // that stood there in the unpaid list moves to column 3.
  EXPECT_EQ(Cell(*paid->DBGrid1, 0, 2), "04/03/2024");
  EXPECT_EQ(Cell(*paid->DBGrid1, 0, 3), "1,50");
  EXPECT_TRUE(paid->BotaoDetalhaConsulta->isVisible());
}

TEST_F(FinesTest, FinesOfOneLoanArePaidApartAndTheLastClosesTheDialog) {
  DM->vMsgEmAtraso = false;
  // Returns an empty text when reader 15 may borrow, otherwise the message. A new rules object for
  // each call keeps an earlier message from leaking into the next answer.
  auto gate = [] {
    TContrT13_MOVM rules(ProgramRules());
    std::string nome, foto;
    int32_t total = 0;
    return rules.ValidarLeitor(15, nome, foto, total) ? std::string() : rules.MSG_Mensagem;
  };
  ASSERT_EQ(gate(), "QUINZE possui multas pendentes.\rDeseja prosseguir com o empréstimo ?");

  auto dialog = CreateForm<TForm265>();
  dialog->show();
  dialog->frFiltro->SetText("QUIN");
  dialog->BotaoFiltrarClick();
  // Answers are queued before the click because the handler asks its question while it runs. After
  // mrNo the count of paid lines stays at 1, the fine paid at the return.
  service->Answer(mrNo);
  dialog->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"Confirma o pagamento da multa?"});
  EXPECT_EQ(Column("Select Count(*) From T11_MOVI Where T11_PgtoMulta is Not Null"), Rows{"1"});

  dialog->ClientDS1->Next();  // item 2
  // Two answers are needed, one for the confirmation and one for the success message.
  service->Answer(mrYes).Answer(mrOk);
  dialog->BotaoOKClick();
  EXPECT_EQ(Said(), (Rows{"Confirma o pagamento da multa?",
                          "Pagamento da multa realizada com sucesso."}));
  EXPECT_EQ(Column("Select T11_NumAcervo From T11_MOVI Where T11_PgtoMulta = '2024-03-15'"),
            Rows{"2"});
  EXPECT_EQ(Values(*dialog->ClientDS1, "T11_NumAcervo"), Rows{"1"});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(gate().empty()) << "one fine is still unpaid";

  // Moving the clock to noon of the next day tells the second payment from the first: item 2 keeps
  // 2024-03-15 and item 1 gets 2024-03-16.
  service->SetNow(EncodeDate(2024, 3, 16) + 0.5);
  service->Answer(mrYes).Answer(mrOk);
  dialog->BotaoOKClick();
  EXPECT_EQ(Column("Select T11_NumAcervo From T11_MOVI Where T11_PgtoMulta = '2024-03-16'"),
            Rows{"1"})
      << "each line its own payment date";
  EXPECT_TRUE(dialog->isHidden()) << "closed after the last listed fine";
  // The zero fine and the 9 on the deleted line still have no payment date, yet neither holds the
  // reader back.
  EXPECT_EQ(gate(), "");
  Said();
}

}  // namespace
}  // namespace circulation_testing
