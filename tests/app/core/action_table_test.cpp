// The action and ribbon tables against the list of the program's actions: every caption byte for
// byte (a user's denials and the tabs name actions by caption), every action on the ribbon once.
#include "app/core/action_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// The register actions follow one pattern: "<verb> de " + noun.
struct RegisterRow {
  // Stem of the action name; ExpectedActions appends a suffix to it, so "CAD_Autores" becomes
  // "CAD_Autores_Inc", "CAD_Autores_Alt" and so on. It must match the action table exactly, since
  // the finished name is the lookup key.
  const char* prefix;
  // Goes into the caption as it stands, accents included, after "Inclusão de ", "Alteração de "
  // and the other verbs. A change here changes every expected caption of that register.
  const char* noun;
  // True for Leitores and Acervo only; each true adds one more expected action.
  bool undo;  // has _Des
  // False for Acervo only, so no "CAD_Acervo_Con" is expected. The first test also checks that
  // looking that name up finds nothing.
  bool consultation;  // has _Con
};

// The eight rows expand to 33 actions: 3 x 8 for _Inc, _Alt and _Exc, 7 for _Con and 2 for _Des.
// With the 75 entries of kOthers that makes the 108 the tests count on, so a new row or flag means
// raising that number as well.
const RegisterRow kRegisters[] = {
    {"CAD_Leitores", "Leitores", true, true},
    {"CAD_TipoItem", "Tipos de Itens", false, true},
    {"CAD_Autores", "Autores", false, true},
    {"CAD_Editoras", "Editoras", false, true},
    {"CAD_ClassificLiteraria", "Classificação Literária", false, true},
    {"CAD_Idiomas", "Idiomas", false, true},
    {"CAD_Acervo", "Itens do Acervo", true, false},
    {"CAD_Turmas", "Turmas", false, true},
};

