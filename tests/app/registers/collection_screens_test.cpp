// The collection screens on a bootstrapped folder: the inclusion with its authors, topics and
// identical items (each its own transaction), the check's order and questions through the
// screen, the alteration with its copies and rewritten links, the write-off date, the search's
// side lists and location column, deletion and its undo, and the cover photo.
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <filesystem>
#include <stdexcept>

#include "app/registers/collection_item_save.h"
#include "app/registers/form160_collection_inclusion.h"
#include "app/registers/form161_copy_count.h"
#include "app/registers/form162_collection_alteration.h"
#include "app/registers/form164_collection_deletion.h"
#include "app/registers/form166_collection_consultation.h"
#include "components/qdb_engine_instance.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"
#include "platform/ui/radio_group.h"
#include "tests/app/registers/registers_test_support.h"

namespace registers_testing {
namespace {

using Rows = std::vector<std::string>;

// Gives the collection tests a known small database. The constructor empties the tables and fills
// the registers again, so that key 1 is valid for publisher, classification, item type and
// language, and the authors get the keys 1 to 4 in the order of the list: 1 JOSE SILVA, 2 MACHADO
// DE ASSIS, 3 ANA SILVEIRA, 4 CLARICE. The tests rely on these numbers. Screens are driven by
// calling their handlers directly; answers to their messages are queued on `service` beforehand
// and the texts shown are read back with Said().
class CollectionScreensTest : public RegistersTest {
 protected:
  CollectionScreensTest() {
    for (const char* table : {"T09_ACER", "T10_AUAC", "T12_INDC", "T05_AUTO", "T06_EDIT",
                              "T07_CLAS", "T08_TIPO", "T14_IDIO", "T11_MOVI", "T13_MOVM"})
      Exec(std::string("Delete From ") + table);
    Exec("Insert Into T06_EDIT (T06_Editora) Values ('ATICA')");
    Exec("Insert Into T07_CLAS (T07_Classificacao) Values ('ROMANCE')");
    Exec("Insert Into T08_TIPO (T08_TipoItem) Values ('LIVRO')");
    Exec("Insert Into T14_IDIO (T14_Idioma) Values ('PORTUGUES')");
    for (const char* autor : {"JOSE SILVA", "MACHADO DE ASSIS", "ANA SILVEIRA", "CLARICE"})
      Exec(std::string("Insert Into T05_AUTO (T05_Autor) Values ('") + autor + "')");
    // The trigger belongs to the engine instance, which outlives a test. It is cleared here and in
    // the destructor, so that a test that stops halfway leaves no callback into its own dead
    // locals.
    qdb::GetEngineComponent()->Instance().AfterInsertTrigger = nullptr;
  }
  ~CollectionScreensTest() override {
    qdb::GetEngineComponent()->Instance().AfterInsertTrigger = nullptr;
  }

  // The screen is shown before it is activated by hand: the tests look at the focus and at hidden
  // controls, which need a real window.
  template <typename Screen>
  std::unique_ptr<Screen> Make() {
    auto screen = CreateForm<Screen>();
    screen->resize(1280, 800);
    screen->show();
    screen->FormActivate();
    return screen;
  }

  // A live item made by SQL; answers its number.
  static int Item(const std::string& titulo, int tombo = 0, const std::string& extra = "",
                  const std::string& valores = "") {
    // `extra` and `valores` go straight behind the fixed lists, so each must begin with a comma
    // and they must match in number. The acquisition date, 2024-03-01, is the one the write-off
    // test counts from.
    Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumEditora, T09_NumClassific, "
         "T09_NumTipoItem, T09_NumIdioma, T09_Aquisicao, T09_Emprestado, T09_Reservado" +
         extra + ") Values ('" + LiteralSQL(titulo) + "', " + std::to_string(tombo) +
         ", 1, 1, 1, 1, '2024-03-01', False, False" + valores + ")");
    // Numbers are given out in rising order, so the highest one is the row just inserted.
    return std::stoi(Column("Select Max(T09_NumAcervo) From T09_ACER").at(0));
  }
  static void Link(int item, int autor) {
    Exec("Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (" + std::to_string(item) +
         ", " + std::to_string(autor) + ")");
  }
  static void Topic(int item, int pagina, const std::string& topico) {
    Exec("Insert Into T12_INDC (T12_NumAcervo, T12_Pagina, T12_Indice) Values (" +
         std::to_string(item) + ", " + std::to_string(pagina) + ", '" + topico + "')");
  }
  // What hangs on an item, as one list: first its author numbers in rising order, then its topics
  // as "page text" by page. An item with the authors 1 and 2 and a topic on page 10 gives {"1",
  // "2", "10 CAPITU"}. The order of the queries makes the result comparable whatever order the
  // rows were written in.
  static Rows Links(int item) {
    Rows rows = Column("Select T10_NumAutor From T10_AUAC Where T10_NumAcervo = " +
                       std::to_string(item) + " Order By T10_NumAutor");
    qdb::TQDBQuery query;
    query.SetSessionName(DM->Database1->SessionName());
    query.SetDatabaseName(DM->Database1->DatabaseName());
    query.SetSQLText("Select T12_Pagina, T12_Indice From T12_INDC Where T12_NumAcervo = " +
                     std::to_string(item) + " Order By T12_Pagina, T12_Indice");
    query.Open();
    for (query.First(); !query.Eof(); query.Next())
      rows.push_back(query.Fields()[0]->AsString() + " " + query.Fields()[1]->AsString());
    return rows;
  }

