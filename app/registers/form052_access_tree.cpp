/*
 * Holds the denial menu and the tick rules that the access screen works on. DenialMenu turns lists
 * of action names into captioned groups, and Build flattens them into nodes_, where parents and
 * children refer to each other by position. Load sets the ticks from stored captions, Click
 * changes them, and Ticked returns the texts to store. These texts are the only link between a
 * node and its stored row, so Load must follow Build, which starts with every node unticked.
 */
#include "app/registers/form052_access_tree.h"

#include "app/core/action_table.h"

namespace {

// The group itself gets an empty name, as it stands for no action. An action that FindActionEntry
// does not know is still listed, with its own name as the caption, so it can be denied all the
// same.
TDenialMenuEntry Group(const char* caption, std::initializer_list<const char*> actions) {
  TDenialMenuEntry group{"", caption, {}};
  for (const char* action : actions) {
    const TActionEntry* entry = FindActionEntry(action);
    group.Entries.push_back({action, entry != nullptr ? entry->caption : action, {}});
  }
  return group;
}

}  // namespace

const std::vector<TDenialMenuEntry>& DenialMenu() {
  // Built once, at the first call, and shared afterwards; captions are taken from the action table
  // at that moment.
  static const std::vector<TDenialMenuEntry> menu = [] {
    std::vector<TDenialMenuEntry> groups;
    groups.push_back(Group(
        "- Cadastro",
        {"CAD_Leitores_Inc", "CAD_Leitores_Alt", "CAD_Leitores_Con", "CAD_Leitores_Exc",
         "CAD_Leitores_Des", "CAD_TipoItem_Inc", "CAD_TipoItem_Alt", "CAD_TipoItem_Con",
         "CAD_TipoItem_Exc", "CAD_Autores_Inc", "CAD_Autores_Alt", "CAD_Autores_Con",
         "CAD_Autores_Exc", "CAD_Editoras_Inc", "CAD_Editoras_Alt", "CAD_Editoras_Con",
         "CAD_Editoras_Exc", "CAD_ClassificLiteraria_Inc", "CAD_ClassificLiteraria_Alt",
         "CAD_ClassificLiteraria_Con", "CAD_ClassificLiteraria_Exc", "CAD_Idiomas_Inc",
         "CAD_Idiomas_Alt", "CAD_Idiomas_Con", "CAD_Idiomas_Exc", "CAD_Turmas_Inc",
         "CAD_Turmas_Alt", "CAD_Turmas_Con", "CAD_Turmas_Exc", "CAD_Acervo_Inc", "CAD_Acervo_Alt",
         "MOV_ConsultaAcervo", "CAD_Acervo_Exc", "CAD_Acervo_Des"}));
    groups.push_back(Group(
        "- Movimentação",
        {"MOV_EmprestimoNumero_Inc", "MOV_EmprestimoTombo_Inc", "MOV_EmprestimoNome_Inc",
         "MOV_Emprestimo_Con", "MOV_Emprestimo_Exc", "MOV_DevolucaoNumero", "MOV_DevolucaoTombo",
         "MOV_DevolucaoNome", "MOV_DevolucaoCon", "MOV_GerenciarMultasApagar",
         "MOV_ConsultarMultasPagas", "MOV_RenovacaoNumero", "MOV_RenovacaoTombo",
         "MOV_RenovacaoNome", "MOV_ReservaNumero", "MOV_ReservaTombo", "MOV_ReservaNome",
         "MOV_Reserva_Con", "MOV_Reserva_Exc"}));
    groups.push_back(Group(
        "- Relatórios",
        {"REL4_Leitor", "REL4_AniversariantesMes", "REL4_FichaLeitor", "REL4_EtiquetaLeitores",
         "REL4_Autor", "REL4_Editora", "REL4_ClassificaoLiteraria", "REL4_TiposItens",
         "REL6_CartaCobranca", "REL6_ItensReservados", "REL6_CarteirinhaLeitor",
         "REL6_ReciboEmprestimos", "REL6_ReciboDevolucao", "REL6_EtiquetaCodBarras",
         "REL6_EtiquetaCDD", "REL6_GeradorEtiquetas", "REL6_GeradorCarteirinha"}));
    groups.push_back(Group(
        "- Relatórios de Itens do Acervo",
        {"REL5_AcervoGeral", "REL5_AcervoAutor", "REL5_AcervoEditora", "REL5_AcervoClassif",
         "REL5_AcervoTipoItem", "REL5_AcervoBaixados", "REL5_AcervoTombo", "REL5_AgrupadoTitulo",
         "REL5_AcervoTotalClassiLit", "REL5_AcervoTomboMod2", "REL5_AcervoClassifMod2",
         "REL5_AcervoAutorMod2", "REL5_AcervoAutorMod3", "REL5_AcervoFichaLivro",
         "REL5_AcervoTipoItemMod2", "REL5_AcervoLocal"}));
    groups.push_back(Group(
        "Histórico dos Empréstimos",
        {"REL6_ItensEmprestados", "REL6_ItensMaisEmprestados", "REL6_HistoricoEmprestimosPeriodo",
         "REL6_HistoricoEmprestimosItemAcervo", "REL6_HistoricoEmprestimosLeitor",
         "REL6_HistoricoEmprestimosTurma", "REL6_RelacaoMultasAReceber",
         "REL6_RelacaoMultasRecebidas"}));
    groups.push_back(Group("- Ferramentas",
                           {"FER_AlteraSenha", "FER_CadastraUsuario_Inc", "FER_CadastraUsuario_Alt",
                            "FER_CadastraUsuario_Exc", "FER_Backup", "FER_Restore",
                            "FER_Reordena"}));
    // An entry of its own, linked to no action, with the support e-mail's caption.
    groups.back().Entries.push_back({"EnviaEmailSuporte", "Envia e-mail ao Suporte Técnico", {}});
    groups.push_back(Group("- Sistemas", {"SIS_Atualiza", "SIS_Skin", "SIS_Configura",
                                          "SIS_ExcluiEmprestimos", "SIS_Historico"}));
    return groups;
  }();
  return menu;
}