// Every other action, as the program's list gives it: name, category, caption.
const std::map<std::string, std::pair<std::string, std::string>> kOthers = {
    {"MOV_ConsultaAcervo", {"2 Movimentacao", "Consulta Acervo"}},
    {"MOV_EmprestimoNumero_Inc", {"2 Movimentacao", "Inclusão de Empréstimos - Por Número"}},
    {"MOV_EmprestimoTombo_Inc", {"2 Movimentacao", "Inclusão de Empréstimos - Por Tombo"}},
    {"MOV_EmprestimoNome_Inc", {"2 Movimentacao", "Inclusão de Empréstimos - Por Nome"}},
    {"MOV_Emprestimo_Exc", {"2 Movimentacao", "Exclusão de Empréstimos"}},
    {"MOV_Emprestimo_Con", {"2 Movimentacao", "Consulta de Empréstimos"}},
    {"MOV_DevolucaoNumero", {"2 Movimentacao", "Devoluções - Por Número"}},
    {"MOV_DevolucaoTombo", {"2 Movimentacao", "Devoluções - Por Tombo"}},
    {"MOV_DevolucaoNome", {"2 Movimentacao", "Devoluções - Por Nome"}},
    {"MOV_DevolucaoCon", {"2 Movimentacao", "Consulta Devoluções"}},
    {"MOV_RenovacaoNumero", {"2 Movimentacao", "Renovações - Por Número"}},
    {"MOV_RenovacaoTombo", {"2 Movimentacao", "Renovações - Por Tombo"}},
    {"MOV_RenovacaoNome", {"2 Movimentacao", "Renovações - Por Nome"}},
    {"MOV_ReservaNumero", {"2 Movimentacao", "Reservas - Por Número"}},
    {"MOV_ReservaTombo", {"2 Movimentacao", "Reservas - Por Tombo"}},
    {"MOV_ReservaNome", {"2 Movimentacao", "Reservas - Por Nome"}},
    {"MOV_Reserva_Exc", {"2 Movimentacao", "Exclusão de Reservas"}},
    {"MOV_Reserva_Con", {"2 Movimentacao", "Consulta Reservas"}},
    {"MOV_GerenciarMultasApagar", {"2 Movimentacao", "Gerenciamento das Multas"}},
    {"MOV_ConsultarMultasPagas", {"2 Movimentacao", "Consulta Multas Pagas"}},
    {"REL4_Leitor", {"4 Relatorios", "Relação dos Leitores"}},
    {"REL4_AniversariantesMes", {"4 Relatorios", "Aniversariantes do Mês"}},
    {"REL4_FichaLeitor", {"4 Relatorios", "Ficha dos Leitores"}},
    {"REL4_Autor", {"4 Relatorios", "Relação dos Autores"}},
    {"REL4_Editora", {"4 Relatorios", "Relação das Editoras"}},
    {"REL4_ClassificaoLiteraria", {"4 Relatorios", "Relação das Classificações Literárias"}},
    {"REL4_TiposItens", {"4 Relatorios", "Relação dos Tipos dos Itens"}},
    {"REL4_EtiquetaLeitores", {"4 Relatorios", "Etiquetas dos Leitores"}},
    {"REL5_AcervoGeral", {"5 Relatorios", "A  Geral"}},
    {"REL5_AcervoAutor", {"5 Relatorios", "B  Por Autor"}},
    {"REL5_AcervoEditora", {"5 Relatorios", "C  Por Editora"}},
    {"REL5_AcervoClassif", {"5 Relatorios", "D  Por Classif. Literária"}},
    {"REL5_AcervoTipoItem", {"5 Relatorios", "E  Por Tipo do Item"}},
    {"REL5_AcervoBaixados", {"5 Relatorios", "F  Itens Baixados"}},
    {"REL5_AcervoTombo", {"5 Relatorios", "G  Por Número de Tombo"}},
    {"REL5_AgrupadoTitulo", {"5 Relatorios", "H  Agrupado por Título"}},
    {"REL5_AcervoTotalClassiLit",
     {"5 Relatorios", "I   Total de Itens do Acervo - Por Classif. Literária"}},
    {"REL5_AcervoTomboMod2", {"5 Relatorios", "J  Por Tombo Mod. II"}},
    {"REL5_AcervoClassifMod2", {"5 Relatorios", "K  Por Classif. Literária Mod. II"}},
    {"REL5_AcervoAutorMod2", {"5 Relatorios", "L  Por Autor Mod. II"}},
    {"REL5_AcervoAutorMod3", {"5 Relatorios", "M Por Autor Mod. III"}},
    {"REL5_AcervoFichaLivro", {"5 Relatorios", "N  Ficha do Livro"}},
    {"REL5_AcervoTipoItemMod2", {"5 Relatorios", "O  Por Tipo do Item Mod. II"}},
    {"REL5_AcervoLocal", {"5 Relatorios", "Z  Por Local"}},
    {"REL6_ItensEmprestados", {"6 Relatorios", "Itens Atualmente Emprestados"}},
    {"REL6_ItensMaisEmprestados", {"6 Relatorios", "Itens Mais Emprestados"}},
    {"REL6_HistoricoEmprestimosPeriodo", {"6 Relatorios", "Histórico dos Empréstimos por Período"}},
    {"REL6_HistoricoEmprestimosItemAcervo",
     {"6 Relatorios", "Histórico dos Empréstimos por Item do Acervo"}},
    {"REL6_HistoricoEmprestimosLeitor", {"6 Relatorios", "Histórico dos Empréstimos por Leitor"}},
    {"REL6_HistoricoEmprestimosTurma", {"6 Relatorios", "Histórico dos Empréstimos por Turma"}},
    {"REL6_CartaCobranca", {"6 Relatorios", "Emissão da Carta de Cobrança"}},
    {"REL6_ItensReservados", {"6 Relatorios", "Itens Reservados"}},
    {"REL6_ReciboEmprestimos", {"6 Relatorios", "Recibo de Empréstimos"}},
    {"REL6_ReciboDevolucao", {"6 Relatorios", "Recibo de Devoluções"}},
    {"REL6_RelacaoMultasAReceber", {"6 Relatorios", "Relação das Multas a Receber"}},
    {"REL6_RelacaoMultasRecebidas", {"6 Relatorios", "Relação das Multas Recebidas"}},
    {"REL6_GeradorEtiquetas", {"6 Relatorios", "Gerador de Novos Modelos de Etiquetas"}},
    {"REL6_EtiquetaCodBarras", {"6 Relatorios", "Etiquetas com Código de Barras"}},
    {"REL6_EtiquetaCDD", {"6 Relatorios", "Etiquetas com a Classif. CDD/CUTTER"}},
    {"REL6_GeradorCarteirinha", {"6 Relatorios", "Gerador de Novos Modelos de Carteirinhas"}},
    {"REL6_CarteirinhaLeitor", {"6 Relatorios", "Emissão da Carteirinha do Leitor"}},
    {"FER_AlteraSenha", {"8 Ferramenta", "Alteração de Senha"}},
    {"FER_CadastraUsuario_Inc", {"8 Ferramenta", "Inclusão de Usuários"}},
    {"FER_CadastraUsuario_Alt", {"8 Ferramenta", "Alteração de Usuários"}},
    {"FER_CadastraUsuario_Exc", {"8 Ferramenta", "Exclusão de Usuários"}},
    {"FER_Backup", {"8 Ferramenta", "Realiza Cópia de Segurança (Backup)"}},
    {"FER_Restore", {"8 Ferramenta", "Restaura Cópia de Segurança (Restore)"}},
    {"FER_Reordena", {"8 Ferramenta", "Reordena Arquivos"}},
    {"FER_EnviarEmail", {"8 Ferramenta", "Envia e-mail ao Suporte Técnico"}},
    {"SIS_Configura", {"9 Sistema", "Configuração do Sistema"}},
    {"SIS_Historico", {"9 Sistema", "Histórico das Correções e Modificações"}},
    {"SIS_Sobre", {"9 Sistema", "Sobre ..."}},
    {"SIS_Atualiza", {"9 Sistema", "Atualização de Versão"}},
    {"SIS_Skin", {"9 Sistema", "Aparência do Programa"}},
    {"SIS_ExcluiEmprestimos", {"9 Sistema", "Exclui Todos Empréstimos Cadastrados"}},
};

