// The check of a collection item before it is saved: the order of the required fields with the
// control each refusal points at, and the two questions on live duplicates (accession number,
// then title) run on the database.
#include <gtest/gtest.h>

#include <QWidget>

#include <string>

#include "app/registers/collection_checker.h"
#include "app/core/program_rules.h"
#include "tests/app/registers/registers_test_support.h"

namespace {

using registers_testing::RegistersTest;

constexpr const char* kSemData = "  /  /    ";

class CollectionCheckTest : public RegistersTest {
 protected:
  // Items 1..12; item 12 is "O CORTICO" with accession number 500, the others have none (0).
  // A deleted item holds accession number 700 and the title "IRACEMA".
  void SetUp() override {
    for (int i = 1; i <= 11; ++i)
      Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo) Values ('LIVRO " + std::to_string(i) +
           "', 0)");
    Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo) Values ('O CORTICO', 500)");
    Exec("Insert Into T09_ACER (T09_Titulo, T09_Tombo, T09_Exclusao) "
         "Values ('IRACEMA', 700, '2024-01-10')");
  }

  // A check of an otherwise complete item.
  static TContrT09_ACER Check(int32_t numero, int32_t tombo, const std::string& titulo) {
    TContrT09_ACER check(ProgramRules());
    check.ValidarCadastro(numero, tombo, titulo, "15/03/2024", 1, 1, 1, 1);
    return check;
  }
};

TEST_F(CollectionCheckTest, RequiredFieldsRefusedInOrderWithTheirControl) {
  const Variant none = Variant::Null();
  struct Case {
    std::string titulo;
    Variant editora, classif, tipo, idioma;
    std::string data;
    int32_t foco;
    std::string mensagem;
  };
  // Each case leaves out one field and every field after it: the earliest wins.
  const Case cases[] = {
      {"   ", none, none, none, none, kSemData, 1, "O título do acervo precisa ser informado."},
      {"NOVO", none, none, none, none, kSemData, 2, "A editora precisa ser informada."},
      {"NOVO", 1, none, none, none, kSemData, 3,
       "A classificação literária precisa ser informada."},
      {"NOVO", 1, 1, none, none, kSemData, 4, "O tipo de item precisa ser informado."},
      {"NOVO", 1, 1, 1, none, kSemData, 5, "O idioma precisa ser informado."},
      {"NOVO", 1, 1, 1, 1, kSemData, 6, "A data da aquisição precisa ser informada."},
  };
  for (const Case& c : cases) {
    TContrT09_ACER check(ProgramRules());
    EXPECT_FALSE(check.ValidarCadastro(0, 0, c.titulo, c.data, c.editora, c.classif, c.tipo,
                                       c.idioma))
        << c.foco;
    EXPECT_EQ(check.MSG_Foco, c.foco);
    EXPECT_EQ(check.MSG_Mensagem, c.mensagem);
  }
  // Key 0 is a choice, not a missing value.
  TContrT09_ACER check(ProgramRules());
  EXPECT_TRUE(check.ValidarCadastro(0, 0, "NOVO", "15/03/2024", 0, 0, 0, 0)) << check.MSG_Mensagem;
}

TEST_F(CollectionCheckTest, DuplicateAccessionNumberAsksBeforeAndInsteadOfTheTitle) {
  // Same accession number and same title: only the accession question is asked, naming the item.
  TContrT09_ACER check = Check(0, 500, "O CORTICO");
  EXPECT_EQ(check.MSG_Foco, 7);
  EXPECT_EQ(check.MSG_Mensagem,
            "O número de tombo já foi cadastrado anteriormente \rcom o item do acervo número "
            "000012\rDeseja prosseguir com o cadastramento ?");

  // The item being altered does not count against itself.
  TContrT09_ACER own(ProgramRules());
  EXPECT_TRUE(own.ValidarCadastro(12, 500, "O CORTICO", "15/03/2024", 1, 1, 1, 1))
      << own.MSG_Mensagem;
  EXPECT_EQ(Check(5, 500, "LIVRO 5").MSG_Foco, 7);

  // Accession number 0 is "none": eleven items share it and nothing is asked; a deleted item's
  // number is free again.
  TContrT09_ACER zero(ProgramRules());
  EXPECT_TRUE(zero.ValidarCadastro(0, 0, "NOVO", "15/03/2024", 1, 1, 1, 1)) << zero.MSG_Mensagem;
  TContrT09_ACER deleted(ProgramRules());
  EXPECT_TRUE(deleted.ValidarCadastro(0, 700, "IRACEMA", "15/03/2024", 1, 1, 1, 1))
      << deleted.MSG_Mensagem;
}

TEST_F(CollectionCheckTest, DuplicateTitleAsksNamingTheOtherItem) {
  for (int32_t tombo : {0, 501}) {
    TContrT09_ACER check = Check(0, tombo, "O CORTICO");
    EXPECT_EQ(check.MSG_Foco, 8) << tombo;
    EXPECT_EQ(check.MSG_Mensagem,
              "Um título com este nome já foi cadastrado \ranteriormente com o número "
              "000012\rDeseja prosseguir com o cadastramento ?");
  }
  EXPECT_EQ(Check(3, 0, "O CORTICO").MSG_Foco, 8);
  TContrT09_ACER own(ProgramRules());
  EXPECT_TRUE(own.ValidarCadastro(12, 0, "O CORTICO", "15/03/2024", 1, 1, 1, 1));
}

TEST_F(CollectionCheckTest, DatabaseFailureRefusesWithTheEngineMessage) {
  Exec("Drop Table T09_ACER");
  TContrT09_ACER check(ProgramRules());
  EXPECT_FALSE(check.ValidarCadastro(0, 0, "NOVO", "15/03/2024", 1, 1, 1, 1));
  EXPECT_EQ(check.MSG_Foco, 0);
  EXPECT_EQ(check.MSG_Mensagem.rfind(
                "Ocorreu um erro no acesso ao banco de dados.\rMensagem original: ", 0),
            0u)
      << check.MSG_Mensagem;
}

}  // namespace
