// The register screens as the librarian sees them, saved where UI_SNAPSHOT names (to be looked
// at): the item types' alteration list and page, the reader inclusion's three pages, the reader
// detail with its photo, the striped picker, the collection inclusion's four pages, the
// collection alteration's author search with its side panel and the collection item's detail.
#include <QImage>
#include <filesystem>

#include "app/registers/form100_reader_inclusion.h"
#include "app/registers/form101_reader_picker.h"
#include "app/registers/form106_reader_consultation.h"
#include "app/registers/form160_collection_inclusion.h"
#include "app/registers/form162_collection_alteration.h"
#include "app/registers/form166_collection_consultation.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/radio_group.h"
#include "app/registers/simple_register_forms.h"
#include "platform/ui/edit.h"
#include "platform/ui/page_control.h"
#include "platform/ui/style_manager.h"
#include "tests/app/registers/registers_test_support.h"
#include "tests/platform/ui/drawn_controls.h"
#include "tests/platform/ui/ui_fixture.h"

namespace registers_testing {
namespace {

// Draws the screens in one fixed style. The active style is shared by the whole process, so the
// one found at the start is put back at the end; otherwise later tests would run in the style set
// here.
class RenderTest : public RegistersTest {
 protected:
  RenderTest() {
    // Must be read before SetStyle, which replaces it.
    previous_style_ = TStyleManager::ActiveStyle();
    TStyleManager::SetStyle("Cyan Night");
  }
  ~RenderTest() override { TStyleManager::SetStyle(previous_style_); }
  // The size is set before the screen is shown, so each snapshot has known dimensions. Type and
  // size are left to each test, since the registers differ in how much they hold.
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
  // The list is drawn now because BotaoAlteraClick below replaces it with the row's page.
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*screen, "form112_item_types_list.png"));
  screen->ClientDS1->Next();
  screen->BotaoAlteraClick();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*screen, "form112_item_types_page.png"));
}

TEST_F(RenderTest, ReaderInclusionPagesDetailAndPicker) {
  // The class is the first row of its table in a new scratch folder, and the test counts on its
  // number being 1: the new reader and the inserted ones refer to it that way.
  Exec("Insert Into T16_TURM (T16_Turma) Values ('5A')");
  auto inclusion = Make<TForm100>(QSize(1100, 700));
  TReaderFields& campos = *inclusion->Campos;
  // The values go straight into the dataset's new row, which the inclusion already has open after
  // FormActivate.
  inclusion->ClientDS1->FieldByName("T04_Leitor")->SetAsString("ANA CAROLINA DOS SANTOS");
  inclusion->ClientDS1->FieldByName("T04_NumTurma")->SetAsInteger(1);
  // The order gives the file names: index 0 is saved as page1, index 2 as page3.
  const std::vector<QWidget*> pages{campos.TabDados, campos.TabEndereco, campos.TabFoto};
  for (size_t i = 0; i < pages.size(); ++i) {
    campos.PageControl2->SetActivePage(pages[i]);
    EXPECT_TRUE(SaveSnapshot(inclusion->grab().toImage(),
                             "form100_reader_inclusion_page" + std::to_string(i + 1) + ".png"));
  }
  // The row has been filled in, so cancelling asks for confirmation; the Yes has to be queued
  // before the click.
  service->Answer(mrYes);
  inclusion->BotaoCancelaClick();

  // The file is written below the scratch folder, whereas the reader rows name it by a path on
  // drive C that the test does not create.
  std::filesystem::create_directories(Folder() + "FotoLeitor");
  QImage photo(200, 200, QImage::Format_RGB32);
  // A QImage made from a size holds undefined pixels until it is filled.
  photo.fill(QColor(90, 140, 200));
  ASSERT_TRUE(photo.save(QString::fromStdString(Folder() + "FotoLeitor/ana.jpg"), "JPG"));
  const char* readers[] = {"ANA CAROLINA DOS SANTOS", "BRUNO LIMA", "CARLA MENDES", "DANIEL ROCHA",
                           "EDUARDA FARIAS", "FELIPE COSTA"};
  // All the readers share class 1 and the same photo file, so the detail has a photo whichever row
  // comes first.
  for (const char* name : readers)
    Exec(std::string("Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Desativado, "
                     "T04_Telefone1, T04_Foto, T04_Cidade, T04_Estado) Values ('") +
         name + "', 1, False, '(11) 5555-0101', 'C:\\Quorvel8\\FotoLeitor\\ana.jpg', "
                "'CAMPINAS', 'SP')");
  // Opened after the inserts, with no filter typed, so the list holds the new readers; the button
  // then opens the current row.
  auto detail = Make<TForm106>(QSize(1100, 700));
  detail->BotaoFiltrarClick();
  detail->BotaoDetalhaConsultaClick();
  detail->Campos->PageControl2->SetActivePage(detail->Campos->TabFoto);
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*detail, "form106_reader_detail_photo.png"));
  detail->Campos->PageControl2->SetActivePage(detail->Campos->TabDados);
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*detail, "form106_reader_detail.png"));

  // The picker keeps its own size and is not activated by hand, so it does not go through Make.
  auto picker = CreateForm<TForm101>();
  picker->show();
  picker->BotaoFiltrarClick();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*picker, "form101_reader_picker.png"));
}