// The screen each action opens, as the program's list gives it (the register rows by verb, then
// the circulation, report, tool and system rows).
const std::map<std::string, std::string> kScreens = {
    {"CAD_Leitores_Inc", "TForm100"},
    {"CAD_Leitores_Alt", "TForm102"},
    {"CAD_Leitores_Exc", "TForm104"},
    {"CAD_Leitores_Con", "TForm106"},
    {"CAD_Leitores_Des", "TForm108"},
    {"CAD_TipoItem_Inc", "TForm110"},
    {"CAD_TipoItem_Alt", "TForm112"},
    {"CAD_TipoItem_Exc", "TForm114"},
    {"CAD_TipoItem_Con", "TForm116"},
    {"CAD_Autores_Inc", "TForm120"},
    {"CAD_Autores_Alt", "TForm122"},
    {"CAD_Autores_Exc", "TForm124"},
    {"CAD_Autores_Con", "TForm126"},
    {"CAD_Editoras_Inc", "TForm130"},
    {"CAD_Editoras_Alt", "TForm132"},
    {"CAD_Editoras_Exc", "TForm134"},
    {"CAD_Editoras_Con", "TForm136"},
    {"CAD_ClassificLiteraria_Inc", "TForm140"},
    {"CAD_ClassificLiteraria_Alt", "TForm142"},
    {"CAD_ClassificLiteraria_Exc", "TForm144"},
    {"CAD_ClassificLiteraria_Con", "TForm146"},
    {"CAD_Idiomas_Inc", "TForm150"},
    {"CAD_Idiomas_Alt", "TForm152"},
    {"CAD_Idiomas_Exc", "TForm154"},
    {"CAD_Idiomas_Con", "TForm156"},
    {"CAD_Acervo_Inc", "TForm160"},
    {"CAD_Acervo_Alt", "TForm162"},
    {"CAD_Acervo_Exc", "TForm164"},
    {"CAD_Acervo_Des", "TForm168"},
    {"CAD_Turmas_Inc", "TForm170"},
    {"CAD_Turmas_Alt", "TForm172"},
    {"CAD_Turmas_Exc", "TForm174"},
    {"CAD_Turmas_Con", "TForm176"},
    {"MOV_EmprestimoNumero_Inc", "TForm200"},
    {"MOV_EmprestimoTombo_Inc", "TForm210"},
    {"MOV_EmprestimoNome_Inc", "TForm220"},
    {"MOV_Emprestimo_Exc", "TForm204"},
    {"MOV_Emprestimo_Con", "TForm206"},
    {"MOV_DevolucaoNumero", "TForm230"},
    {"MOV_DevolucaoTombo", "TForm232"},
    {"MOV_DevolucaoNome", "TForm234"},
    {"MOV_DevolucaoCon", "TForm236"},
    {"MOV_RenovacaoNumero", "TForm240"},
    {"MOV_RenovacaoTombo", "TForm242"},
    {"MOV_RenovacaoNome", "TForm244"},
    {"MOV_ReservaNumero", "TForm250"},
    {"MOV_ReservaTombo", "TForm252"},
    {"MOV_ReservaNome", "TForm254"},
    {"MOV_Reserva_Exc", "TForm256"},
    {"MOV_Reserva_Con", "TForm258"},
    {"MOV_GerenciarMultasApagar", "TForm265"},
    {"MOV_ConsultarMultasPagas", "TForm266"},
    {"REL4_Leitor", "TForm300"},
    {"REL4_AniversariantesMes", "TForm302"},
    {"REL4_FichaLeitor", "TForm305"},
    {"REL4_Autor", "TForm310"},
    {"REL4_Editora", "TForm320"},
    {"REL4_ClassificaoLiteraria", "TForm330"},
    {"REL4_TiposItens", "TForm340"},
    {"REL4_EtiquetaLeitores", "TForm485"},
    {"REL5_AcervoGeral", "TForm400"},
    {"REL5_AcervoAutor", "TForm405"},
    {"REL5_AcervoEditora", "TForm410"},
    {"REL5_AcervoClassif", "TForm415"},
    {"REL5_AcervoTipoItem", "TForm420"},
    {"REL5_AcervoBaixados", "TForm425"},
    {"REL5_AcervoTombo", "TForm402"},
    {"REL5_AgrupadoTitulo", "TForm435"},
    {"REL5_AcervoTotalClassiLit", "TForm417"},
    {"REL5_AcervoTomboMod2", "TForm430"},
    {"REL5_AcervoClassifMod2", "TForm416"},
    {"REL5_AcervoAutorMod2", "TForm408"},
    {"REL5_AcervoAutorMod3", "TForm409"},
    {"REL5_AcervoFichaLivro", "TForm440"},
    {"REL5_AcervoTipoItemMod2", "TForm422"},
    {"REL5_AcervoLocal", "TForm438"},
    {"REL6_ItensEmprestados", "TForm450"},
    {"REL6_ItensMaisEmprestados", "TForm460"},
    {"REL6_HistoricoEmprestimosPeriodo", "TForm455"},
    {"REL6_HistoricoEmprestimosItemAcervo", "TForm456"},
    {"REL6_HistoricoEmprestimosLeitor", "TForm457"},
    {"REL6_HistoricoEmprestimosTurma", "TForm458"},
    {"REL6_CartaCobranca", "TForm495"},
    {"REL6_ItensReservados", "TForm465"},
    {"REL6_ReciboEmprestimos", "TForm385"},
    {"REL6_ReciboDevolucao", "TForm387"},
    {"REL6_RelacaoMultasAReceber", "TForm500"},
    {"REL6_RelacaoMultasRecebidas", "TForm505"},
    {"REL6_GeradorEtiquetas", "TForm490"},
    {"REL6_EtiquetaCodBarras", "TForm475"},
    {"REL6_EtiquetaCDD", "TForm480"},
    {"REL6_GeradorCarteirinha", "TForm492"},
    {"REL6_CarteirinhaLeitor", "TForm472"},
    {"FER_AlteraSenha", "TForm013"},
    {"FER_CadastraUsuario_Inc", "TForm060"},
    {"FER_CadastraUsuario_Alt", "TForm062"},
    {"FER_CadastraUsuario_Exc", "TForm064"},
    {"FER_Backup", "TForm015"},
    {"FER_Restore", "TForm016"},
    {"FER_Reordena", "TForm040"},
    {"FER_EnviarEmail", "TForm030"},
    {"SIS_Configura", "TForm010"},
    {"SIS_Historico", "TForm020"},
    {"SIS_Sobre", "TForm080"},
    {"SIS_Atualiza", "TForm005"},
    {"SIS_Skin", "TForm090"},
    {"SIS_ExcluiEmprestimos", "TForm045"},
    {"MOV_ConsultaAcervo", "TForm166"},
};

