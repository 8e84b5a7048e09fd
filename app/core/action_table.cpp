#include "app/core/action_table.h"

namespace {

constexpr const char* kCadastros = "1 Cadastros";
constexpr const char* kMovimentacao = "2 Movimentacao";
constexpr const char* kRelatorios4 = "4 Relatorios";
constexpr const char* kRelatorios5 = "5 Relatorios";
constexpr const char* kRelatorios6 = "6 Relatorios";
constexpr const char* kFerramenta = "8 Ferramenta";
constexpr const char* kSistema = "9 Sistema";

constexpr TOpening kTab = TOpening::Tab;
constexpr TOpening kModal = TOpening::Modal;

// The captions are stored data (a user's denials name them): never reword one, and keep the
// blanks of the collection reports ("A  Geral", "I   Total ...", "M Por Autor Mod. III").
const std::vector<TActionEntry> kActions = {
    {"CAD_Leitores_Inc", kCadastros, "Inclusão de Leitores", "TForm100", kTab},
    {"CAD_Leitores_Alt", kCadastros, "Alteração de Leitores", "TForm102", kTab},
    {"CAD_Leitores_Exc", kCadastros, "Exclusão de Leitores", "TForm104", kTab},
    {"CAD_Leitores_Con", kCadastros, "Consulta de Leitores", "TForm106", kTab},
    {"CAD_Leitores_Des", kCadastros, "Desfaz Exclusão de Leitores", "TForm108", kTab},
    {"CAD_TipoItem_Inc", kCadastros, "Inclusão de Tipos de Itens", "TForm110", kTab},
    {"CAD_TipoItem_Alt", kCadastros, "Alteração de Tipos de Itens", "TForm112", kTab},
    {"CAD_TipoItem_Exc", kCadastros, "Exclusão de Tipos de Itens", "TForm114", kTab},
    {"CAD_TipoItem_Con", kCadastros, "Consulta de Tipos de Itens", "TForm116", kTab},
    {"CAD_Autores_Inc", kCadastros, "Inclusão de Autores", "TForm120", kTab},
    {"CAD_Autores_Alt", kCadastros, "Alteração de Autores", "TForm122", kTab},
    {"CAD_Autores_Exc", kCadastros, "Exclusão de Autores", "TForm124", kTab},
    {"CAD_Autores_Con", kCadastros, "Consulta de Autores", "TForm126", kTab},
    {"CAD_Editoras_Inc", kCadastros, "Inclusão de Editoras", "TForm130", kTab},
    {"CAD_Editoras_Alt", kCadastros, "Alteração de Editoras", "TForm132", kTab},
    {"CAD_Editoras_Exc", kCadastros, "Exclusão de Editoras", "TForm134", kTab},
    {"CAD_Editoras_Con", kCadastros, "Consulta de Editoras", "TForm136", kTab},
    {"CAD_ClassificLiteraria_Inc", kCadastros, "Inclusão de Classificação Literária", "TForm140",
     kTab},
    {"CAD_ClassificLiteraria_Alt", kCadastros, "Alteração de Classificação Literária",
     "TForm142", kTab},
    {"CAD_ClassificLiteraria_Exc", kCadastros, "Exclusão de Classificação Literária", "TForm144",
     kTab},
    {"CAD_ClassificLiteraria_Con", kCadastros, "Consulta de Classificação Literária", "TForm146",
     kTab},
    {"CAD_Idiomas_Inc", kCadastros, "Inclusão de Idiomas", "TForm150", kTab},
    {"CAD_Idiomas_Alt", kCadastros, "Alteração de Idiomas", "TForm152", kTab},
    {"CAD_Idiomas_Exc", kCadastros, "Exclusão de Idiomas", "TForm154", kTab},
    {"CAD_Idiomas_Con", kCadastros, "Consulta de Idiomas", "TForm156", kTab},
    {"CAD_Acervo_Inc", kCadastros, "Inclusão de Itens do Acervo", "TForm160", kTab},
    {"CAD_Acervo_Alt", kCadastros, "Alteração de Itens do Acervo", "TForm162", kTab},
    {"CAD_Acervo_Exc", kCadastros, "Exclusão de Itens do Acervo", "TForm164", kTab},
    {"CAD_Acervo_Des", kCadastros, "Desfaz Exclusão de Itens do Acervo", "TForm168", kTab},
    {"CAD_Turmas_Inc", kCadastros, "Inclusão de Turmas", "TForm170", kTab},
    {"CAD_Turmas_Alt", kCadastros, "Alteração de Turmas", "TForm172", kTab},
    {"CAD_Turmas_Exc", kCadastros, "Exclusão de Turmas", "TForm174", kTab},
    {"CAD_Turmas_Con", kCadastros, "Consulta de Turmas", "TForm176", kTab},

    {"MOV_ConsultaAcervo", kMovimentacao, "Consulta Acervo", "TForm166", kTab},
    {"MOV_EmprestimoNumero_Inc", kMovimentacao, "Inclusão de Empréstimos - Por Número", "TForm200",
     kTab},
    {"MOV_EmprestimoTombo_Inc", kMovimentacao, "Inclusão de Empréstimos - Por Tombo", "TForm210",
     kTab},
    {"MOV_EmprestimoNome_Inc", kMovimentacao, "Inclusão de Empréstimos - Por Nome", "TForm220",
     kTab},
    {"MOV_Emprestimo_Exc", kMovimentacao, "Exclusão de Empréstimos", "TForm204", kTab},
    {"MOV_Emprestimo_Con", kMovimentacao, "Consulta de Empréstimos", "TForm206", kTab},
    {"MOV_DevolucaoNumero", kMovimentacao, "Devoluções - Por Número", "TForm230", kTab},
    {"MOV_DevolucaoTombo", kMovimentacao, "Devoluções - Por Tombo", "TForm232", kTab},
    {"MOV_DevolucaoNome", kMovimentacao, "Devoluções - Por Nome", "TForm234", kTab},
    {"MOV_DevolucaoCon", kMovimentacao, "Consulta Devoluções", "TForm236", kTab},
    {"MOV_RenovacaoNumero", kMovimentacao, "Renovações - Por Número", "TForm240", kTab},
    {"MOV_RenovacaoTombo", kMovimentacao, "Renovações - Por Tombo", "TForm242", kTab},
    {"MOV_RenovacaoNome", kMovimentacao, "Renovações - Por Nome", "TForm244", kTab},
    {"MOV_ReservaNumero", kMovimentacao, "Reservas - Por Número", "TForm250", kTab},
    {"MOV_ReservaTombo", kMovimentacao, "Reservas - Por Tombo", "TForm252", kTab},
    {"MOV_ReservaNome", kMovimentacao, "Reservas - Por Nome", "TForm254", kTab},
    {"MOV_Reserva_Exc", kMovimentacao, "Exclusão de Reservas", "TForm256", kTab},
    {"MOV_Reserva_Con", kMovimentacao, "Consulta Reservas", "TForm258", kTab},
    {"MOV_GerenciarMultasApagar", kMovimentacao, "Gerenciamento das Multas", "TForm265", kModal},
    {"MOV_ConsultarMultasPagas", kMovimentacao, "Consulta Multas Pagas", "TForm266", kTab},

    {"REL4_Leitor", kRelatorios4, "Relação dos Leitores", "TForm300", kModal},
    {"REL4_AniversariantesMes", kRelatorios4, "Aniversariantes do Mês", "TForm302", kModal},
    {"REL4_FichaLeitor", kRelatorios4, "Ficha dos Leitores", "TForm305", kModal},
    {"REL4_Autor", kRelatorios4, "Relação dos Autores", "TForm310", kModal},
    {"REL4_Editora", kRelatorios4, "Relação das Editoras", "TForm320", kModal},
    {"REL4_ClassificaoLiteraria", kRelatorios4, "Relação das Classificações Literárias",
     "TForm330", kModal},
    {"REL4_TiposItens", kRelatorios4, "Relação dos Tipos dos Itens", "TForm340", kModal},
    {"REL4_EtiquetaLeitores", kRelatorios4, "Etiquetas dos Leitores", "TForm485", kModal},

    {"REL5_AcervoGeral", kRelatorios5, "A  Geral", "TForm400", kModal},
    {"REL5_AcervoAutor", kRelatorios5, "B  Por Autor", "TForm405", kModal},
    {"REL5_AcervoEditora", kRelatorios5, "C  Por Editora", "TForm410", kModal},
    {"REL5_AcervoClassif", kRelatorios5, "D  Por Classif. Literária", "TForm415", kModal},
    {"REL5_AcervoTipoItem", kRelatorios5, "E  Por Tipo do Item", "TForm420", kModal},
    {"REL5_AcervoBaixados", kRelatorios5, "F  Itens Baixados", "TForm425", kModal},
    {"REL5_AcervoTombo", kRelatorios5, "G  Por Número de Tombo", "TForm402", kModal},
    {"REL5_AgrupadoTitulo", kRelatorios5, "H  Agrupado por Título", "TForm435", kModal},
    {"REL5_AcervoTotalClassiLit", kRelatorios5,
     "I   Total de Itens do Acervo - Por Classif. Literária", "TForm417", kModal},
    {"REL5_AcervoTomboMod2", kRelatorios5, "J  Por Tombo Mod. II", "TForm430", kModal},
    {"REL5_AcervoClassifMod2", kRelatorios5, "K  Por Classif. Literária Mod. II", "TForm416",
     kModal},
    {"REL5_AcervoAutorMod2", kRelatorios5, "L  Por Autor Mod. II", "TForm408", kModal},
    {"REL5_AcervoAutorMod3", kRelatorios5, "M Por Autor Mod. III", "TForm409", kModal},
    {"REL5_AcervoFichaLivro", kRelatorios5, "N  Ficha do Livro", "TForm440", kModal},
    {"REL5_AcervoTipoItemMod2", kRelatorios5, "O  Por Tipo do Item Mod. II", "TForm422", kModal},
    {"REL5_AcervoLocal", kRelatorios5, "Z  Por Local", "TForm438", kModal},

    {"REL6_ItensEmprestados", kRelatorios6, "Itens Atualmente Emprestados", "TForm450", kModal},
    {"REL6_ItensMaisEmprestados", kRelatorios6, "Itens Mais Emprestados", "TForm460", kModal},
    {"REL6_HistoricoEmprestimosPeriodo", kRelatorios6, "Histórico dos Empréstimos por Período",
     "TForm455", kModal},
    {"REL6_HistoricoEmprestimosItemAcervo", kRelatorios6,
     "Histórico dos Empréstimos por Item do Acervo", "TForm456", kModal},
    {"REL6_HistoricoEmprestimosLeitor", kRelatorios6, "Histórico dos Empréstimos por Leitor",
     "TForm457", kModal},
    {"REL6_HistoricoEmprestimosTurma", kRelatorios6, "Histórico dos Empréstimos por Turma",
     "TForm458", kModal},
    {"REL6_CartaCobranca", kRelatorios6, "Emissão da Carta de Cobrança", "TForm495", kModal},
    {"REL6_ItensReservados", kRelatorios6, "Itens Reservados", "TForm465", kModal},
    {"REL6_ReciboEmprestimos", kRelatorios6, "Recibo de Empréstimos", "TForm385", kModal},
    {"REL6_ReciboDevolucao", kRelatorios6, "Recibo de Devoluções", "TForm387", kModal},
    {"REL6_RelacaoMultasAReceber", kRelatorios6, "Relação das Multas a Receber", "TForm500",
     kModal},
    {"REL6_RelacaoMultasRecebidas", kRelatorios6, "Relação das Multas Recebidas", "TForm505",
     kModal},
    {"REL6_GeradorEtiquetas", kRelatorios6, "Gerador de Novos Modelos de Etiquetas", "TForm490",
     kModal},
    {"REL6_EtiquetaCodBarras", kRelatorios6, "Etiquetas com Código de Barras", "TForm475",
     kModal},
    {"REL6_EtiquetaCDD", kRelatorios6, "Etiquetas com a Classif. CDD/CUTTER", "TForm480", kModal},
    {"REL6_GeradorCarteirinha", kRelatorios6, "Gerador de Novos Modelos de Carteirinhas",
     "TForm492", kModal},
    {"REL6_CarteirinhaLeitor", kRelatorios6, "Emissão da Carteirinha do Leitor", "TForm472",
     kModal},

    {"FER_AlteraSenha", kFerramenta, "Alteração de Senha", "TForm013", TOpening::LoggedModal},
    {"FER_CadastraUsuario_Inc", kFerramenta, "Inclusão de Usuários", "TForm060", kTab},
    {"FER_CadastraUsuario_Alt", kFerramenta, "Alteração de Usuários", "TForm062", kTab},
    {"FER_CadastraUsuario_Exc", kFerramenta, "Exclusão de Usuários", "TForm064", kTab},
    {"FER_Backup", kFerramenta, "Realiza Cópia de Segurança (Backup)", "TForm015",
     TOpening::Maintenance},
    {"FER_Restore", kFerramenta, "Restaura Cópia de Segurança (Restore)", "TForm016",
     TOpening::Maintenance},
    {"FER_Reordena", kFerramenta, "Reordena Arquivos", "TForm040", TOpening::Maintenance},
    {"FER_EnviarEmail", kFerramenta, "Envia e-mail ao Suporte Técnico", "TForm030", kModal},

    {"SIS_Configura", kSistema, "Configuração do Sistema", "TForm010", kModal},
    {"SIS_Historico", kSistema, "Histórico das Correções e Modificações", "TForm020", kModal},
    {"SIS_Sobre", kSistema, "Sobre ...", "TForm080", kModal},
    {"SIS_Atualiza", kSistema, "Atualização de Versão", "TForm005", kModal},
    {"SIS_Skin", kSistema, "Aparência do Programa", "TForm090", TOpening::StyleModal},
    {"SIS_ExcluiEmprestimos", kSistema, "Exclui Todos Empréstimos Cadastrados", "TForm045",
     kModal},
};

using K = TRibbonButtonKind;

// A register's menu: inclusion, alteration, consultation | exclusion.
TRibbonButton RegisterMenu(const char* name, const char* caption, const char* icon,
                           const char* prefix_inc, const char* prefix_alt, const char* prefix_con,
                           const char* prefix_exc) {
  return {K::Menu, name, caption, "", icon, false,
          {prefix_inc, prefix_alt, prefix_con, kMenuSeparator, prefix_exc}};
}

TRibbonButton ExitButton(const char* name) {
  return {K::Exit, name, "Sair", "Encerra a execução do programa.", "application-exit", true, {}};
}

TRibbonButton ActionButton(const char* name, const char* action, const char* icon,
                           bool picture_only = false) {
  return {K::Action, name, "", "", icon, picture_only, {action}};
}

const std::vector<TRibbonGroupEntry> kRibbon = {
    {"Principal",
     "Cadastros",
     {
         RegisterMenu("mpAutores", "Autores", "contact-new", "CAD_Autores_Inc", "CAD_Autores_Alt",
                      "CAD_Autores_Con", "CAD_Autores_Exc"),
         RegisterMenu("mpEditoras", "Editoras", "x-office-address-book", "CAD_Editoras_Inc",
                      "CAD_Editoras_Alt", "CAD_Editoras_Con", "CAD_Editoras_Exc"),
         RegisterMenu("mpClassific", "Classificações Literárias", "view-sort-ascending",
                      "CAD_ClassificLiteraria_Inc", "CAD_ClassificLiteraria_Alt",
                      "CAD_ClassificLiteraria_Con", "CAD_ClassificLiteraria_Exc"),
         RegisterMenu("mpTipoItem", "Tipos de Itens", "emblem-documents", "CAD_TipoItem_Inc",
                      "CAD_TipoItem_Alt", "CAD_TipoItem_Con", "CAD_TipoItem_Exc"),
         RegisterMenu("mpIdiomas", "Idiomas", "preferences-desktop-locale", "CAD_Idiomas_Inc",
                      "CAD_Idiomas_Alt", "CAD_Idiomas_Con", "CAD_Idiomas_Exc"),
         RegisterMenu("mpTurmas", "Turmas", "system-users", "CAD_Turmas_Inc", "CAD_Turmas_Alt",
                      "CAD_Turmas_Con", "CAD_Turmas_Exc"),
         {K::Menu, "mpLeitores", "Leitores", "", "avatar-default", false,
          {"CAD_Leitores_Inc", "CAD_Leitores_Alt", "CAD_Leitores_Con", kMenuSeparator,
           "CAD_Leitores_Exc", "CAD_Leitores_Des"}},
         {K::Menu, "mpAcervo", "Acervo da Biblioteca", "", "accessories-dictionary", false,
          {"CAD_Acervo_Inc", "CAD_Acervo_Alt", "MOV_ConsultaAcervo", kMenuSeparator,
           "CAD_Acervo_Exc", "CAD_Acervo_Des"}},
     }},
    {"Principal",
     "Empréstimos",
     {
         {K::Menu, "mpEmprestimos", "Empréstimos", "", "document-send", false,
          {"MOV_EmprestimoNumero_Inc", "MOV_EmprestimoTombo_Inc", "MOV_EmprestimoNome_Inc",
           kMenuSeparator, "MOV_Emprestimo_Con", kMenuSeparator, "MOV_Emprestimo_Exc"}},
         {K::Menu, "mpDevolucoes", "Devoluções", "", "document-revert", false,
          {"MOV_DevolucaoNumero", "MOV_DevolucaoTombo", "MOV_DevolucaoNome", kMenuSeparator,
           "MOV_DevolucaoCon"}},
         {K::Menu, "mpMultas", "Multas", "", "x-office-spreadsheet", false,
          {"MOV_GerenciarMultasApagar", kMenuSeparator, "MOV_ConsultarMultasPagas"}},
         {K::Menu, "mpRenovacoes", "Renovações", "", "view-refresh", false,
          {"MOV_RenovacaoNumero", "MOV_RenovacaoTombo", "MOV_RenovacaoNome"}},
         {K::Menu, "mpReservas", "Reservas", "", "bookmark-new", false,
          {"MOV_ReservaNumero", "MOV_ReservaTombo", "MOV_ReservaNome", kMenuSeparator,
           "MOV_Reserva_Con", kMenuSeparator, "MOV_Reserva_Exc"}},
     }},
    {"Principal",
     "Ajuda",
     {{K::Help, "MenuBotaoAjuda", "Ajuda", "Acesso ao manual do programa.", "help-browser", true,
       {}}}},
    {"Principal",
     "Atualiza",
     {ActionButton("MenuBotaoAtualiza", "SIS_Atualiza", "system-software-update", true)}},
    {"Principal", "Sair", {ExitButton("MenuBotaoSair")}},

    {"Relatórios",
     "Relatórios",
     {
         {K::Menu, "mpRelatGeral", "Relatórios Gerais", "", "x-office-document", false,
          {"REL4_Leitor", "REL4_FichaLeitor", "REL4_EtiquetaLeitores", "REL4_AniversariantesMes",
           kMenuSeparator, "REL4_Autor", "REL4_Editora", "REL4_ClassificaoLiteraria",
           "REL4_TiposItens"}},
         {K::Menu, "mpRelAcervo", "Relatórios do Acervo", "", "accessories-dictionary", false,
          {"REL5_AcervoGeral", "REL5_AcervoAutor", "REL5_AcervoEditora", "REL5_AcervoClassif",
           "REL5_AcervoTipoItem", "REL5_AcervoBaixados", "REL5_AcervoTombo",
           "REL5_AgrupadoTitulo", "REL5_AcervoTotalClassiLit", "REL5_AcervoTomboMod2",
           "REL5_AcervoClassifMod2", "REL5_AcervoAutorMod2", "REL5_AcervoAutorMod3",
           "REL5_AcervoFichaLivro", "REL5_AcervoTipoItemMod2", "REL5_AcervoLocal"}},
         {K::Menu, "mpRelEmprestimos", "Relatórios de Empréstimos", "", "document-print", false,
          {"REL6_ItensEmprestados", "REL6_ItensMaisEmprestados", kMenuSeparator,
           "REL6_HistoricoEmprestimosPeriodo", "REL6_HistoricoEmprestimosItemAcervo",
           "REL6_HistoricoEmprestimosLeitor", "REL6_HistoricoEmprestimosTurma", kMenuSeparator,
           "REL6_CartaCobranca", "REL6_ItensReservados", kMenuSeparator,
           "REL6_ReciboEmprestimos", "REL6_ReciboDevolucao", kMenuSeparator,
           "REL6_RelacaoMultasAReceber", "REL6_RelacaoMultasRecebidas"}},
         {K::Menu, "mpEtiquetas", "Etiquetas do Acervo", "", "tools-check-spelling", false,
          {"REL6_GeradorEtiquetas", kMenuSeparator, "REL6_EtiquetaCodBarras",
           "REL6_EtiquetaCDD"}},
         {K::Menu, "mpCarteirinhas", "Carteirinha do Leitor", "", "x-office-presentation", false,
          {"REL6_GeradorCarteirinha", kMenuSeparator, "REL6_CarteirinhaLeitor"}},
     }},
    {"Relatórios", "Sair", {ExitButton("MenuBotaoSair2")}},

    {"Ferramentas",
     "Usuários, Backup e Restore",
     {
         {K::Menu, "mpUsuarios", "Usuários", "", "dialog-password", false,
          {"FER_AlteraSenha", kMenuSeparator, "FER_CadastraUsuario_Inc",
           "FER_CadastraUsuario_Alt", kMenuSeparator, "FER_CadastraUsuario_Exc"}},
         ActionButton("MenuBotaoBackup", "FER_Backup", "document-save"),
         ActionButton("MenuBotaoRestore", "FER_Restore", "document-open"),
     }},
    {"Ferramentas",
     "Diversos",
     {
         ActionButton("MenuBotaoConfiguracao", "SIS_Configura", "preferences-system"),
         ActionButton("MenuBotaoHistorico", "SIS_Historico", "appointment-soon"),
         ActionButton("MenuBotaoSobre", "SIS_Sobre", "help-about"),
     }},
    {"Ferramentas",
     "Reordena",
     {ActionButton("MenuBotaoReordena", "FER_Reordena", "drive-harddisk", true)}},
    {"Ferramentas",
     "Contato",
     {ActionButton("MenuBotaoContato", "FER_EnviarEmail", "mail-send", true)}},
    {"Ferramentas",
     "Diversos",
     {{K::Menu, "MenuBotaoDiversos", "Diversos", "", "emblem-system", true,
       {"SIS_Skin", kMenuSeparator, "SIS_ExcluiEmprestimos"}}}},
    {"Ferramentas", "Sair", {ExitButton("MenuBotaoSair3")}},
};

}  // namespace

const std::vector<TActionEntry>& ActionTable() {
  return kActions;
}

const TActionEntry* FindActionEntry(const std::string& name) {
  for (const TActionEntry& entry : kActions)
    if (name == entry.name) return &entry;
  return nullptr;
}

const std::vector<TRibbonGroupEntry>& RibbonTable() {
  return kRibbon;
}
