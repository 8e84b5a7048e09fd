// The collection search: the exact text of every mode, with and without a filter, and each text
// run on the engine through the data module's query over a small collection, with the items and
// the order expected.
#include <gtest/gtest.h>

#include <QWidget>

#include <string>
#include <vector>

#include "app/registers/collection_search.h"
#include "tests/app/registers/registers_test_support.h"

namespace {

using registers_testing::RegistersTest;

const std::string kBase =
    "Select T09.*, T07_Classificacao, T06_Editora, T08_TipoItem      From T09_ACER T09, T07_CLAS "
    "T07, T06_EDIT T06, T08_TIPO T08 Where T09_NumClassific = T07_NumClassific and T09_NumEditora  "
    " = T06_NumEditora   and T09_NumTipoItem  = T08_NumTipoItem  and T09_Exclusao is Null ";
const std::string kPorTitulo = " Order By T09_Titulo       ";
const std::string kIndice =
    "and T09_NumAcervo in (Select Distinct T12_NumAcervo From T12_INDC  Where Upper(T12_Indice) "
    "like ";
const std::string kAutor =
    "and T09_NumAcervo in (Select T10_NumAcervo From T10_AUAC, T05_AUTO  Where  T10_NumAutor = "
    "T05_NumAutor and  Upper(T05_Autor) like ";

struct TextCase {
  int modo;
  std::string filtro;
  std::string sql;
};

TEST(CollectionSearchText, EveryModeWithAndWithoutFilter) {
  const TextCase cases[] = {
      // A blank filter (or one of blanks) adds no condition, only the mode's order...
      {0, "", kBase + " Order By T09_Titulo, T09_Volume "},
      {1, "   ", kBase + " Order By T09_NumAcervo    "},
      {2, "", kBase + " and T09_Emprestado = True" + kPorTitulo},
      {3, "", kBase + " Order By T06_Editora      "},
      {4, "", kBase + " Order By T08_TipoItem     "},
      {5, "", kBase + " Order By T07_Classificacao"},
      {6, "", kBase + kPorTitulo},
      {9, "", kBase + " Order By T09_Tombo        "},
      {10, "", kBase + " Order By T09_CDD          "},
      {11, "", kBase + " Order By T09_Cutter       "},
      // ...but the index and author sub-selects are always there, on an empty pattern.
      {7, "", kBase + kIndice + "'' )" + kPorTitulo},
      {8, " ", kBase + kAutor + "'' )" + kPorTitulo},
      // Numbers are rebuilt from the integer read; anything else reads as 0.
      {1, "12", kBase + "and T09_NumAcervo     =    12 Order By T09_NumAcervo    "},
      {1, "12A", kBase + "and T09_NumAcervo     =    0 Order By T09_NumAcervo    "},
      {1, "1' or 1=1", kBase + "and T09_NumAcervo     =    0 Order By T09_NumAcervo    "},
      {9, " 500 ", kBase + "and T09_Tombo         =    500 Order By T09_Tombo        "},
      // Text values are quoted with inner quotes doubled; only the title upper-cases the pattern.
      {0, "d'av", kBase + "and Upper(T09_Titulo) like '%D''AV%' Order By T09_Titulo, T09_Volume "},
      {2, "X'", kBase + " and T09_Emprestado = True" + kPorTitulo},
      {3, "O'", kBase + "and T06_Editora       like '%O''%' Order By T06_Editora      "},
      {4, "O'", kBase + "and T08_TipoItem      like '%O''%' Order By T08_TipoItem     "},
      {5, "O'", kBase + "and T07_Classificacao like '%O''%' Order By T07_Classificacao"},
      {6, "o'",
       kBase + "and (T09_Palavras1    like '%o''%' or  T09_Palavras2    like '%o''%' or  "
               "T09_Palavras3    like '%o''%' or  T09_Palavras4    like '%o''%' or  "
               "T09_Palavras5    like '%o''%')" + kPorTitulo},
      {7, "D'A", kBase + kIndice + "'%D''A%' )" + kPorTitulo},
      {8, "SILVA", kBase + kAutor + "'%SILVA%' )" + kPorTitulo},
      {8, "D'A", kBase + kAutor + "'%D''A%' )" + kPorTitulo},
      {10, "O'",
       kBase + "and (T09_CDD          like '%O''%' or  T09_CDU          like '%O''%')" +
           " Order By T09_CDD          "},
      {11, "a'", kBase + "and Upper(T09_Cutter) like '%a''%' Order By T09_Cutter       "},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(SqlPesquisaAcervo(c.modo, c.filtro), c.sql) << c.modo << " [" << c.filtro << "]";

  EXPECT_EQ(SqlIndiceFiltrado("D'A"),
            "Select Distinct T12_NumAcervo, T12_Pagina, T12_Indice From T12_INDC Where "
            "T12_NumAcervo = :pNumAcervo and Upper(T12_Indice) like '%D''A%'");
}

// The item numbers a text lists, in its order, read through the data module's query.
std::vector<std::string> Itens(const std::string& sql) {
  qdb::TQDBQuery& query = *DM->Query0;
  query.Close();
  query.SetSQLText(sql);
  query.Open();
  std::vector<std::string> numeros;
  for (query.First(); !query.Eof(); query.Next())
    numeros.push_back(query.FieldByName("T09_NumAcervo")->AsString());
  query.Close();
  return numeros;
}

class CollectionSearchTest : public RegistersTest {
 protected:
  // Publishers, classifications and item types 1..3; five authors; seven items:
  //  1 DOM CASMURRO    lent, accession 12, keyword in the fourth field, CDD, cutter in lower case
  //  2 BRAS CUBAS      accession 30, keyword in the first field, CDU
  //  3 ANTOLOGIA       lent and written off, accession 0
  //  4 APAGADO         lent but deleted: never listed
  //  5 ORFAO           its publisher is missing: never listed
  //  6 D'AVILA CONTOS  accession 40
  //  7 VAZIO           no authors, no topics
  void SetUp() override {
    for (const char* nome : {"ATICA", "SARAIVA", "SARAIVA JR"})
      Exec(std::string("Insert Into T06_EDIT (T06_Editora) Values ('") + nome + "')");
    for (const char* nome : {"ROMANCE", "POESIA", "POESIA LIRICA"})
      Exec(std::string("Insert Into T07_CLAS (T07_Classificacao) Values ('") + nome + "')");
    for (const char* nome : {"LIVRO", "REVISTA", "MAPA"})
      Exec(std::string("Insert Into T08_TIPO (T08_TipoItem) Values ('") + nome + "')");
    for (const char* nome :
         {"MACHADO DE ASSIS", "JOSE SILVA", "MARIA SILVEIRA", "JOAO D''ABREU", "Ana Silva"})
      Exec(std::string("Insert Into T05_AUTO (T05_Autor) Values ('") + nome + "')");
    const std::string colunas =
        "Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_NumEditora, T09_NumClassific, "
        "T09_NumTipoItem, T09_Emprestado, T09_Palavras1, T09_Palavras4, T09_CDD, T09_CDU, "
        "T09_Cutter, T09_Baixa, T09_Exclusao) Values ";
    Exec(colunas + "('DOM CASMURRO', 12, 1, 1, 1, True, null, 'CIUME E TRAICAO', '869.3', null, "
                   "'a848d', null, null)");
    Exec(colunas + "('BRAS CUBAS', 30, 2, 1, 1, False, 'MEMORIAS', null, null, '821.134', "
                   "null, null, null)");
    Exec(colunas + "('ANTOLOGIA', 0, 1, 2, 2, True, null, null, null, null, null, "
                   "'2024-02-01', null)");
    Exec(colunas + "('APAGADO', 50, 1, 1, 1, True, 'MEMORIAS', null, null, null, null, null, "
                   "'2024-02-01')");
    Exec(colunas + "('ORFAO', 60, 99, 1, 1, True, 'MEMORIAS', null, null, null, null, null, "
                   "null)");
    Exec(colunas + "('D''AVILA CONTOS', 40, 3, 3, 1, False, null, null, null, null, null, "
                   "null, null)");
    Exec(colunas + "('VAZIO', 70, 1, 1, 3, False, null, null, null, null, null, null, null)");
    for (const char* par : {"1, 1", "1, 4", "2, 1", "2, 2", "3, 3", "4, 2", "5, 2", "6, 2",
                            "6, 5"})
      Exec(std::string("Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (") + par + ")");
    for (const char* topico : {"1, 10, 'CAPITU'", "1, 20, 'ESCOBAR'", "2, 5, 'Capitulo um'",
                               "3, 1, 'PREFACIO'", "4, 2, 'CAPITU'"})
      Exec(std::string("Insert Into T12_INDC (T12_NumAcervo, T12_Pagina, T12_Indice) Values (") +
           topico + ")");
  }
};

using Rows = std::vector<std::string>;

TEST_F(CollectionSearchTest, EachModeListsTheMatchingLiveItemsInItsOrder) {
  const struct {
    int modo;
    std::string filtro;
    Rows itens;
  } cases[] = {
      // Blank filters list every live item whose publisher, classification and type exist
      // (written off included, deleted and orphaned not), in the mode's order.
      {0, "", {"3", "2", "6", "1", "7"}},
      {1, "", {"1", "2", "3", "6", "7"}},
      {9, "", {"3", "1", "2", "6", "7"}},
      {0, "cas", {"1"}},
      {0, "D'AV", {"6"}},
      {1, "2", {"2"}},
      {1, "12A", {}},
      {2, "", {"3", "1"}},
      {3, "SARA", {"2", "6"}},
      {4, "REV", {"3"}},
      {5, "POE", {"3", "6"}},
      {6, "TRAI", {"1"}},
      {6, "MEMO", {"2"}},
      {7, "CAPITU", {"2", "1"}},
      {7, "", {}},
      {8, "SILV", {"3", "2", "6"}},
      {8, "D'AB", {"1"}},
      {8, "", {}},
      {9, "12", {"1"}},
      {10, "869", {"1"}},
      {10, "821", {"2"}},
      {11, "A848", {"1"}},
      {6, "X'Y", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Itens(SqlPesquisaAcervo(c.modo, c.filtro)), c.itens)
        << c.modo << " [" << c.filtro << "]";
}

TEST_F(CollectionSearchTest, SideListsOfTheCurrentItem) {
  const auto topicos = [](const std::string& sql, int numero) {
    qdb::TQDBQuery& query = *DM->Query0;
    query.Close();
    query.SetSQLText(sql);
    query.ParamByName("pNumAcervo")->SetAsInteger(numero);
    query.Open();
    Rows linhas;
    for (query.First(); !query.Eof(); query.Next())
      linhas.push_back(query.FieldByName("T12_Pagina")->AsString() + " " +
                       query.FieldByName("T12_Indice")->AsString());
    query.Close();
    return linhas;
  };
  // In the index mode only the current item's topics that match are shown beside the list.
  EXPECT_EQ(topicos(SqlIndiceFiltrado("CAPITU"), 1), Rows{"10 CAPITU"});
  EXPECT_EQ(topicos(SqlIndiceFiltrado("CAPITU"), 2), Rows{"5 Capitulo um"});
  EXPECT_EQ(topicos(kSqlIndiceDoItem, 1), (Rows{"10 CAPITU", "20 ESCOBAR"}));

  qdb::TQDBQuery& query = *DM->Query0;
  query.Close();
  query.SetSQLText(kSqlAutoresDoItem);
  query.ParamByName("pNumAcervo")->SetAsInteger(2);
  query.Open();
  Rows autores;
  for (query.First(); !query.Eof(); query.Next())
    autores.push_back(query.FieldByName("T05_Autor")->AsString());
  query.Close();
  EXPECT_EQ(autores, (Rows{"JOSE SILVA", "MACHADO DE ASSIS"}));
}

// Names and titles with the Portuguese letters, stored in capitals as the screens type them and
// in the mixed case of older or imported rows: every mode that takes text finds them by the
// filter typed in capitals (as its edit makes it), accents and all. The modes that upper-case the
// column (title, index, author, cutter) find the rows stored in lower case too.
class AccentedSearchTest : public RegistersTest {
 protected:
  //  1 CORAÇÃO DE ESTUDANTE  ÉDITIONS ÂNCORA, POESIA LÍRICA, MÍDIA; keyword AÇÃO; topic CAPÍTULO
  //                          ÚNICO; cutter c837ç; by CECÍLIA MEIRELES
  //  2 memórias póstumas     ATICA, ROMANCE, LIVRO; topic ciúme à noite; by Érico Veríssimo
  //  3 OU ISTO OU AQUILO     ATICA, ROMANCE, LIVRO; by JOÃO GUIMARÃES ROSA and Cecília Meireles
  void SetUp() override {
    for (const char* row : {
             "Insert Into T06_EDIT (T06_Editora) Values ('ÉDITIONS ÂNCORA')",
             "Insert Into T06_EDIT (T06_Editora) Values ('ATICA')",
             "Insert Into T07_CLAS (T07_Classificacao) Values ('POESIA LÍRICA')",
             "Insert Into T07_CLAS (T07_Classificacao) Values ('ROMANCE')",
             "Insert Into T08_TIPO (T08_TipoItem) Values ('MÍDIA')",
             "Insert Into T08_TIPO (T08_TipoItem) Values ('LIVRO')",
             "Insert Into T05_AUTO (T05_Autor) Values ('CECÍLIA MEIRELES')",
             "Insert Into T05_AUTO (T05_Autor) Values ('Érico Veríssimo')",
             "Insert Into T05_AUTO (T05_Autor) Values ('JOÃO GUIMARÃES ROSA')",
             "Insert Into T05_AUTO (T05_Autor) Values ('Cecília Meireles')",
             "Insert Into T09_ACER (T09_Titulo, T09_NumEditora, T09_NumClassific, "
             "T09_NumTipoItem, T09_Palavras2, T09_Cutter) Values ('CORAÇÃO DE ESTUDANTE', 1, 1, "
             "1, 'AÇÃO', 'c837ç')",
             "Insert Into T09_ACER (T09_Titulo, T09_NumEditora, T09_NumClassific, "
             "T09_NumTipoItem) Values ('memórias póstumas', 2, 2, 2)",
             "Insert Into T09_ACER (T09_Titulo, T09_NumEditora, T09_NumClassific, "
             "T09_NumTipoItem) Values ('OU ISTO OU AQUILO', 2, 2, 2)",
             "Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (1, 1)",
             "Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (2, 2)",
             "Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (3, 3)",
             "Insert Into T10_AUAC (T10_NumAcervo, T10_NumAutor) Values (3, 4)",
             "Insert Into T12_INDC (T12_NumAcervo, T12_Pagina, T12_Indice) Values (1, 3, "
             "'CAPÍTULO ÚNICO')",
             "Insert Into T12_INDC (T12_NumAcervo, T12_Pagina, T12_Indice) Values (2, 9, "
             "'ciúme à noite')",
         })
      Exec(row);
  }
};

TEST_F(AccentedSearchTest, EveryTextModeFindsThePortugueseLetters) {
  const struct {
    int modo;
    const char* filtro;
    Rows itens;
  } cases[] = {
      {mpaTitulo, "CORAÇÃO", {"1"}},
      {mpaTitulo, "MEMÓRIAS PÓSTUMAS", {"2"}},
      {mpaTitulo, "póst", {"2"}},  // the title mode upper-cases the filter itself
      {mpaEditora, "ÂNCORA", {"1"}},
      {mpaEditora, "ÉDITIONS", {"1"}},
      {mpaTipoItem, "MÍDIA", {"1"}},
      {mpaClassificacao, "LÍRICA", {"1"}},
      {mpaPalavraChave, "AÇÃO", {"1"}},
      {mpaIndice, "ÚNICO", {"1"}},
      {mpaIndice, "CIÚME À", {"2"}},
      {mpaAutor, "CECÍLIA", {"1", "3"}},
      {mpaAutor, "CECÍ", {"1", "3"}},
      {mpaAutor, "CECÍLIA MEIRELES", {"1", "3"}},
      {mpaAutor, "ÉRICO VERÍSSIMO", {"2"}},
      {mpaAutor, "GUIMARÃES", {"3"}},
      {mpaCutter, "837Ç", {"1"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Itens(SqlPesquisaAcervo(c.modo, c.filtro)), c.itens)
        << c.modo << " [" << c.filtro << "]";
}

}  // namespace