// Builds the full expected list, action name to category and caption, by starting from the entries
// written out in kOthers and adding those generated from kRegisters. For example, the row for
// Turmas adds "CAD_Turmas_Inc" with "1 Cadastros" and "Inclusão de Turmas", then its _Alt, _Exc
// and _Con, but no _Des.
std::map<std::string, std::pair<std::string, std::string>> ExpectedActions() {
  // A copy, because kOthers is const and the generated entries are added to it.
  auto expected = kOthers;
  for (const RegisterRow& row : kRegisters) {
    // Made a std::string so that a string literal can be joined to it with +; two plain C strings
    // can't be added.
    const std::string noun = row.noun;
    const std::string p = row.prefix;
    // Assigning through [] would silently replace an entry of the same name from kOthers. Such a
    // clash would leave the map smaller than 108, which the size check in the first test catches.
    expected[p + "_Inc"] = {"1 Cadastros", "Inclusão de " + noun};
    expected[p + "_Alt"] = {"1 Cadastros", "Alteração de " + noun};
    expected[p + "_Exc"] = {"1 Cadastros", "Exclusão de " + noun};
    // The optional actions are added only where the row's flag says so; an entry added without a
    // counterpart in the action table would break the count of 108.
    if (row.consultation) expected[p + "_Con"] = {"1 Cadastros", "Consulta de " + noun};
    if (row.undo) expected[p + "_Des"] = {"1 Cadastros", "Desfaz Exclusão de " + noun};
  }
  return expected;
}

