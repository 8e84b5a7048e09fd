// The register screens as the librarian sees them, saved where UI_SNAPSHOT names (to be looked
// at): the item types' alteration list and page, the reader inclusion's three pages, the reader
// detail with its photo, and the striped picker.
#include <QImage>
#include <filesystem>

#include "app/registers/form100_reader_inclusion.h"
#include "app/registers/form101_reader_picker.h"
#include "app/registers/form106_reader_consultation.h"
#include "app/registers/simple_register_forms.h"
#include "platform/ui/edit.h"
#include "platform/ui/page_control.h"
#include "platform/ui/style_manager.h"
#include "tests/app/registers/registers_test_support.h"
#include "tests/platform/ui/ui_fixture.h"

namespace registers_testing {
namespace {

class RenderTest : public RegistersTest {
 protected:
  RenderTest() {
    previous_style_ = TStyleManager::ActiveStyle();
    TStyleManager::SetStyle("Cyan Night");
  }
  ~RenderTest() override { TStyleManager::SetStyle(previous_style_); }
  template <typename Screen>
  std::unique_ptr<Screen> Make(QSize size) {
    auto screen = CreateForm<Screen>();
    screen->resize(size);
    screen->show();
    screen->FormActivate();
    return screen;
  }
  std::string previous_style_;
};

TEST_F(RenderTest, ItemTypesAlteration) {
  for (const char* row : {"('LIVRO', 7)", "('REVISTA', 3)", "('DVD', 5)", "('MAPA', 2)",
                          "('ENCICLOPÉDIA', 1)"})
    Exec(std::string("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ") + row);
  auto screen = Make<TForm112>(QSize(1000, 620));
  screen->BotaoFiltrarClick();
  EXPECT_TRUE(SaveSnapshot(screen->grab().toImage(), "form112_item_types_list.png"));
  screen->ClientDS1->Next();
  screen->BotaoAlteraClick();
  EXPECT_TRUE(SaveSnapshot(screen->grab().toImage(), "form112_item_types_page.png"));
}

TEST_F(RenderTest, ReaderInclusionPagesDetailAndPicker) {
  Exec("Insert Into T16_TURM (T16_Turma) Values ('5A')");
  auto inclusion = Make<TForm100>(QSize(1100, 700));
  TReaderFields& campos = *inclusion->Campos;
  inclusion->ClientDS1->FieldByName("T04_Leitor")->SetAsString("ANA CAROLINA DOS SANTOS");
  inclusion->ClientDS1->FieldByName("T04_NumTurma")->SetAsInteger(1);
  const std::vector<QWidget*> pages{campos.TabDados, campos.TabEndereco, campos.TabFoto};
  for (size_t i = 0; i < pages.size(); ++i) {
    campos.PageControl2->SetActivePage(pages[i]);
    EXPECT_TRUE(SaveSnapshot(inclusion->grab().toImage(),
                             "form100_reader_inclusion_page" + std::to_string(i + 1) + ".png"));
  }
  service->Answer(mrYes);
  inclusion->BotaoCancelaClick();

  std::filesystem::create_directories(Folder() + "FotoLeitor");
  QImage photo(200, 200, QImage::Format_RGB32);
  photo.fill(QColor(90, 140, 200));
  ASSERT_TRUE(photo.save(QString::fromStdString(Folder() + "FotoLeitor/ana.jpg"), "JPG"));
  const char* readers[] = {"ANA CAROLINA DOS SANTOS", "BRUNO LIMA", "CARLA MENDES", "DANIEL ROCHA",
                           "EDUARDA FARIAS", "FELIPE COSTA"};
  for (const char* name : readers)
    Exec(std::string("Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Desativado, "
                     "T04_Telefone1, T04_Foto, T04_Cidade, T04_Estado) Values ('") +
         name + "', 1, False, '(11) 5555-0101', 'C:\\Quorvel8\\FotoLeitor\\ana.jpg', "
                "'CAMPINAS', 'SP')");
  auto detail = Make<TForm106>(QSize(1100, 700));
  detail->BotaoFiltrarClick();
  detail->BotaoDetalhaConsultaClick();
  detail->Campos->PageControl2->SetActivePage(detail->Campos->TabFoto);
  EXPECT_TRUE(SaveSnapshot(detail->grab().toImage(), "form106_reader_detail_photo.png"));
  detail->Campos->PageControl2->SetActivePage(detail->Campos->TabDados);
  EXPECT_TRUE(SaveSnapshot(detail->grab().toImage(), "form106_reader_detail.png"));

  auto picker = CreateForm<TForm101>();
  picker->show();
  picker->BotaoFiltrarClick();
  EXPECT_TRUE(SaveSnapshot(picker->grab().toImage(), "form101_reader_picker.png"));
}

}  // namespace
}  // namespace registers_testing
