// The rules in a program of their own, with no widget kit: each on a query of its own over a real
// database, through the narrow TRulesData, with their transactions guarded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>

#include "app/circulation/late_fine.h"
#include "app/circulation/loan_checker.h"
#include "app/circulation/reservation_checker.h"
#include "app/registers/collection_checker.h"
#include "app/registers/reader_checker.h"
#include "app/registers/simple_register_checker.h"
#include "app/widgets/cpf_number.h"
#include "platform/data/mem_table.h"
#include "tests/app/rules/rules_test_support.h"

namespace rules_testing {
namespace {

// Fixture of the loan tests: on top of the tables the base class fills, one reader, three items
// and an in-memory list that stands for the lines of a loan being entered.
class LoanRulesTest : public RulesTest {
 protected:
  // The base constructor has opened the database by now, so Exec works here. The list's fields
  // must be defined before it is opened.
  LoanRulesTest() {
    list_.FieldDefs().Add("MEM_NumAcervo", ftInteger);
    list_.FieldDefs().Add("MEM_Previsao", ftDate);
    list_.Open();
    // The first row of an autoincrement table, so ANA is reader 1, the number the tests pass.
    Exec("Insert Into T04_LEIT (T04_Leitor, T04_Foto, T04_Desativado) Values ('ANA', ' ', False)");
    // Items 1 to 3 get the T09_Tombo values 1001 to 1003 and the item type 1, the 'LIVRO' row of 7
    // days the base class inserted.
    for (int i = 1; i <= 3; ++i)
      Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumTipoItem, T09_Emprestado, "
           "T09_Reservado, T09_NaoEmprestar) Values ('TITULO " + std::to_string(i) + "', " +
           std::to_string(1000 + i) + ", 1, False, False, False)");
  }
  // Adds one line to the list, due seven days after the fixed today: 22/03/2024.
  void Enter(int item) {
    list_.Append();
    list_.FieldByName("MEM_NumAcervo")->SetAsInteger(item);
    list_.FieldByName("MEM_Previsao")->SetAsDateTime(TestToday() + 7);
    list_.Post();
  }
  TMemTable list_;
};

TEST_F(LoanRulesTest, RunWithoutAnApplicationObject) {
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  TContrT13_MOVM rules(data_);
  int32_t item = 0;
  // The item goes in as 0 and is found by its T09_Tombo: 1002 belongs to the second item, so 2
  // comes back through the reference.
  EXPECT_TRUE(rules.ValidarAcervo(item, 1002)) << rules.MSG_Mensagem;
  EXPECT_EQ(item, 2);
  EXPECT_EQ(rules.vArray[0].AsString(), "TITULO 2");
  EXPECT_EQ(rules.vArray[7].AsInteger(), 7);
}

TEST_F(LoanRulesTest, TheOverdueQuestionReadsTheOpenLinesItCountedItself) {
  // One open line, overdue; a second rule object in between must not matter to the first.
  Exec("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-01')");
  // Due 08/03, a week before the fixed today, and without T11_Devolucao, so the line counts as
  // open and overdue.
  Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) "
       "Values (1, 3, '2024-03-08')");
  TContrT13_MOVM rules(data_);
  TContrT13_MOVM other(data_);
  int32_t item = 1;
  ASSERT_TRUE(other.ValidarAcervo(item, 0));
  std::string nome, foto;
  int32_t total = 0;
  // The overdue question also comes back as false, with the text to ask in MSG_Mensagem; the count
  // of open lines is filled in all the same.
  EXPECT_FALSE(rules.ValidarLeitor(1, nome, foto, total));
  EXPECT_EQ(total, 1);
  EXPECT_EQ(rules.MSG_Foco, 2);
  EXPECT_EQ(rules.MSG_Mensagem,
            "ANA possui empréstimo em ATRASO.\rDeseja prosseguir com o empréstimo ?");
  // With the warning off, the same reader and the same overdue line pass.
  data_.overdueWarning = false;
  EXPECT_TRUE(rules.ValidarLeitor(1, nome, foto, total)) << rules.MSG_Mensagem;
}

TEST_F(LoanRulesTest, ALoanIsWrittenInOneCommittedTransaction) {
  Enter(1);
  Enter(2);
  TContrT13_MOVM rules(data_);
  int32_t loan = 0;
  ASSERT_TRUE(rules.GravaEmprestimo(list_, 1, TestToday(), loan)) << rules.MSG_Mensagem;
  EXPECT_EQ(loan, 1);
  EXPECT_EQ(Number("Select Count(*) From T11_MOVI Where T11_NumEmprestimo = 1"), 2);
  EXPECT_EQ(Number("Select Count(*) From T09_ACER Where T09_Emprestado = True"), 2);
  // Two items were lent, yet the flag is reported just once.
  EXPECT_EQ(data_.flags, std::vector<std::string>{"AtualizaAcervo"});
  // The fixture's destructor rolls back a transaction left open, so a missing commit has to be
  // caught here.
  EXPECT_FALSE(database_.InTransaction());

}