// Shows that the table and the expected list hold the same actions without looping over both: the
// two sizes are equal, no table name comes twice, and each table name is found in the expected
// list. Together these leave no expected action out.
TEST(ActionTable, HoldsEveryActionWithItsCategoryAndCaptionByteForByte) {
  const auto expected = ExpectedActions();
  // Checks the expectation itself before the table. A key repeated in kOthers is dropped by the
  // map without any error, and it would show here as a smaller size.
  ASSERT_EQ(expected.size(), 108u);
  ASSERT_EQ(ActionTable().size(), 108u);
  // Filled as the loop runs; the first two reveal duplicates, the third gathers the distinct
  // categories for the comparison after the loop.
  std::set<std::string> names, captions, categories;
  for (const TActionEntry& entry : ActionTable()) {
    SCOPED_TRACE(entry.name);
    // insert() returns false in .second when the name was already there. As an EXPECT it lets the
    // loop go on, so one run reports every duplicate.
    EXPECT_TRUE(names.insert(entry.name).second) << "twice";
    // Tabs and denials find actions by caption: two actions must never share one.
    EXPECT_TRUE(captions.insert(entry.caption).second) << "caption shared";
    categories.insert(entry.category);
    auto want = expected.find(entry.name);
    // Has to be an ASSERT: the next lines dereference the iterator, which is not allowed for
    // end().
    ASSERT_NE(want, expected.end()) << "not an action of the program";
    EXPECT_EQ(entry.category, want->second.first);
    // The spacing counts too: "A  Geral" has two spaces after the letter, "I   Total de Itens do
    // Acervo - Por Classif. Literária" three and "M Por Autor Mod. III" one. Tidying them in only
    // one of the two lists fails here.
    EXPECT_EQ(entry.caption, want->second.second);
    // Compares addresses, not contents: the lookup must return the very entry in the table, so
    // ActionTable() has to hand out the same storage on each call and not a fresh copy.
    EXPECT_EQ(FindActionEntry(entry.name), &entry);
  }
  // The leading numbers skip 3 and 7. The set compares whole strings, so a category with a
  // different spelling or an additional one fails.
  EXPECT_EQ(categories, (std::set<std::string>{"1 Cadastros", "2 Movimentacao", "4 Relatorios",
                                               "5 Relatorios", "6 Relatorios", "8 Ferramenta",
                                               "9 Sistema"}));
  // A name built like the others but absent from the table must give a null pointer, not a nearby
  // match. Acervo is the one register without a consultation action under its own prefix.
  EXPECT_EQ(FindActionEntry("CAD_Acervo_Con"), nullptr);
}

// Works out the expected opening from the category first and then lets the exceptions override it,
// so a new action needs an entry in the exceptions only if it departs from its area's rule.
TEST(ActionTable, OpensEachScreenTheWayItsAreaDoes) {
  // Exceptions go both ways: "MOV_GerenciarMultasApagar" is in a category that opens in tabs but
  // is modal, while the three "FER_CadastraUsuario" actions are in a modal category but open in
  // tabs. The others replace plain Modal with a more specific kind.
  std::map<std::string, TOpening> special = {
      {"MOV_GerenciarMultasApagar", TOpening::Modal}, {"FER_AlteraSenha", TOpening::LoggedModal},
      {"FER_Backup", TOpening::Maintenance},          {"FER_Restore", TOpening::Maintenance},
      {"FER_Reordena", TOpening::Maintenance},        {"SIS_Skin", TOpening::StyleModal},
      {"FER_CadastraUsuario_Inc", TOpening::Tab},     {"FER_CadastraUsuario_Alt", TOpening::Tab},
      {"FER_CadastraUsuario_Exc", TOpening::Tab},
  };
  for (const TActionEntry& entry : ActionTable()) {
    SCOPED_TRACE(entry.name);
    // Held as a std::string so that the == below compares text, not pointers.
    const std::string category = entry.category;
    // Categories 1 and 2 default to Tab and the rest to Modal; || binds more tightly than ?:, so
    // both comparisons form the condition.
    TOpening want = category == "1 Cadastros" || category == "2 Movimentacao" ? TOpening::Tab
                                                                              : TOpening::Modal;
    // "SIS_Skin", for instance, starts as Modal from "9 Sistema" and ends as StyleModal. A name
    // not listed keeps its default.
    if (auto found = special.find(entry.name); found != special.end()) want = found->second;
    EXPECT_EQ(entry.opening, want);
    auto screen = kScreens.find(entry.name);
    // Stops the test before the dereference below when an action has no screen listed.
    ASSERT_NE(screen, kScreens.end());
    EXPECT_EQ(entry.screen, screen->second);
  }
  // The loop only shows that each table entry has a screen listed. With the 108 distinct names
  // proved by the first test, this size shows that kScreens has no leftover row for an action that
  // is gone.
  EXPECT_EQ(kScreens.size(), 108u);
}