  // The item typed into the inclusion's row.
  static void Type(TForm160& screen, const std::string& titulo, int tombo = 0) {
    // Language and acquisition date are left as they stand: a new row comes with both filled in,
    // and a test that cleared them must set them again itself.
    TClientDataSet& item = *screen.ClientDS1;
    item.FieldByName("T09_Titulo")->SetAsString(titulo);
    item.FieldByName("T09_Tombo")->SetAsInteger(tombo);
    item.FieldByName("T09_NumEditora")->SetAsInteger(1);
    item.FieldByName("T09_NumClassific")->SetAsInteger(1);
    item.FieldByName("T09_NumTipoItem")->SetAsInteger(1);
  }
  static void AddAuthor(TCollectionFields& campos, int autor) {
    // The handler takes the author from the lookup's key, so the key has to be set before the
    // click.
    campos.T05_NUMAUTOR->SetKeyValue(Variant(autor));
    campos.BotaoAdicionaAutorClick();
  }
  static void AddTopic(TForm160& screen, const std::string& pagina, const std::string& topico) {
    // The handler opens the new topic row; the fields are filled into that row and Post closes it.
    screen.Campos->BotaoIncluiTopicoIndiceClick();
    TClientDataSet& topicos = *screen.Listas->ClientDS3;
    try {
      topicos.FieldByName("T12_Pagina")->SetAsString(pagina);
    } catch (const std::exception&) {
      // The page column takes whole numbers only: the page stays empty.
    }
    topicos.FieldByName("T12_Indice")->SetAsString(topico);
    topicos.Post();
  }
  // Ticks the copy box and answers the count dialog with `count` (negative: Cancel).
  static void Replicate(TCollectionFields& campos, int count) {
    // The click below opens the count dialog and does not come back until it is closed. The answer
    // is therefore queued first, with a zero timer that fires inside the dialog's own event loop;
    // queued after the click it would come too late. `count` is captured by value.
    QTimer::singleShot(0, [count] {
      auto* dialog = dynamic_cast<TForm161*>(TForm::ActiveForm());
      ASSERT_NE(dialog, nullptr);
      if (count < 0) {
        dialog->BotaoCancelaClick();
        return;
      }
      dialog->frQtd->SetValue(count);
      dialog->BotaoOKClick();
    });
    // click() toggles the box, so this expects it to be unticked. Cancelling the dialog or
    // answering 0 unticks it again, which is why a test may call Replicate twice in a row.
    campos.CheckBoxReplicar->click();
  }
  // `where` is appended as it is and must begin with a space and the word Where.
  static int Count(const std::string& table, const std::string& where = "") {
    return std::stoi(Column("Select Count(*) From " + table + where).at(0));
  }
};

TEST_F(CollectionScreensTest, TheCheckRefusesInOrderWithTheFocusOnEachControl) {
  // Twelve items put DOM CASMURRO at number 12 with accession number 500, which is the 000012 in
  // the questions below; the next item saved gets 13.
  for (int i = 1; i <= 12; ++i) Item(i == 12 ? "DOM CASMURRO" : "OUTRO " + std::to_string(i), i == 12 ? 500 : 0);
  auto screen = Make<TForm160>();
  TCollectionFields& campos = *screen->Campos;
  TClientDataSet& item = *screen->ClientDS1;
  // A new row comes with language and date filled in. Both are cleared, or the check would pass
  // over them and two of the steps below would have nothing to refuse.
  item.FieldByName("T09_NumIdioma")->Clear();
  item.FieldByName("T09_Aquisicao")->Clear();
  // Every step fills the field that the step before was refused for, so the check gets one field
  // further each time. The first fills nothing and is refused for the title.
  const struct {
    std::function<void()> fill;
    const char* message;
    QWidget* focus;
  } steps[] = {
      {[] {}, "O título do acervo precisa ser informado.", campos.frNome},
      {[&] { item.FieldByName("T09_Titulo")->SetAsString("NOVO"); },
       "A editora precisa ser informada.", campos.T09_NUMEDITORA},
      {[&] { item.FieldByName("T09_NumEditora")->SetAsInteger(1); },
       "A classificação literária precisa ser informada.", campos.T09_NUMCLASSIFIC},
      {[&] { item.FieldByName("T09_NumClassific")->SetAsInteger(1); },
       "O tipo de item precisa ser informado.", campos.T09_NUMTIPOITEM},
      {[&] { item.FieldByName("T09_NumTipoItem")->SetAsInteger(1); },
       "O idioma precisa ser informado.", campos.T09_NUMIDIOMA},
      {[&] { item.FieldByName("T09_NumIdioma")->SetAsInteger(1); },
       "A data da aquisição precisa ser informada.", campos.T09_AQUISICAO},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.message);
    step.fill();
    // The answer has to be waiting before the click, because the message is put up inside the
    // handler.
    service->Answer(mrOk);
    screen->BotaoOKClick();
    EXPECT_EQ(Said(), Rows{step.message});
    EXPECT_EQ(screen->focusWidget(), step.focus);
  }
  // None of the six refusals may have left a row behind.
  EXPECT_EQ(Count("T09_ACER"), 12);

  // The same accession number asks naming the other item; Yes saves without the title question.
  Type(*screen, "DOM CASMURRO", 500);
  // The last step was refused for the date and did not fill it, and Type leaves it alone.
  item.FieldByName("T09_Aquisicao")->SetAsDateTime(TestToday());
  // Yes answers the question and Ok the success message. Item 12 has the same title as well, so a
  // title question, if it were asked, would show up as a third text in Said().
  service->Answer(mrYes).Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), (Rows{"O número de tombo já foi cadastrado anteriormente \rcom o item do "
                          "acervo número 000012\rDeseja prosseguir com o cadastramento ?",
                          "Inclusão efetuada com sucesso.\rEste item do acervo recebeu o "
                          "número: 13"}));
  // The same title alone asks its own question; No saves nothing.
  Type(*screen, "DOM CASMURRO", 0);
  // With accession number 0, which stands for none, the first question falls away and the title is
  // compared. Items 12 and 13 both bear it by now; the question names 12.
  service->Answer(mrNo);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), (Rows{"Um título com este nome já foi cadastrado \ranteriormente com o número "
                          "000012\rDeseja prosseguir com o cadastramento ?"}));
  EXPECT_EQ(Count("T09_ACER"), 13);
}

