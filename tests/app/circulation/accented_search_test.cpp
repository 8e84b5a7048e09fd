// The name and title filters of the circulation lists over names and titles with Portuguese
// letters: each finds them by the filter typed in capitals (as its edit makes it). The filters
// that compare the column in capitals (Upper) find a name or title stored in mixed case too; the
// others compare it as stored, which the screens write in capitals.
#include <gtest/gtest.h>

#include "app/circulation/fine_list.h"
#include "app/circulation/form230_returns.h"
#include "app/circulation/form236_returns_query.h"
#include "app/circulation/form256_reservation_lists.h"
#include "app/circulation/loan_line_listing.h"
#include "app/circulation/open_line_screen.h"
#include "tests/app/circulation/circulation_test_support.h"

namespace circulation_testing {
namespace {

class AccentedCirculationSearchTest : public CirculationTest {
 protected:
  // Reader 1 "Cecília Sá" (mixed case, as an imported row) has item 1 "Memórias do Cárcere"
  // (mixed case) on loan since 10/03 and reserves item 2 "CORAÇÃO". Reader 2 "JOÃO DA CONCEIÇÃO"
  // returned item 2 on 12/03 and paid its fine, and item 1 on 07/03 without paying.
  void SetUp() override {
    Reader("Cecília Sá");
    Reader("JOÃO DA CONCEIÇÃO");
    Items(2);
    Exec("Update T09_ACER Set T09_Titulo = 'Memórias do Cárcere' Where T09_NumAcervo = 1");
    Exec("Update T09_ACER Set T09_Titulo = 'CORAÇÃO' Where T09_NumAcervo = 2");
    Line(1, 1, "'2024-03-17'", "Null", "0", "Null", "Null", "'2024-03-10'");
    Line(2, 2, "'2024-03-08'", "'2024-03-12'", "2", "'2024-03-12'", "Null", "'2024-03-01'");
    Line(2, 1, "'2024-03-05'", "'2024-03-07'", "1", "Null", "Null", "'2024-02-27'");
    Reservation(1, 2, "'2024-03-18'", "'2024-03-22'");
    Exec("Update T15_RESE Set T15_Utilizou = False");
  }
};

TEST_F(AccentedCirculationSearchTest, EveryNameAndTitleFilterFindsThePortugueseLetters) {
  const TDateTime inicio = EncodeDate(2024, 3, 1), fim = TestToday();
  const TListaLinhas devolucao{kSQLDevolucao, true};
  const struct {
    const char* what;
    std::string sql;
    size_t rows;
  } cases[] = {
      {"loans, reader", SQLNotasDoPeriodo(inicio, fim, "CECÍLIA"), 1},
      {"loans, reader", SQLNotasDoPeriodo(inicio, fim, "CONCEIÇÃO"), 1},
      {"returns query, reader", SQLDevolucoesDoPeriodo(inicio, fim, "JOÃO DA CONCEIÇÃO"), 2},
      {"returns, reader", SQLLinhasAbertas(devolucao, TBuscaLinha::Nome, "CECÍLIA SÁ", false), 1},
      {"returns, title", SQLLinhasAbertas(devolucao, TBuscaLinha::Nome, "MEMÓRIAS", true), 1},
      {"returns, title", SQLLinhasAbertas(devolucao, TBuscaLinha::Nome, "CÁRCERE", true), 1},
      {"reservations, reader", SQLReservas("CECÍLIA", false), 1},
      {"reservations, title", SQLReservas("CORAÇÃO", true), 1},
      {"fines to pay, reader", SQLMultas(TMultas::APagar, "CONCEIÇÃO"), 1},
      {"paid fines, reader", SQLMultas(TMultas::Pagas, "JOÃO"), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Column(c.sql).size(), c.rows) << c.what << ": " << c.sql;
}

}  // namespace
}  // namespace circulation_testing