void TAccessTree::Build(const std::vector<TDenialMenuEntry>& menu) {
  nodes_.clear();
  for (const TDenialMenuEntry& entry : menu) Add(entry, -1);
}

// Adds the entry and then its subtree, depth first, so a parent always has a lower position than
// its children. In an empty tree a group with two entries takes 0, 1 and 2, and the next group
// takes 3. The "&" shortcut marks are dropped from the text, which is what gets shown, stored and
// compared.
void TAccessTree::Add(const TDenialMenuEntry& entry, int parent) {
  std::string text;
  for (char c : entry.Caption)
    if (c != '&') text += c;
  // The position is kept rather than a reference, because the recursive pushes may move the
  // vector's elements.
  const int index = static_cast<int>(nodes_.size());
  nodes_.push_back({text, {0, entry.Name}, parent, {}});
  if (parent >= 0) nodes_[parent].Children.push_back(index);
  for (const TDenialMenuEntry& child : entry.Entries)
    if (child.Caption != "-") Add(child, index);
}

// Sets every node anew, so earlier ticks are lost. Nodes with the same text are ticked together,
// and a caption that fits no node is ignored. Ancestors are not worked out here: a group is ticked
// only when its own caption is stored, which Ticked sees to by returning groups as well.
void TAccessTree::Load(const std::vector<std::string>& captions) {
  for (TNode& node : nodes_) {
    node.Data.Selecionado = 0;
    for (const std::string& caption : captions)
      if (caption == node.Text) {
        node.Data.Selecionado = 1;
        break;
      }
  }
}

void TAccessTree::Click(int node) {
  if (node < 0 || node >= static_cast<int>(nodes_.size())) return;
  if (nodes_[node].Data.Selecionado == 0) {
    // Climbs until the parent is -1. Ticking one entry in an unticked group therefore ticks two
    // nodes, the entry and its group, and two rows are saved. Siblings stay as they are, and
    // ticking a group does not tick its entries.
    for (int up = node; up >= 0; up = nodes_[up].Parent) nodes_[up].Data.Selecionado = 1;
  } else if (nodes_[node].Data.Selecionado == 1) {
    // Clearing goes downwards only: a group stays ticked after its last ticked entry is cleared,
    // until the group itself is clicked.
    Clear(node);
  }
}

void TAccessTree::Clear(int node) {
  nodes_[node].Data.Selecionado = 0;
  for (int child : nodes_[node].Children) Clear(child);
}

std::vector<std::string> TAccessTree::Ticked() const {
  std::vector<std::string> texts;
  for (const TNode& node : nodes_)
    if (node.Data.Selecionado == 1) texts.push_back(node.Text);
  return texts;
}