TEST_F(CollectionScreensTest, FourIdenticalItemsEachWithTheAuthorsAndTopics) {
  // Cleared first, so that finding the flag set at the end proves that this save set it.
  ClearFlag("T03_AtualizaAcervo");
  auto screen = Make<TForm160>();
  TCollectionFields& campos = *screen->Campos;
  TClientDataSet& item = *screen->ClientDS1;
  // The values a blank row starts with; Type relies on the first two.
  EXPECT_EQ(item.FieldByName("T09_Aquisicao")->AsDateTime(), TestToday());
  EXPECT_EQ(item.FieldByName("T09_NumIdioma")->AsInteger(), 1);
  EXPECT_EQ(item.FieldByName("T09_Tombo")->AsInteger(), 0);
  EXPECT_FALSE(item.FieldByName("T09_NaoEmprestar")->AsBoolean());
  Type(*screen, "MEMORIAS POSTUMAS", 77);
  AddAuthor(campos, 2);
  AddAuthor(campos, 1);
  // One answer is queued for three additions: the first two authors go in without a message, and
  // the repeated one is refused with it.
  service->Answer(mrOk);
  AddAuthor(campos, 2);  // a second row of one author is refused
  EXPECT_EQ(Said(), Rows{"Este autor já foi incluído para esta obra."});
  // The list on screen keeps the order of adding, 2 before 1, while Links below reads the same
  // authors by number.
  EXPECT_EQ(Values(*screen->Listas->ClientDS2, "T05_Autor"),
            (Rows{"MACHADO DE ASSIS", "JOSE SILVA"}));
  // Three topics go in and two come out: the one with a blank text is not saved, and the one whose
  // page "x" the field refuses is kept and reads back with page 0.
  AddTopic(*screen, "12", "DEFUNTO AUTOR");
  AddTopic(*screen, "30", "   ");
  AddTopic(*screen, "x", "O DELIRIO");

  // Cancel in the count dialog clears the box; 4 sets the caption.
  Replicate(campos, -1);
  // vReplicar is the number of items the next save writes, so a cancelled dialog leaves it at 1.
  EXPECT_FALSE(campos.CheckBoxReplicar->isChecked());
  EXPECT_EQ(campos.vReplicar, 1);
  Replicate(campos, 4);
  // In an inclusion the count typed is the total: 4 means four items, not one and four copies. The
  // alteration counts differently, see the copies test.
  EXPECT_EQ(campos.vReplicar, 4);
  EXPECT_EQ(campos.CheckBoxReplicar->text().toStdString(),
            "Gravação simultânea de vários exemplares. (004)");

  service->Answer(mrOk);
  screen->BotaoOKClick();
  // The numbers are read from the table, and the message must list the same ones in the same
  // order.
  const Rows numeros = Column("Select T09_NumAcervo From T09_ACER Order By T09_NumAcervo");
  ASSERT_EQ(numeros.size(), 4u);
  EXPECT_EQ(Said(), Rows{"Inclusão efetuada com sucesso.\rEstes itens do acervo receberam os "
                         "números: \r" + numeros[0] + ", " + numeros[1] + ", " + numeros[2] +
                         ", " + numeros[3]});
  for (const std::string& n : numeros) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Links(std::stoi(n)), (Rows{"1", "2", "0 O DELIRIO", "12 DEFUNTO AUTOR"}));
  }
  // All four carry accession number 77, yet Said() held just the success message: the items of one
  // save are not questioned as duplicates of each other.
  EXPECT_EQ(Count("T09_ACER", " Where T09_Tombo = 77 and T09_Titulo = 'MEMORIAS POSTUMAS'"), 4);
  EXPECT_TRUE(Flag("T03_AtualizaAcervo"));
  EXPECT_FALSE(DM->Database1->InTransaction());
  // A blank item is ready, with empty lists and one item to write.
  EXPECT_EQ(item.State(), dsInsert);
  // The save leaves the screen in insert mode on a new row, with nothing of the saved item carried
  // over.
  EXPECT_EQ(item.FieldByName("T09_Titulo")->AsString(), "");
  EXPECT_EQ(screen->Listas->ClientDS2->RecordCount(), 0);
  EXPECT_EQ(screen->Listas->ClientDS3->RecordCount(), 0);
  // Were the count kept, the next item would be written four times without anyone asking for it.
  EXPECT_EQ(campos.vReplicar, 1);
  EXPECT_FALSE(campos.CheckBoxReplicar->isChecked());
}

