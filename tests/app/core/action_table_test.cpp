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
  const char* prefix;
  const char* noun;
  bool undo;  // has _Des
  bool consultation;  // has _Con
};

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

std::map<std::string, std::pair<std::string, std::string>> ExpectedActions() {
  auto expected = kOthers;
  for (const RegisterRow& row : kRegisters) {
    const std::string noun = row.noun;
    const std::string p = row.prefix;
    expected[p + "_Inc"] = {"1 Cadastros", "Inclusão de " + noun};
    expected[p + "_Alt"] = {"1 Cadastros", "Alteração de " + noun};
    expected[p + "_Exc"] = {"1 Cadastros", "Exclusão de " + noun};
    if (row.consultation) expected[p + "_Con"] = {"1 Cadastros", "Consulta de " + noun};
    if (row.undo) expected[p + "_Des"] = {"1 Cadastros", "Desfaz Exclusão de " + noun};
  }
  return expected;
}

TEST(ActionTable, HoldsEveryActionWithItsCategoryAndCaptionByteForByte) {
  const auto expected = ExpectedActions();
  ASSERT_EQ(expected.size(), 108u);
  ASSERT_EQ(ActionTable().size(), 108u);
  std::set<std::string> names, captions, categories;
  for (const TActionEntry& entry : ActionTable()) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(names.insert(entry.name).second) << "twice";
    // Tabs and denials find actions by caption: two actions must never share one.
    EXPECT_TRUE(captions.insert(entry.caption).second) << "caption shared";
    categories.insert(entry.category);
    auto want = expected.find(entry.name);
    ASSERT_NE(want, expected.end()) << "not an action of the program";
    EXPECT_EQ(entry.category, want->second.first);
    EXPECT_EQ(entry.caption, want->second.second);
    EXPECT_EQ(FindActionEntry(entry.name), &entry);
  }
  EXPECT_EQ(categories, (std::set<std::string>{"1 Cadastros", "2 Movimentacao", "4 Relatorios",
                                               "5 Relatorios", "6 Relatorios", "8 Ferramenta",
                                               "9 Sistema"}));
  EXPECT_EQ(FindActionEntry("CAD_Acervo_Con"), nullptr);
}

TEST(ActionTable, OpensEachScreenTheWayItsAreaDoes) {
  std::map<std::string, TOpening> special = {
      {"MOV_GerenciarMultasApagar", TOpening::Modal}, {"FER_AlteraSenha", TOpening::LoggedModal},
      {"FER_Backup", TOpening::Maintenance},          {"FER_Restore", TOpening::Maintenance},
      {"FER_Reordena", TOpening::Maintenance},        {"SIS_Skin", TOpening::StyleModal},
      {"FER_CadastraUsuario_Inc", TOpening::Tab},     {"FER_CadastraUsuario_Alt", TOpening::Tab},
      {"FER_CadastraUsuario_Exc", TOpening::Tab},
  };
  for (const TActionEntry& entry : ActionTable()) {
    SCOPED_TRACE(entry.name);
    const std::string category = entry.category;
    TOpening want = category == "1 Cadastros" || category == "2 Movimentacao" ? TOpening::Tab
                                                                              : TOpening::Modal;
    if (auto found = special.find(entry.name); found != special.end()) want = found->second;
    EXPECT_EQ(entry.opening, want);
    EXPECT_EQ(std::string(entry.screen).rfind("TForm", 0), 0u);
  }
  EXPECT_STREQ(FindActionEntry("REL6_ReciboEmprestimos")->screen, "TForm385");
  EXPECT_STREQ(FindActionEntry("REL6_ReciboDevolucao")->screen, "TForm387");
  EXPECT_STREQ(FindActionEntry("MOV_ConsultaAcervo")->screen, "TForm166");
}

TEST(RibbonTable, PlacesEveryActionOnceOnTwentyMenusAndEightButtons) {
  std::map<std::string, int> placed;
  int menus = 0, action_buttons = 0, helps = 0, exits = 0;
  std::set<std::string> button_names;
  for (const TRibbonGroupEntry& group : RibbonTable()) {
    for (const TRibbonButton& button : group.buttons) {
      EXPECT_TRUE(button_names.insert(button.name).second) << button.name;
      switch (button.kind) {
        case TRibbonButtonKind::Menu: {
          ++menus;
          ASSERT_FALSE(button.actions.empty());
          // A separator lies between entries, never at an end or doubled.
          EXPECT_NE(std::string(button.actions.front()), kMenuSeparator) << button.name;
          EXPECT_NE(std::string(button.actions.back()), kMenuSeparator) << button.name;
          for (size_t i = 1; i < button.actions.size(); ++i)
            EXPECT_FALSE(std::string(button.actions[i]) == kMenuSeparator &&
                         std::string(button.actions[i - 1]) == kMenuSeparator)
                << button.name;
          for (const char* name : button.actions)
            if (std::string(name) != kMenuSeparator) ++placed[name];
          break;
        }
        case TRibbonButtonKind::Action:
          ++action_buttons;
          ASSERT_EQ(button.actions.size(), 1u);
          ++placed[button.actions[0]];
          break;
        case TRibbonButtonKind::Help: ++helps; break;
        case TRibbonButtonKind::Exit: ++exits; break;
      }
    }
  }
  EXPECT_EQ(menus, 20);
  EXPECT_EQ(action_buttons, 8);
  EXPECT_EQ(helps, 1);
  EXPECT_EQ(exits, 3);
  EXPECT_EQ(placed.size(), 108u);
  for (const auto& [name, count] : placed) {
    EXPECT_NE(FindActionEntry(name), nullptr) << name;
    EXPECT_EQ(count, 1) << name;
  }
  EXPECT_EQ(std::string(RibbonTable().front().page), kFirstRibbonPage);
}

}  // namespace
