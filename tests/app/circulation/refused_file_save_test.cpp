// A circulation screen's write that meets a table file this workstation may not write (made
// read-only here, as another system user's file of mode 0644 is to this one) names that file in
// the engine's words and writes nothing: another try would mend nothing.
#include <QPushButton>
#include <functional>
#include <string>

#include "app/circulation/form204_loan_deletion.h"
#include "app/circulation/form250_reservation_entry.h"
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

TEST_F(RefusedFileSaveTest, EveryWriteNamesTheFileItMayNotWriteAndWritesNothing) {
  struct Case {
    const char* write;
    const char* file;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"loan line deletion, the line", "T11_MOVI.DAT", [this] { DeleteLine(); }},
      {"loan line deletion, the item freed", "T09_ACER.IDX", [this] { DeleteLine(); }},
      {"reservation entry", "T15_RESE.IDX", [this] { Reserve(); }},
  };
  const auto written = [] {
    return Rows{Column("Select Count(*) From T11_MOVI Where T11_Exclusao is Null").at(0),
                Column("Select T09_Emprestado From T09_ACER Where T09_NumAcervo = 2").at(0),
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
    EXPECT_EQ(said.back(), refused);
    EXPECT_EQ(written(), before);
  }
}

}  // namespace
}  // namespace circulation_testing