TEST_F(CollectionScreensTest, AFailedPassKeepsEarlierItemsAndARefusedPostWritesNothing) {
  ClearFlag("T03_AtualizaAcervo");
  auto screen = Make<TForm160>();
  TCollectionFields& campos = *screen->Campos;
  int inserts = 0;
  // Makes the third item fail inside the engine. The table name is tested before the counter goes
  // up, so inserts of authors and topics do not count: with four items asked for, the passes for
  // items 1 and 2 go through and the third throws.
  qdb::GetEngineComponent()->Instance().AfterInsertTrigger =
      [&inserts](qdb::TQDBEngineInstance*, qdb::TQDBSession*, qdb::TQDBDatabase*,
                 const std::string& table, qdb::TQDBRecord*) {
        if (table == "T09_ACER" && ++inserts == 3) throw std::runtime_error("terceiro recusado");
      };
  Type(*screen, "IRACEMA");
  AddAuthor(campos, 2);
  AddTopic(*screen, "5", "PROLOGO");
  Replicate(campos, 4);
  service->Answer(mrOk);
  screen->BotaoOKClick();
  // The callback holds a reference to `inserts`; it is taken out before the first ASSERT that
  // could leave the test.
  qdb::GetEngineComponent()->Instance().AfterInsertTrigger = nullptr;
  const Rows said = Said();
  ASSERT_EQ(said.size(), 1u);
  // The text begins with the fixed part and goes on with the exception's own words, so both ends
  // are checked rather than the whole.
  EXPECT_EQ(said[0].rfind(kErroGravacaoOriginal, 0), 0u);
  EXPECT_NE(said[0].find("terceiro recusado"), std::string::npos) << said[0];
  const Rows numeros = Column("Select T09_NumAcervo From T09_ACER Order By T09_NumAcervo");
  // Two items stay, each with its author and its topic: they were committed before the third pass
  // began. The third leaves no row and the fourth is not written either.
  ASSERT_EQ(numeros.size(), 2u);
  for (const std::string& n : numeros) EXPECT_EQ(Links(std::stoi(n)), (Rows{"2", "5 PROLOGO"}));
  // One author and one topic for each of the two items, so a link left over from the third pass
  // would make this 3.
  EXPECT_EQ(Count("T10_AUAC"), 2);
  EXPECT_EQ(Count("T12_INDC"), 2);
  // The flag stays clear although two items were saved: it is set when the whole save succeeds.
  EXPECT_FALSE(Flag("T03_AtualizaAcervo"));
  EXPECT_FALSE(DM->Database1->InTransaction());
  EXPECT_EQ(screen->ClientDS1->FieldByName("T09_Titulo")->AsString(), "IRACEMA")
      << "the item stays on screen";

  // A post the row refuses: the write-error message, no item and no link anywhere.
  Exec("Delete From T09_ACER");
  // Emptied together with the items, so that the sum of the three counts below is 0 exactly when
  // the refused post wrote nothing.
  Exec("Delete From T10_AUAC");
  Exec("Delete From T12_INDC");
  // This fails earlier than the trigger above: the screen's own row refuses the post, before any
  // item reaches the table.
  screen->ClientDS1->BeforePost = [](TDataSet*) { throw std::runtime_error("campo recusado"); };
  service->Answer(mrOk);
  screen->BotaoOKClick();
  screen->ClientDS1->BeforePost = nullptr;
  // Here the message is the fixed text alone, without the exception's words that the failed pass
  // showed.
  EXPECT_EQ(Said(), Rows{kErroGravacao});
  EXPECT_EQ(Count("T09_ACER") + Count("T10_AUAC") + Count("T12_INDC"), 0);
  EXPECT_FALSE(Flag("T03_AtualizaAcervo"));
}

// Adds two items to the fixture, told apart by all they hold: `capitu`, lent and reserved, with
// the authors 1 and 2 and two topics, and `outro`, plain, with author 3 and one topic. Whatever a
// test does to one of them can be checked not to have touched the other. Derived after the base
// constructor has emptied the tables, their numbers are the first ones given out.
class AlterationTest : public CollectionScreensTest {
 protected:
  AlterationTest() {
    capitu = Item("DOM CASMURRO", 12, ", T09_Emprestado, T09_Baixa", ", True, null");
    // Both flags are on, so that a copy which took them over from its original would be noticed.
    Exec("Update T09_ACER Set T09_Emprestado = True, T09_Reservado = True Where T09_NumAcervo = " +
         std::to_string(capitu));
    Link(capitu, 1);
    Link(capitu, 2);
    Topic(capitu, 10, "CAPITU");
    Topic(capitu, 20, "ESCOBAR");
    outro = Item("ANTOLOGIA");
    Link(outro, 3);
    Topic(outro, 1, "PREFACIO");
  }
  // The alteration opened on item `numero` (searched by number).
  std::unique_ptr<TForm162> Open(int numero) {
    auto screen = Make<TForm162>();
    // Mode 1 searches by item number, so the list holds that single row, and the click on the
    // alter button opens it on the second tab.
    screen->Pesquisa->RadioGroup1->SetItemIndex(1);
    screen->frFiltro->SetText(std::to_string(numero));
    screen->BotaoFiltrarClick();
    screen->BotaoAlteraClick();
    return screen;
  }
  // Every column of the item but its number, as text.
  static std::string Contents(const std::string& numero) {
    // Leaving out the number makes the text of a copy equal to that of its original. The bar after
    // each value keeps neighbouring columns apart: "ab" and "" do not read like "a" and "b".
    qdb::TQDBQuery query;
    query.SetSessionName(DM->Database1->SessionName());
    query.SetDatabaseName(DM->Database1->DatabaseName());
    query.SetSQLText("Select * From T09_ACER Where T09_NumAcervo = " + numero);
    query.Open();
    std::string text;
    for (int i = 0; i < query.FieldCount(); ++i)
      if (query.Fields()[i]->FieldName() != "T09_NumAcervo")
        text += query.Fields()[i]->AsString() + "|";
    return text;
  }
  int capitu = 0;
  int outro = 0;
};