TEST_F(RenderTest, CollectionInclusionSearchAndDetail) {
  // Set before any screen of this test is created, so that they all start with the same setting.
  DM->vExibirLocal = true;
  // One row goes into each lookup table; the items below refer to all four by the number 1.
  Exec("Insert Into T06_EDIT (T06_Editora) Values ('EDITORA ATICA')");
  Exec("Insert Into T07_CLAS (T07_Classificacao) Values ('ROMANCE')");
  Exec("Insert Into T08_TIPO (T08_TipoItem) Values ('LIVRO')");
  Exec("Insert Into T14_IDIO (T14_Idioma) Values ('PORTUGUÊS')");
  // The links below count on the authors being numbered in this order: 1 MACHADO DE ASSIS, 2 JOSÉ
  // DE ALENCAR, 3 ANA MARIA SILVA.
  for (const char* autor : {"MACHADO DE ASSIS", "JOSÉ DE ALENCAR", "ANA MARIA SILVA"})
    Exec(std::string("Insert Into T05_AUTO (T05_Autor) Values ('") + autor + "')");
  const char* titles[] = {"DOM CASMURRO", "MEMÓRIAS PÓSTUMAS DE BRÁS CUBAS", "IRACEMA",
                          "O GUARANI", "QUINCAS BORBA", "HELENA"};
  // The index varies the rows: register numbers run from 100 to 105, shelves from 1 to 6, and the
  // even indexes (DOM CASMURRO, IRACEMA, QUINCAS BORBA) are on loan.
  for (int i = 0; i < 6; ++i)
    Exec(std::string("Insert Into T09_ACER (T09_Titulo, T09_SubTitulo, T09_Tombo, T09_NumEditora, "
                     "T09_NumClassific, T09_NumTipoItem, T09_NumIdioma, T09_Aquisicao, "
                     "T09_Emprestado, T09_Reservado, T09_CDD, T09_Local, T09_Volume, T09_Foto, "
                     "T09_Palavras1) Values ('") +
         titles[i] + "', 'ROMANCE BRASILEIRO', " + std::to_string(100 + i) +
         ", 1, 1, 1, 1, '2024-02-10', " + (i % 2 == 0 ? "True" : "False") +
         ", False, '869.3', 'ESTANTE " + std::to_string(i + 1) +
         "', '1', 'C:\\Quorvel8\\FotoAcervo\\capa.jpg', 'CLASSICO')");
  // Each pair is item, author. Items 1, 2, 5 and 6 belong to author 1, so the search for MACHADO
  // has four titles to find, and item 1 also has a second author.
  for (const char* link : {"1, 1", "1, 3", "2, 1", "3, 2", "4, 2", "5, 1", "6, 1"})
    Exec(std::string("Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (") + link + ")");
  // The topics all belong to item 1; the values are item, page and text.
  for (const char* topic : {"1, 10, 'CAPITU'", "1, 42, 'ESCOBAR'", "1, 77, 'O AGREGADO'"})
    Exec(std::string("Insert Into T12_INDC (T12_NumAcervo, T12_Pagina, T12_Indice) Values (") +
         topic + ")");
  std::filesystem::create_directories(Folder() + "FotoAcervo");
  QImage capa(140, 200, QImage::Format_RGB32);
  capa.fill(QColor(180, 90, 50));
  ASSERT_TRUE(capa.save(QString::fromStdString(Folder() + "FotoAcervo/capa.jpg"), "JPG"));

  auto inclusion = Make<TForm160>(QSize(1280, 760));
  TCollectionFields& campos = *inclusion->Campos;
  inclusion->ClientDS1->FieldByName("T09_Titulo")->SetAsString("O CORTIÇO");
  inclusion->ClientDS1->FieldByName("T09_NumEditora")->SetAsInteger(1);
  // Picks the second author, JOSÉ DE ALENCAR, in the lookup; the button then takes the chosen key
  // into the item's author list.
  campos.T05_NUMAUTOR->SetKeyValue(Variant(2));
  campos.BotaoAdicionaAutorClick();
  // Starts a new row in the index list, which the next lines fill. Posting it ends the edit before
  // the pages are drawn.
  campos.BotaoIncluiTopicoIndiceClick();
  inclusion->Listas->ClientDS3->FieldByName("T12_Pagina")->SetAsInteger(12);
  inclusion->Listas->ClientDS3->FieldByName("T12_Indice")->SetAsString("JOÃO ROMÃO");
  inclusion->Listas->ClientDS3->Post();
  const std::vector<QWidget*> pages{campos.TabDados, campos.TabPalavras, campos.TabIndice,
                                    campos.TabFoto};
  for (size_t i = 0; i < pages.size(); ++i) {
    campos.PageControl2->SetActivePage(pages[i]);
    EXPECT_TRUE(SaveSnapshot(inclusion->grab().toImage(),
                             "form160_collection_inclusion_page" + std::to_string(i + 1) + ".png"));
  }
  service->Answer(mrYes);
  inclusion->BotaoCancelaClick();

  auto alteration = Make<TForm162>(QSize(1280, 760));
  // The click handler is called explicitly after the index is set, so the search changes whether
  // or not setting the index fires it.
  alteration->Pesquisa->RadioGroup1->SetItemIndex(8);
  alteration->Pesquisa->RadioGroup1Click();
  alteration->frFiltro->SetText("MACHADO");
  alteration->BotaoFiltrarClick();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*alteration, "form162_collection_author_search.png"));
  alteration->BotaoAlteraClick();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*alteration, "form162_collection_alteration.png"));

  auto detail = Make<TForm166>(QSize(1280, 760));
  detail->BotaoFiltrarClick();
  // Fixes which row is opened, instead of relying on where the filter run left the cursor.
  detail->ClientDS1->First();
  detail->BotaoDetalhaConsultaClick();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*detail, "form166_collection_detail.png"));
  detail->Campos->PageControl2->SetActivePage(detail->Campos->TabFoto);
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*detail, "form166_collection_detail_photo.png"));
  DM->vExibirLocal = false;
}

}  // namespace
}  // namespace registers_testing
