// What the circulation tests share: the register tests' scratch program folder with DM open and
// today fixed at 15/03/2024 (registers_test_support.h), a limit of 3 open lines, one item type
// "LIVRO" of 7 loan days, and helpers that make readers, items, loan lines and reservations by
// SQL and read the loan tables back.
#pragma once

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/registers/register_template_base.h"
#include "platform/ui/form.h"
#include "platform/ui/number_edits.h"
#include "tests/app/registers/registers_test_support.h"

namespace circulation_testing {

using registers_testing::TestToday;
using Rows = std::vector<std::string>;

class CirculationTest : public registers_testing::RegistersTest {
 protected:
  CirculationTest() {
    Exec("Update T03_CONF Set T03_LimiteItensEmpr = 3");
    Exec("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
  }

  // A reader with a blank photo unless one is given; the deactivation flag and the deletion
  // date as SQL values. Answers its number.
  static int Reader(const std::string& name, const std::string& desativado = "False",
                    const std::string& exclusao = "Null", const std::string& foto = "  ") {
    Exec("Insert Into T04_LEIT (T04_Leitor, T04_Foto, T04_Desativado, T04_Exclusao) Values ('" +
         LiteralSQL(name) + "', '" + foto + "', " + desativado + ", " + exclusao + ")");
    return std::stoi(Column("Select Max(T04_NumLeitor) From T04_LEIT").at(0));
  }
  // Items first..first+n-1 of type 1 titled "TITULO <n>", accession numbers 1000 + n, copy
  // "<n>", free and lendable.
  static void Items(int n) {
    const int first = std::stoi(Column("Select Count(*) From T09_ACER").at(0)) + 1;
    for (int i = first; i < first + n; ++i)
      Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumTipoItem, T09_Emprestado, "
           "T09_Reservado, T09_NaoEmprestar, T09_Exemplar) Values ('TITULO " +
           std::to_string(i) + "', " + std::to_string(1000 + i) + ", 1, False, False, False, '" +
           std::to_string(i) + "')");
  }
  // A loan of its own for the reader, dated `data`, with one line; the line's other columns
  // as SQL values. Answers the loan number.
  static int Line(int reader, int item, const std::string& previsao,
                  const std::string& devolucao = "Null", const std::string& multa = "0",
                  const std::string& pgto = "Null", const std::string& exclusao = "Null",
                  const std::string& data = "'2024-03-01'") {
    Exec("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (" + std::to_string(reader) +
         ", " + data + ")");
    const std::string loan = Column("Select Max(T13_NumEmprestimo) From T13_MOVM").at(0);
    AddLine(std::stoi(loan), item, previsao, devolucao, multa, pgto, exclusao);
    return std::stoi(loan);
  }
  // One more line of an existing loan.
  static void AddLine(int loan, int item, const std::string& previsao,
                      const std::string& devolucao = "Null", const std::string& multa = "0",
                      const std::string& pgto = "Null", const std::string& exclusao = "Null") {
    Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao, "
         "T11_Multa, T11_PgtoMulta, T11_Exclusao) Values (" + std::to_string(loan) + ", " +
         std::to_string(item) + ", " + previsao + ", " + devolucao + ", " + multa + ", " + pgto +
         ", " + exclusao + ")");
  }
  // A live reservation of the item by the reader for the period (SQL date values).
  static void Reservation(int reader, int item, const std::string& from, const std::string& to) {
    Exec("Insert Into T15_RESE (T15_NumLeitor, T15_NumAcervo, T15_Data, T15_Validade1, T15_Validade2) "
         "Values (" + std::to_string(reader) + ", " + std::to_string(item) + ", " + from + ", " + from + ", " +
         to + ")");
  }
  // Headers, lines and lent items in the tables.
  static Rows Written() {
    return {Column("Select Count(*) From T13_MOVM").at(0),
            Column("Select Count(*) From T11_MOVI").at(0),
            Column("Select Count(*) From T09_ACER Where T09_Emprestado = True").at(0)};
  }

  // A screen as the shell opens it: made, sized, shown as the active window and activated.
  template <typename Screen>
  static std::unique_ptr<Screen> Open(int width = 1100, int height = 720) {
    auto screen = CreateForm<Screen>();
    screen->resize(width, height);
    screen->show();
    QApplication::setActiveWindow(screen.get());
    screen->FormActivate();
    return screen;
  }
  // Types a number into a number field and leaves it for `next`, as Enter does.
  static void Type(TForm& screen, TDBSpinEdit* field, int value, QWidget* next) {
    QApplication::setActiveWindow(&screen);
    screen.FocusControl(field);
    field->SetText(std::to_string(value));
    screen.FocusControl(next);
  }
};

}  // namespace circulation_testing