// Runs once with three copies and once with one, since the message has a plural and a singular
// form, and once from a lent and reserved item and once from a plain one.
TEST_F(AlterationTest, CopiesAreEqualButForTheNumberAndNeitherLentNorReserved) {
  ClearFlag("T03_AtualizaAcervo");
  const struct {
    int item;
    int copias;
    Rows links;
  } cases[] = {{capitu, 3, {"1", "2", "10 CAPITU", "20 ESCOBAR"}},
               {outro, 1, {"3", "1 PREFACIO"}}};
  for (const auto& c : cases) {
    const int copias = c.copias;
    SCOPED_TRACE(copias);
    // Taken before the edit, to show later that the save altered the original too and did not
    // merely add copies.
    const std::string antes = Contents(std::to_string(c.item));
    auto screen = Open(c.item);
    ASSERT_EQ(screen->PageControl1->ActivePage(), screen->TabSheet2);
    screen->ClientDS1->FieldByName("T09_SubTitulo")->SetAsString("ROMANCE");
    Replicate(*screen->Campos, copias);
    // Here the count typed is the number of copies, and vReplicar adds the original: 3 copies give
    // 4 writes, while the caption still shows 003.
    EXPECT_EQ(screen->Campos->vReplicar, copias + 1);
    EXPECT_EQ(screen->Campos->CheckBoxReplicar->text().toStdString(),
              "Gravação simultânea de vários exemplares. (00" + std::to_string(copias) + ")");
    // The copies must follow directly on the highest number: with 2 as the highest, three copies
    // are 3, 4 and 5.
    const int ultimo = std::stoi(Column("Select Max(T09_NumAcervo) From T09_ACER").at(0));
    service->Answer(mrOk);
    screen->BotaoOKClick();
    Rows novos;
    for (int n = ultimo + 1; n <= ultimo + copias; ++n) novos.push_back(std::to_string(n));
    EXPECT_EQ(Column("Select T09_NumAcervo From T09_ACER Where T09_NumAcervo > " +
                     std::to_string(ultimo) + " Order By T09_NumAcervo"),
              novos);
    // The conditional evaluates one branch only, so with a single copy novos[1] and novos[2] are
    // not read.
    EXPECT_EQ(Said(), Rows{copias == 1 ? "Cópia efetuada com sucesso.\rEste item do acervo "
                                         "recebeu o número: " + novos[0]
                                       : "Inclusão efetuada com sucesso.\rEstes itens do acervo "
                                         "receberam os números: \r" + novos[0] + ", " + novos[1] +
                                             ", " + novos[2]});
    // Read after the save, so it holds the new subtitle; the copies are compared with the altered
    // item, not with the one that was opened.
    const std::string alterado = Contents(std::to_string(c.item));
    EXPECT_NE(alterado, antes);
    for (const std::string& n : novos) {
      EXPECT_EQ(Column("Select T09_Emprestado, T09_Reservado From T09_ACER Where T09_NumAcervo = " + n),
                Rows{"False"});
      EXPECT_EQ(Column("Select T09_Reservado From T09_ACER Where T09_NumAcervo = " + n),
                Rows{"False"});
      // The copies of the lent item were just seen to have both flags off. They are switched on
      // here so that the rest of the row can be compared as one text; the other item has them off
      // already.
      if (c.item == capitu)
        Exec("Update T09_ACER Set T09_Emprestado = True, T09_Reservado = True Where "
             "T09_NumAcervo = " + n);
      EXPECT_EQ(Contents(n), alterado) << n;
      EXPECT_EQ(Links(std::stoi(n)), c.links);
    }
    EXPECT_EQ(Links(c.item), c.links);
    EXPECT_EQ(screen->ClientDS1->RecordCount(), 1) << "the list holds the last copy";
    EXPECT_EQ(screen->PageControl1->ActivePage(), screen->TabSheet1);
    EXPECT_FALSE(DM->Database1->InTransaction());
  }
  EXPECT_TRUE(Flag("T03_AtualizaAcervo"));
}

TEST_F(AlterationTest, NoCopiesAltersTheItemAndRewritesItsLinks) {
  const int itens = Count("T09_ACER");
  auto screen = Open(capitu);
  // A count of 0 and Cancel end alike: box unticked and one item to write, so the save below
  // alters the item without copying it.
  Replicate(*screen->Campos, 0);
  EXPECT_FALSE(screen->Campos->CheckBoxReplicar->isChecked());
  Replicate(*screen->Campos, -1);
  EXPECT_EQ(screen->Campos->vReplicar, 1);
  // The first author leaves the item.
  ASSERT_TRUE(screen->Listas->ClientDS2->Locate("T10_NumAutor", Variant(1), {}));
  // The question about removing the author comes up inside the next click.
  service->Answer(mrYes);
  screen->Campos->BotaoExcluiAutorClick();
  screen->ClientDS1->FieldByName("T09_Volume")->SetAsString("2");
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), (Rows{"Confirma a exclusão do autor nesta obra ?",
                          "Alteração efetuada com sucesso."}));
  EXPECT_EQ(Count("T09_ACER"), itens);
  EXPECT_EQ(Column("Select T09_Volume From T09_ACER Where T09_NumAcervo = " +
                   std::to_string(capitu)),
            Rows{"2"});
  // The save writes the item's links anew from the lists on screen: author 1 is gone, and author 2
  // and both topics are back as they were.
  EXPECT_EQ(Links(capitu), (Rows{"2", "10 CAPITU", "20 ESCOBAR"}));
  EXPECT_EQ(Links(outro), (Rows{"3", "1 PREFACIO"})) << "another item's links stay";

  // An author deleted in its register is not loaded, so the next save drops its link.
  Exec("Update T05_AUTO Set T05_Exclusao = '2024-03-10' Where T05_NumAutor = 2");
  // The filter still holds the item's number, so the same item is found again and its lists are
  // loaded afresh, now without author 2.
  screen->BotaoFiltrarClick();
  screen->BotaoAlteraClick();
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"Alteração efetuada com sucesso."});
  EXPECT_EQ(Links(capitu), (Rows{"10 CAPITU", "20 ESCOBAR"}));
}