TEST_F(LoanRulesTest, AFinePaymentIsDatedTodayAndCommitted) {
  Exec("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-01')");
  // Returned four days late with a fine of 2 and no T11_PgtoMulta, so the fine is still unpaid.
  Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
       "T11_Multa) Values (1, 3, '2024-03-08', '2024-03-12', 2)");
  TContrT13_MOVM rules(data_);
  EXPECT_TRUE(rules.PagarMulta(1, 3)) << rules.MSG_Mensagem;
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_EQ(Number("Select Count(*) From T11_MOVI Where T11_PgtoMulta = '2024-03-15'"), 1);
  // The limit of 3 is the one the base class wrote to T03_CONF.
  EXPECT_EQ(TContrT13_MOVM::LimiteItens(data_), 3);
}

TEST_F(RulesTest, ReservationsAndRegisterChecksRunOnQueriesOfTheirOwn) {
  Exec("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('ANA', False)");
  Exec("Insert Into T04_LEIT (T04_Leitor, T04_Desativado) Values ('BIA', False)");
  Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo) Values ('O CORTICO', 500)");
  // Reader 2, BIA, holds item 1 from 20/03 to 25/03.
  Exec("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Data, T15_Validade1, "
       "T15_Validade2) Values (2, 1, '2024-03-15', '2024-03-20', '2024-03-25')");

  TContrT15_RESE reservation(data_);
  // 24/03 to 28/03 overlaps that reservation on the 24th and 25th and is refused; starting on the
  // 26th, the day after it ends, is accepted.
  EXPECT_FALSE(reservation.ValidarCadastro("1", "1", "15/03/2024", "24/03/2024", "28/03/2024"));
  EXPECT_EQ(reservation.MSG_Foco, 3);
  EXPECT_TRUE(reservation.ValidarCadastro("1", "1", "15/03/2024", "26/03/2024", "28/03/2024"))
      << reservation.MSG_Mensagem;
  // The period accepted above, so only the date, one day before today, can cause the refusal.
  EXPECT_FALSE(reservation.ValidarCadastro("1", "1", "14/03/2024", "26/03/2024", "28/03/2024"));
  EXPECT_EQ(reservation.MSG_Foco, 2) << "today comes from the rules' data";

  TContrT04_LEIT reader(data_);
  // Number 0 stands for a new record, so the name clashes with the stored BIA; under her own
  // number 2 the same name is no duplicate.
  EXPECT_FALSE(reader.ValidarCadastro(0, "BIA", Variant(1)));
  EXPECT_EQ(reader.MSG_Foco, 3);
  EXPECT_TRUE(reader.ValidarCadastro(2, "BIA", Variant(1))) << reader.MSG_Mensagem;

  TContrT09_ACER item(data_);
  // The first call repeats only the T09_Tombo 500, the second only the title; MSG_Foco tells the
  // two refusals apart.
  EXPECT_FALSE(item.ValidarCadastro(0, 500, "OUTRO", "15/03/2024", 1, 1, 1, 1));
  EXPECT_EQ(item.MSG_Foco, 7);
  EXPECT_FALSE(item.ValidarCadastro(0, 0, "O CORTICO", "15/03/2024", 1, 1, 1, 1));
  EXPECT_EQ(item.MSG_Foco, 8);

  Exec("Insert Into T05_AUTO (T05_Autor) Values ('JOÃO')");
  TContrT05_AUTO author(data_);
  EXPECT_FALSE(author.ValidarCadastro(0, "joão"));
  // A name stored in mixed case (an older row) is the same author in capitals, accents and all.
  Exec("Insert Into T05_AUTO (T05_Autor) Values ('Cecília Meireles')");
  EXPECT_FALSE(author.ValidarCadastro(0, "CECÍLIA MEIRELES"));
  EXPECT_TRUE(author.ValidarCadastro(0, "MARIA")) << author.MSG_Mensagem;
}

TEST(RulesWithoutDataTest, CpfAndLateFine) {
  EXPECT_TRUE(CPFValido("529.982.247-25"));
  // A blank number passes, so the field may be left empty.
  EXPECT_TRUE(CPFValido(" "));
  EXPECT_FALSE(CPFValido("529.982.247-24"));
  // Repeated digits satisfy the check-digit arithmetic, so they need a refusal of their own.
  EXPECT_FALSE(CPFValido("111.111.111-11"));
  // From 10/03 to 15/03 is 5 days, and 5 times 0.5 gives 2.5.
  const TAtraso atraso = CalculaAtraso(EncodeDate(2024, 3, 10), TestToday(), 0.5);
  EXPECT_EQ(atraso.dias, 5);
  EXPECT_DOUBLE_EQ(atraso.multa, 2.5);
}

}  // namespace
}  // namespace rules_testing
