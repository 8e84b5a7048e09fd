// A circulation screen's write that meets a table file this workstation may not write (made
// read-only here, as another system user's file of mode 0644 is to this one) names that file in
// the engine's words and writes nothing: another try would mend nothing.
#include <QPushButton>
#include <functional>
#include <string>

#include "app/circulation/form200_loan_by_item_number.h"
#include "app/circulation/form204_loan_deletion.h"
#include "app/circulation/form230_returns.h"
#include "app/circulation/form240_renewals.h"
#include "app/circulation/form250_reservation_entry.h"
#include "app/circulation/form265_fines_to_pay.h"
#include "tests/app/circulation/circulation_test_support.h"
#include "tests/app/read_only_table_file.h"

namespace circulation_testing {
namespace {

class RefusedFileSaveTest : public CirculationTest {
 protected:
  RefusedFileSaveTest() {
    Items(2);
    reader = Reader("ANA");
    other = Reader("BRUNO");
    Line(reader, 2, "'2024-03-22'");
    Exec("Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo = 2");
  }

  // The open line of item 2 deleted with Yes.
  void DeleteLine() {
    auto screen = Open<TForm204>();
    screen->BotaoFiltrarClick();
    service->Answer(mrYes).Answer(mrOk);
    screen->BotaoExcluiClick();
  }
  // A reservation of item 1 for the reader without a loan, saved.
  void Reserve() {
    auto screen = Open<TForm250>();
    Type(*screen, screen->T15_NUMLEITOR, other, screen->CampoItem);
    Type(*screen, screen->CampoItem, 1, screen->BotaoOK);
    service->Answer(mrOk);
    screen->BotaoOKClick();
  }

  int reader = 0, other = 0;
};

// Each write is refused by a file of the last table it writes, so that the tables written before
// it are rolled back. Returns, renewals and fine payments put the engine's words after a line of
// their own.
TEST_F(RefusedFileSaveTest, EveryWriteNamesTheFileItMayNotWriteAndWritesNothing) {
  DM->vReciboDevol = false;
  DM->vEmiteRecibo = false;
  // An earlier loan, returned with a fine to pay; listed after the open line that is deleted.
  Line(reader, 1, "'2024-02-08'", "'2024-02-12'", "1", "Null", "Null", "'2024-02-01'");
  const std::string linha = "Ocorreu um erro na gravação do registro no banco de dados.\r";
  struct Case {
    const char* write;
    const char* file;
    std::string before;  // what the screen says ahead of the engine's words
    std::function<void()> run;
  };
  const Case cases[] = {
      {"loan line deletion, the line", "T11_MOVI.DAT", "", [this] { DeleteLine(); }},
      {"loan line deletion, the item freed", "T09_ACER.IDX", "", [this] { DeleteLine(); }},
      {"reservation entry", "T15_RESE.IDX", "", [this] { Reserve(); }},
      {"loan", "T09_ACER.IDX", "",
       [this] {
         auto screen = Open<TForm200>();
         Type(*screen, screen->T04_NUMLEITOR, other, screen->CampoItem);
         Type(*screen, screen->CampoItem, 1, screen->BotaoOK);
         service->Answer(mrOk);
         screen->BotaoOKClick();
       }},
      {"return", "T09_ACER.DAT", linha,
       [this] {
         auto screen = Open<TForm230>();
         service->Answer(mrYes).Answer(mrOk);
         Type(*screen, screen->frNumAcervo, 2, screen->BotaoExclui);
       }},
      {"renewal", "T11_MOVI.IDX", linha,
       [this] {
         auto screen = Open<TForm240>();
         service->Answer(mrYes).Answer(mrOk);
         Type(*screen, screen->frNumAcervo, 2, screen->BotaoExclui);
       }},
      {"fine paid", "T11_MOVI.DAT", linha,
       [this] {
         auto screen = CreateForm<TForm265>();
         screen->show();
         screen->frFiltro->SetText("ANA");
         screen->BotaoFiltrarClick();
         service->Answer(mrYes).Answer(mrOk);
         screen->BotaoOKClick();
       }},
  };
  const auto written = [] {
    return Rows{Column("Select Count(*) From T13_MOVM").at(0),
                Column("Select Count(*) From T11_MOVI Where T11_Exclusao is Null").at(0),
                Column("Select Count(*) From T11_MOVI Where T11_Devolucao is Null").at(0),
                Column("Select T11_Previsao From T11_MOVI Where T11_NumAcervo = 2").at(0),
                Column("Select Count(*) From T11_MOVI Where T11_PgtoMulta is Null").at(0),
                Column("Select Count(*) From T09_ACER Where T09_Emprestado = True").at(0),
                Column("Select Count(*) From T15_RESE").at(0)};
  };
  const Rows before = written();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    std::string refused;
    {
      TReadOnlyTableFile file(Folder(), c.file);
      refused = file.Refused();
      c.run();
    }
    const Rows said = Said();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), c.before + refused);
    EXPECT_EQ(written(), before);
  }
}

}  // namespace
}  // namespace circulation_testing