TEST_F(AlterationTest, AWriteOffOnTheAcquisitionDayIsAcceptedTheDayBeforeRefused) {
  auto screen = Open(capitu);
  // Item() set the acquisition to 2024-03-01, and in a leap year the day before is 29 February.
  screen->ClientDS1->FieldByName("T09_Baixa")->SetAsDateTime(EncodeDate(2024, 2, 29));
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"A data baixa deve ser posterior à aquisição."});
  EXPECT_EQ(screen->focusWidget(), screen->Campos->T09_BAIXA);
  // The refused date stays on screen but not in the table, where the column is still null and
  // reads as empty text.
  EXPECT_EQ(Column("Select T09_Baixa From T09_ACER Where T09_NumAcervo = " +
                   std::to_string(capitu)),
            Rows{""});
  // The bound is inclusive: the acquisition day itself passes.
  screen->ClientDS1->FieldByName("T09_Baixa")->SetAsDateTime(EncodeDate(2024, 3, 1));
  service->Answer(mrOk);
  screen->BotaoOKClick();
  EXPECT_EQ(Said(), Rows{"Alteração efetuada com sucesso."});
  EXPECT_EQ(Column("Select T09_Baixa From T09_ACER Where T09_NumAcervo = " +
                   std::to_string(capitu)),
            Rows{"01/03/2024"});
}

TEST_F(AlterationTest, SearchModesAndTheSideListsFollowTheCurrentItem) {
  // Its topic CAPITULO DOIS shares the beginning CAPIT with the topic of DOM CASMURRO, which gives
  // the index search two items to find.
  const int terceiro = Item("CAPITAES DA AREIA", 0, ", T09_Local", ", 'ESTANTE 3'");
  Topic(terceiro, 7, "CAPITULO DOIS");
  Link(terceiro, 4);
  auto screen = Make<TForm162>();
  TCollectionSearch& pesquisa = *screen->Pesquisa;
  // Does what a user does: pick the mode, type the filter, press the search button. Mode 2 needs
  // no filter and lists its items as soon as it is picked, so the button is left alone there.
  auto modo = [&](int index, const std::string& filtro) {
    pesquisa.RadioGroup1->SetItemIndex(index);
    screen->frFiltro->SetText(filtro);
    pesquisa.RadioGroup1Click();
    if (index != 2) screen->BotaoFiltrarClick();
  };
  // Lent items at once, by title, with the filter hidden.
  modo(2, "");
  // DOM CASMURRO is the one item with the lent flag set.
  EXPECT_EQ(Values(*screen->ClientDS1, "T09_Titulo"), Rows{"DOM CASMURRO"});
  EXPECT_TRUE(screen->frFiltro->isHidden());
  EXPECT_TRUE(pesquisa.PanelGridConsulta->isHidden());

  // The author mode lists the items of every author containing the text, with the side panel.
  modo(8, "SILV");
  EXPECT_FALSE(screen->frFiltro->isHidden());
  EXPECT_EQ(screen->Label6->text().toStdString(), "Filtro: Informe o texto a ser pesquisado");
  // SILV is found in ANA SILVEIRA, who is on ANTOLOGIA, and in JOSE SILVA, who is on DOM CASMURRO.
  EXPECT_EQ(Values(*screen->ClientDS1, "T09_Titulo"), (Rows{"ANTOLOGIA", "DOM CASMURRO"}));
  EXPECT_FALSE(pesquisa.PanelGridConsulta->isHidden());
  EXPECT_EQ(pesquisa.DBGrid4->DataSet(), screen->Listas->ClientDS2);
  EXPECT_EQ(Values(*screen->Listas->ClientDS2, "T05_Autor"), Rows{"ANA SILVEIRA"});
  screen->ClientDS1->Next();  // another row
  // MACHADO DE ASSIS does not contain SILV but is listed: the filter chooses the items, and the
  // side list then shows every author of the current one.
  EXPECT_EQ(Values(*screen->Listas->ClientDS2, "T05_Autor"),
            (Rows{"JOSE SILVA", "MACHADO DE ASSIS"}));
  EXPECT_EQ(Values(*screen->Listas->ClientDS3, "T12_Indice"), (Rows{"CAPITU", "ESCOBAR"}));

  // The index mode shows only the current item's matching topics.
  modo(7, "CAPIT");
  // ANTOLOGIA is missing because its one topic, PREFACIO, does not match.
  EXPECT_EQ(Values(*screen->ClientDS1, "T09_Titulo"), (Rows{"CAPITAES DA AREIA", "DOM CASMURRO"}));
  // ClientDS33 holds the current item's topics that match the filter, unlike ClientDS3, which
  // holds them all: for DOM CASMURRO it leaves ESCOBAR out.
  EXPECT_EQ(Values(*screen->Listas->ClientDS33, "T12_Indice"), Rows{"CAPITULO DOIS"});
  screen->ClientDS1->Next();
  EXPECT_EQ(Values(*screen->Listas->ClientDS33, "T12_Indice"), Rows{"CAPITU"});

  // Blank filters in the index and author modes find nothing; the number label follows mode 1.
  for (int index : {7, 8}) {
    // An empty text is contained in every name, so without a rule of its own a blank filter would
    // list the whole collection here.
    modo(index, "");
    EXPECT_TRUE(screen->DBGrid1->isHidden());
    EXPECT_TRUE(pesquisa.PanelGridConsulta->isHidden());
    EXPECT_EQ(screen->frAviso->text().toStdString(), kSemInformacoes);
  }
  // A filter that is not a whole number leaves the grid hidden in the number mode.
  modo(1, "12A");
  EXPECT_EQ(screen->Label6->text().toStdString(), "Filtro: Informe o número a ser pesquisado");
  EXPECT_TRUE(screen->DBGrid1->isHidden());
}