// Counts how often each action is placed, over menus and direct buttons alike, then checks the
// counts against the action table. The eight direct buttons carry one action each, so the twenty
// menus share the other 100.
TEST(RibbonTable, PlacesEveryActionOnceOnTwentyMenusAndEightButtons) {
  // Only names that occur on the ribbon become keys, so an action left off shows as a missing key
  // and a smaller size, never as a count of 0.
  std::map<std::string, int> placed;
  int menus = 0, action_buttons = 0, helps = 0, exits = 0;
  // Declared outside both loops, so a button name must be unique across the whole ribbon and not
  // just within its group.
  std::set<std::string> button_names;
  for (const TRibbonGroupEntry& group : RibbonTable()) {
    for (const TRibbonButton& button : group.buttons) {
      EXPECT_TRUE(button_names.insert(button.name).second) << button.name;
      switch (button.kind) {
        case TRibbonButtonKind::Menu: {
          ++menus;
          // front() and back() are undefined on an empty vector, so an empty menu must end the
          // test here.
          ASSERT_FALSE(button.actions.empty());
          // A separator lies between entries, never at an end or doubled.
          EXPECT_NE(std::string(button.actions.front()), kMenuSeparator) << button.name;
          EXPECT_NE(std::string(button.actions.back()), kMenuSeparator) << button.name;
          // Starts at 1 because each entry is compared with the one before it. The std::string
          // conversions make this a comparison of text; comparing the C strings directly would
          // compare addresses.
          for (size_t i = 1; i < button.actions.size(); ++i)
            EXPECT_FALSE(std::string(button.actions[i]) == kMenuSeparator &&
                         std::string(button.actions[i - 1]) == kMenuSeparator)
                << button.name;
          // Separators are left out of the count, as they recur and are not actions; counted, they
          // would add a 109th key. A new key starts at 0, so the first placing makes it 1.
          for (const char* name : button.actions)
            if (std::string(name) != kMenuSeparator) ++placed[name];
          break;
        }
        case TRibbonButtonKind::Action:
          ++action_buttons;
          // A direct button runs exactly one action; the ASSERT also guards the index [0] that
          // follows.
          ASSERT_EQ(button.actions.size(), 1u);
          ++placed[button.actions[0]];
          break;
        case TRibbonButtonKind::Help: ++helps; break;
        case TRibbonButtonKind::Exit: ++exits; break;
      }
    }
  }
  // The totals are written out, so adding or removing a button means changing the matching number
  // here and, for the first two, the test's name.
  EXPECT_EQ(menus, 20);
  EXPECT_EQ(action_buttons, 8);
  EXPECT_EQ(helps, 1);
  EXPECT_EQ(exits, 3);
  // The size alone is not enough: one action missing and one misspelt would still give 108 keys.
  // The loop below closes that gap, as the misspelt name is not found in the action table, and a
  // count of 2 reveals an action placed twice.
  EXPECT_EQ(placed.size(), 108u);
  for (const auto& [name, count] : placed) {
    EXPECT_NE(FindActionEntry(name), nullptr) << name;
    EXPECT_EQ(count, 1) << name;
  }
  // The order of the groups matters here: the first group in the table must belong to the page
  // named by kFirstRibbonPage, so moving another page's group to the front fails.
  EXPECT_EQ(std::string(RibbonTable().front().page), kFirstRibbonPage);
}

}  // namespace
