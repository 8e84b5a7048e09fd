// A register screen's save that meets a table file this workstation may not write (made
// read-only here, as another system user's file of mode 0644 is to this one) names that file
// in the engine's words and writes nothing: another try would mend nothing.
#include <functional>
#include <string>
#include <vector>

#include "app/registers/form062_user_alteration.h"
#include "app/registers/form102_reader_alteration.h"
#include "app/registers/form164_collection_deletion.h"
#include "app/registers/simple_register_forms.h"
#include "platform/ui/edit.h"
#include "platform/ui/page_control.h"
#include "tests/app/read_only_table_file.h"
#include "tests/app/registers/registers_test_support.h"

namespace registers_testing {
namespace {

class RefusedFileSaveTest : public RegistersTest {
 protected:
  RefusedFileSaveTest() {
    Exec("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('JOSE', 'SENHA')");
    Exec("Insert Into T16_TURM (T16_Turma) Values ('5A')");
    Exec("Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Desativado) Values ('ANA', " +
         Column("Select Max(T16_NumTurma) From T16_TURM").at(0) + ", False)");
    for (const char* tipo : {"REVISTA", "GLOBO"})
      Exec(std::string("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('") + tipo +
           "', 7)");
    Exec(
        "Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumEditora, T09_NumClassific, "
        "T09_NumTipoItem, T09_NumIdioma, T09_Aquisicao, T09_Emprestado, T09_Reservado) Values "
        "('IRACEMA', 0, 1, 1, 1, 1, '2024-03-01', False, False)");
  }

  template <typename Screen>
  std::unique_ptr<Screen> Make() {
    auto screen = CreateForm<Screen>();
    screen->resize(1100, 720);
    screen->show();
    screen->FormActivate();
    return screen;
  }

  // An alteration screen's list filtered by `filter`, its first row saved with `field` := `value`.
  template <typename Screen>
  void Alter(const std::string& filter, const char* field, const std::string& value) {
    auto screen = Make<Screen>();
    screen->frFiltro->SetText(filter);
    screen->BotaoFiltrarClick();
    screen->BotaoAlteraClick();
    EXPECT_EQ(screen->PageControl1->ActivePage(), screen->TabSheet2);
    if (screen->ClientDS1->State() == dsBrowse) screen->ClientDS1->Edit();
    screen->ClientDS1->FieldByName(field)->SetAsString(value);
    service->Answer(mrOk);
    screen->BotaoOKClick();
  }

  // A deletion screen's list filtered by `filter`, its first row deleted with Yes.
  template <typename Screen>
  void Delete(const std::string& filter) {
    auto screen = Make<Screen>();
    screen->frFiltro->SetText(filter);
    screen->BotaoFiltrarClick();
    service->Answer(mrYes);
    service->Answer(mrOk);
    screen->BotaoExcluiClick();
  }
};

TEST_F(RefusedFileSaveTest, EverySaveNamesTheFileItMayNotWriteAndWritesNothing) {
  struct Case {
    const char* save;
    const char* file;
    // What the save would change, read before and after.
    const char* written;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"user alteration", "T01_USUA.DAT", "Select T01_Usuario From T01_USUA Order By 1",
       [this] { Alter<TForm062>("JOSE", "T01_Usuario", "JOSEFA"); }},
      {"reader alteration", "T04_LEIT.IDX", "Select T04_Leitor From T04_LEIT",
       [this] { Alter<TForm102>("ANA", "T04_Leitor", "ANA MARIA"); }},
      {"register inclusion", "T08_TIPO.DAT", "Select T08_TipoItem From T08_TIPO Order By 1",
       [this] {
         auto screen = Make<TForm110>();
         screen->ClientDS1->FieldByName("T08_TipoItem")->SetAsString("MAPA");
         service->Answer(mrOk);
         screen->BotaoOKClick();
       }},
      {"register alteration", "T08_TIPO.IDX", "Select T08_TipoItem From T08_TIPO Order By 1",
       [this] { Alter<TForm112>("REVISTA", "T08_TipoItem", "GIBI"); }},
      {"register deletion", "T08_TIPO.DAT", "Select T08_Exclusao From T08_TIPO",
       [this] { Delete<TForm114>("GLOBO"); }},
      {"collection deletion", "T09_ACER.IDX", "Select T09_Exclusao From T09_ACER",
       [this] { Delete<TForm164>("IRACEMA"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save);
    const std::vector<std::string> before = Column(c.written);
    std::string refused;
    {
      TReadOnlyTableFile file(Folder(), c.file);
      refused = file.Refused();
      c.run();
    }
    const std::vector<std::string> said = Said();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), refused);
    EXPECT_EQ(Column(c.written), before);
  }
}

// The user told which file refused the save gives it back its write bit and presses OK again on
// the same screen: the save goes through, and the old refusal is not shown again.
TEST_F(RefusedFileSaveTest, TheSameSaveGoesThroughOnceTheFileMayBeWrittenAgain) {
  auto screen = Make<TForm112>();
  screen->frFiltro->SetText("REVISTA");
  screen->BotaoFiltrarClick();
  screen->BotaoAlteraClick();
  if (screen->ClientDS1->State() == dsBrowse) screen->ClientDS1->Edit();
  screen->ClientDS1->FieldByName("T08_TipoItem")->SetAsString("GIBI");
  {
    TReadOnlyTableFile file(Folder(), "T08_TIPO.IDX");
    service->Answer(mrOk);
    screen->BotaoOKClick();
    EXPECT_EQ(Said(), std::vector<std::string>{file.Refused()});
  }
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), std::vector<std::string>{"Alteração efetuada com sucesso."});
  EXPECT_EQ(Column("Select T08_TipoItem From T08_TIPO Order By 1"),
            (std::vector<std::string>{"GIBI", "GLOBO"}));
}

}  // namespace
}  // namespace registers_testing