TEST_F(AlterationTest, TheLocationColumnEditAndLabelFollowTheOption) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local);
    // Set before the screens are made, so that both of them are built under the option being
    // tried.
    DM->vExibirLocal = local;
    auto screen = Make<TForm162>();
    screen->BotaoFiltrarClick();
    bool coluna = false;
    for (const TColumn& column : screen->DBGrid1->Columns())
      coluna = coluna || column.field_name == "T09_LOCAL";
    // The grid, the edit and its label must agree with the option in both passes: a column without
    // its edit, or the reverse, fails here.
    EXPECT_EQ(coluna, local);
    EXPECT_EQ(screen->Campos->T09_LOCAL->isHidden(), !local);
    EXPECT_EQ(screen->Campos->LabelLocal->isHidden(), !local);
    auto inclusion = Make<TForm160>();
    EXPECT_EQ(inclusion->Campos->T09_LOCAL->isHidden(), !local);
  }
  DM->vExibirLocal = false;
}

TEST_F(AlterationTest, TheConsultationFollowsEachScrollAndShowsAPhotoStoredElsewhere) {
  std::filesystem::create_directories(Folder() + "FotoAcervo");
  QImage capa(120, 160, QImage::Format_RGB32);
  capa.fill(QColor(200, 120, 40));
  ASSERT_TRUE(capa.save(QString::fromStdString(Folder() + "FotoAcervo/capa.jpg"), "JPG"));
  // The path names a folder that does not exist on this system, while a file of the same name lies
  // in the program folder's FotoAcervo. The picture can only come from there, found by its file
  // name.
  Exec("Update T09_ACER Set T09_Foto = 'C:\\Quorvel8\\FotoAcervo\\capa.jpg' Where T09_NumAcervo = " +
       std::to_string(capitu));
  auto screen = Make<TForm166>();
  screen->BotaoFiltrarClick();
  // With the filter left untouched the search lists both items, by title.
  EXPECT_EQ(Values(*screen->ClientDS1, "T09_Titulo"), (Rows{"ANTOLOGIA", "DOM CASMURRO"}));
  EXPECT_EQ(Values(*screen->Listas->ClientDS2, "T05_Autor"), Rows{"ANA SILVEIRA"});
  // Moving to another row is enough: the author and topic lists follow without a further call.
  screen->ClientDS1->Next();
  EXPECT_EQ(Values(*screen->Listas->ClientDS2, "T05_Autor"),
            (Rows{"JOSE SILVA", "MACHADO DE ASSIS"}));
  EXPECT_EQ(Values(*screen->Listas->ClientDS3, "T12_Indice"), (Rows{"CAPITU", "ESCOBAR"}));
  screen->BotaoDetalhaConsultaClick();
  ASSERT_EQ(screen->PageControl1->ActivePage(), screen->TabSheet2);
  EXPECT_TRUE(screen->Campos->frNome->ReadOnly());
  // The consultation does not create the controls that serve for editing, so these pointers are
  // null; code shared between the screens has to test them before use.
  EXPECT_EQ(screen->Campos->BotaoAdicionaAutor, nullptr);
  EXPECT_EQ(screen->Campos->CheckBoxReplicar, nullptr);
  EXPECT_FALSE(screen->Campos->Image1->isHidden());
  EXPECT_FALSE(screen->Campos->Image1->Empty());
  // Showing the photo must not copy it: the folder still holds the single file saved above.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder() + "FotoAcervo"),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(Count("T09_ACER", " Where T09_Foto = 'C:\\Quorvel8\\FotoAcervo\\capa.jpg'"), 1)
      << "the consultation writes nothing";
}

TEST_F(CollectionScreensTest, AChosenCoverIsCopiedIntoThePhotoFolder) {
  // The source lies outside the photo folder, so that a file found there afterwards must be a
  // copy.
  const std::string origem = Folder() + "origem";
  std::filesystem::create_directories(origem);
  QImage capa(100, 140, QImage::Format_RGB32);
  capa.fill(QColor(40, 80, 160));
  ASSERT_TRUE(capa.save(QString::fromStdString(origem + "/livro.jpg"), "JPG"));
  auto screen = Make<TForm160>();
  // Queued for the file dialog that the next click opens.
  service->AnswerFile(origem + "/livro.jpg");
  screen->Campos->BotaoLocalizaFotoClick();
  // The row gets the path built with PastaFotoAcervo(), not the place the picture was chosen from.
  EXPECT_EQ(screen->ClientDS1->FieldByName("T09_Foto")->AsString(),
            PastaFotoAcervo() + "livro.jpg");
  EXPECT_TRUE(std::filesystem::exists(Folder() + "FotoAcervo/livro.jpg"));
  EXPECT_FALSE(screen->Campos->Image1->Empty());
}

// Three items, each with a different possible obstacle to deletion: one with an open loan, one
// written off, and one reserved that also has a loan already returned. Just the open loan is
// expected to stop it.
class DeletionTest : public CollectionScreensTest {
 protected:
  DeletionTest() {
    emprestado = Item("DOM CASMURRO", 1);
    baixado = Item("D'AVILA CONTOS", 2, ", T09_Baixa", ", '2024-03-02'");
    reservado = Item("IRACEMA", 3);
    Exec("Update T09_ACER Set T09_Reservado = True Where T09_NumAcervo = " +
         std::to_string(reservado));
    Exec("Insert Into T13_MOVM (T13_NumLeitor, T13_Data) Values (1, '2024-03-10')");
    // A loan row without a return date is an open loan. The item's own T09_Emprestado stays False,
    // so a refusal has to come from this row and not from the flag.
    Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao) Values (" +
         Column("Select Max(T13_NumEmprestimo) From T13_MOVM").at(0) + ", " +
         std::to_string(emprestado) + ", '2024-03-17')");
    // A returned loan does not hold the reserved item.
    Exec("Insert Into T11_MOVI (T11_NumEmprestimo, T11_NumAcervo, T11_Previsao, T11_Devolucao) "
         "Values (1, " + std::to_string(reservado) + ", '2024-03-01', '2024-03-02')");
  }
  static std::string Exclusao(int item) {
    // Empty for a live item, otherwise the date of deletion as text. A deleted item keeps its row,
    // which is what makes the undo possible.
    return Column("Select T09_Exclusao From T09_ACER Where T09_NumAcervo = " +
                  std::to_string(item)).at(0);
  }
  int emprestado = 0, baixado = 0, reservado = 0;
};

TEST_F(DeletionTest, AnItemOnLoanIsRefusedOthersAreDeletedAndRestored) {
  ClearFlag("T03_AtualizaAcervo");
  auto screen = Make<TForm164>();
  screen->frFiltro->SetText(std::to_string(emprestado));
  screen->BotaoFiltrarClick();
  service->Answer(mrOk);
  screen->BotaoExcluiClick();
  EXPECT_EQ(Said(), Rows{"Este item do acervo se encontra emprestado neste momento.\r\rPor este "
                         "motivo a exclusão não pode ser realizada."});
  // The refusal is shown with the type of a question although there is nothing to choose.
  EXPECT_EQ(service->Shown().back().type, mtConfirmation);
  // The refused item stays live, and the flag below stays clear because nothing changed.
  EXPECT_EQ(Exclusao(emprestado), "");
  EXPECT_FALSE(Flag("T03_AtualizaAcervo"));

  // Neither a write-off nor a reservation holds an item back, and the returned loan does not
  // count.
  for (int item : {baixado, reservado}) {
    SCOPED_TRACE(item);
    screen->frFiltro->SetText(std::to_string(item));
    screen->BotaoFiltrarClick();
    service->Answer(mrYes);
    screen->BotaoExcluiClick();
    EXPECT_EQ(Said(), Rows{"Confirma a exclusão ?"});
    // Deleting puts the date into the row instead of removing it.
    EXPECT_EQ(Exclusao(item), "15/03/2024");
    EXPECT_EQ(screen->frAviso->text().toStdString(), kSemInformacoes) << "listed again, empty";
  }
  EXPECT_TRUE(Flag("T03_AtualizaAcervo"));

  ClearFlag("T03_AtualizaAcervo");
  auto undo = Make<TForm168>();
  // Both items deleted above could be listed here; the text fits one of them, so the other can
  // show that the undo touches the chosen item alone.
  undo->frFiltro->SetText("D'AV");  // a quote stays inside the literal
  undo->BotaoFiltrarClick();
  EXPECT_EQ(Values(*undo->ClientDS1, "T09_Titulo"), Rows{"D'AVILA CONTOS"});
  service->Answer(mrYes);
  // In this screen the same handler restores the item, as the question it asks tells.
  undo->BotaoExcluiClick();
  EXPECT_EQ(Said(), Rows{"Confirma a reintegração do item do acervo ?"});
  EXPECT_EQ(Exclusao(baixado), "");
  EXPECT_EQ(Exclusao(reservado), "15/03/2024");
  EXPECT_TRUE(Flag("T03_AtualizaAcervo"));
}

TEST(CollectionActionText, FiltersByNumberOrTitleWithQuotesDoubled) {
  // The first argument picks live items (false) or deleted ones (true). An empty filter adds
  // neither a condition nor an order.
  EXPECT_EQ(TCollectionAction::ListaSQL(false, ""),
            "Select T09_Titulo, T09_Exemplar, T09_Volume, T09_Edicao, T09_Tombo, T09_CDD, "
            "T09_NumAcervo, T09_Exclusao   From T09_ACER Where T09_Exclusao is Null ");
  // A filter made of digits is taken as an item number: it is compared for equality, and the order
  // is by number. The list of deleted items also does without T09_CDD.
  EXPECT_EQ(TCollectionAction::ListaSQL(true, "12"),
            "Select T09_Titulo, T09_Exemplar, T09_Volume, T09_Edicao, T09_Tombo, "
            "T09_NumAcervo, T09_Exclusao   From T09_ACER Where T09_Exclusao is not Null and "
            "T09_NumAcervo = 12 Order By T09_NumAcervo ");
  // Other text is looked for anywhere in the title, in upper case. The quote of D'AV is doubled to
  // D''AV, or it would end the literal early; the number in the order settles equal titles.
  EXPECT_EQ(TCollectionAction::ListaSQL(false, "D'AV"),
            "Select T09_Titulo, T09_Exemplar, T09_Volume, T09_Edicao, T09_Tombo, T09_CDD, "
            "T09_NumAcervo, T09_Exclusao   From T09_ACER Where T09_Exclusao is Null and "
            "Upper(T09_Titulo) like '%D''AV%' Order By T09_Titulo, T09_NumAcervo");
}

}  // namespace
}  // namespace registers_testing
