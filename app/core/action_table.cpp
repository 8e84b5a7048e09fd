/*
 * Holds the program's two constant tables, what can be opened and where it sits on the ribbon, and
 * hands them out read-only. A row of kActions ties an action's name to its category, caption,
 * screen and way of opening. kRibbon arranges buttons in groups under tabs and refers to actions
 * by name alone, so getting from a button to its screen means passing a name from its list to
 * FindActionEntry. Each name in kActions stands in exactly one button of kRibbon: a new action
 * needs a row in the first and a place in the second.
 */
#include "app/core/action_table.h"
#include "app/core/screen_names.h"

namespace {

// The categories are written without accents, unlike the captions, and begin with a digit that is
// part of the text. A row's name prefix goes with its category: CAD_ with 1, MOV_ with 2, REL4_ to
// REL6_ with 4 to 6, FER_ with 8 and SIS_ with 9. Keep the two in step when adding a row, since
// nothing here checks one against the other.
constexpr const char* kCadastros = "1 Cadastros";
// This category also holds MOV_ConsultaAcervo, the consultation of the collection, although the
// inclusion, alteration and exclusion of its items are under kCadastros. That is why the mpAcervo
// button mixes CAD_ and MOV_ names: a button may draw on several categories, and its place on the
// ribbon does not follow from the category.
constexpr const char* kMovimentacao = "2 Movimentacao";
// The three report categories share one word and differ by the digit alone, so the digit cannot be
// dropped without merging them.
constexpr const char* kRelatorios4 = "4 Relatorios";
// The captions in this category carry their own ordering letter, from A to O and then Z. A further
// report could take P and still sort before "Z  Por Local". The screen numbers do not follow the
// letters: G opens TForm402 and H opens TForm435, so neither can be worked out from the other.
constexpr const char* kRelatorios5 = "5 Relatorios";
// The rows of this category are spread over three ribbon buttons: loans, labels and reader cards.
// Its two receipts, TForm385 and TForm387, are also the screens that the circulation screens offer
// through OfereceRecibo after a write, so a change to either of them affects both ways in.
constexpr const char* kRelatorios6 = "6 Relatorios";
constexpr const char* kFerramenta = "8 Ferramenta";
// On the ribbon, SIS_Atualiza stands on the "Principal" tab while the other actions of this
// category are under "Ferramentas".
constexpr const char* kSistema = "9 Sistema";

// Short names for the two commonest ways of opening, which keep the rows readable. The registers,
// the user screens and all but one of the circulation rows open as tabs; the exception is
// MOV_GerenciarMultasApagar, which is modal, as every report is. The remaining kinds are written
// in full where they occur: LoggedModal for the change of password, Maintenance for backup,
// restore and reordering, and StyleModal for the appearance. Check which kind a neighbouring row
// uses before copying it, because the kind belongs to the screen and not to the category.
constexpr TOpening kTab = TOpening::Tab;
constexpr TOpening kModal = TOpening::Modal;

// The captions are stored data (a user's denials name them): never reword one, and keep the
// blanks of the collection reports ("A  Geral", "I   Total ...", "M Por Autor Mod. III").
const std::vector<TActionEntry> kActions = {
    {"CAD_Leitores_Inc", kCadastros, "Inclusão de Leitores", screen_name::TForm100, kTab},
    {"CAD_Leitores_Alt", kCadastros, "Alteração de Leitores", screen_name::TForm102, kTab},
    {"CAD_Leitores_Exc", kCadastros, "Exclusão de Leitores", screen_name::TForm104, kTab},
    {"CAD_Leitores_Con", kCadastros, "Consulta de Leitores", screen_name::TForm106, kTab},
    {"CAD_Leitores_Des", kCadastros, "Desfaz Exclusão de Leitores", screen_name::TForm108, kTab},
    {"CAD_TipoItem_Inc", kCadastros, "Inclusão de Tipos de Itens", screen_name::TForm110, kTab},
    {"CAD_TipoItem_Alt", kCadastros, "Alteração de Tipos de Itens", screen_name::TForm112, kTab},
    {"CAD_TipoItem_Exc", kCadastros, "Exclusão de Tipos de Itens", screen_name::TForm114, kTab},
    {"CAD_TipoItem_Con", kCadastros, "Consulta de Tipos de Itens", screen_name::TForm116, kTab},
    {"CAD_Autores_Inc", kCadastros, "Inclusão de Autores", screen_name::TForm120, kTab},
    {"CAD_Autores_Alt", kCadastros, "Alteração de Autores", screen_name::TForm122, kTab},
    {"CAD_Autores_Exc", kCadastros, "Exclusão de Autores", screen_name::TForm124, kTab},
    {"CAD_Autores_Con", kCadastros, "Consulta de Autores", screen_name::TForm126, kTab},
    {"CAD_Editoras_Inc", kCadastros, "Inclusão de Editoras", screen_name::TForm130, kTab},
    {"CAD_Editoras_Alt", kCadastros, "Alteração de Editoras", screen_name::TForm132, kTab},
    {"CAD_Editoras_Exc", kCadastros, "Exclusão de Editoras", screen_name::TForm134, kTab},
    {"CAD_Editoras_Con", kCadastros, "Consulta de Editoras", screen_name::TForm136, kTab},
    {"CAD_ClassificLiteraria_Inc", kCadastros, "Inclusão de Classificação Literária",
     screen_name::TForm140, kTab},
    {"CAD_ClassificLiteraria_Alt", kCadastros, "Alteração de Classificação Literária",
     screen_name::TForm142, kTab},
    {"CAD_ClassificLiteraria_Exc", kCadastros, "Exclusão de Classificação Literária",
     screen_name::TForm144, kTab},
    {"CAD_ClassificLiteraria_Con", kCadastros, "Consulta de Classificação Literária",
     screen_name::TForm146, kTab},
    {"CAD_Idiomas_Inc", kCadastros, "Inclusão de Idiomas", screen_name::TForm150, kTab},
    {"CAD_Idiomas_Alt", kCadastros, "Alteração de Idiomas", screen_name::TForm152, kTab},
    {"CAD_Idiomas_Exc", kCadastros, "Exclusão de Idiomas", screen_name::TForm154, kTab},
    {"CAD_Idiomas_Con", kCadastros, "Consulta de Idiomas", screen_name::TForm156, kTab},
    {"CAD_Acervo_Inc", kCadastros, "Inclusão de Itens do Acervo", screen_name::TForm160, kTab},
    {"CAD_Acervo_Alt", kCadastros, "Alteração de Itens do Acervo", screen_name::TForm162, kTab},
    {"CAD_Acervo_Exc", kCadastros, "Exclusão de Itens do Acervo", screen_name::TForm164, kTab},
    {"CAD_Acervo_Des", kCadastros, "Desfaz Exclusão de Itens do Acervo", screen_name::TForm168,
     kTab},
    {"CAD_Turmas_Inc", kCadastros, "Inclusão de Turmas", screen_name::TForm170, kTab},
    {"CAD_Turmas_Alt", kCadastros, "Alteração de Turmas", screen_name::TForm172, kTab},
    {"CAD_Turmas_Exc", kCadastros, "Exclusão de Turmas", screen_name::TForm174, kTab},
    {"CAD_Turmas_Con", kCadastros, "Consulta de Turmas", screen_name::TForm176, kTab},

    {"MOV_ConsultaAcervo", kMovimentacao, "Consulta Acervo", screen_name::TForm166, kTab},
    {"MOV_EmprestimoNumero_Inc", kMovimentacao, "Inclusão de Empréstimos - Por Número",
     screen_name::TForm200, kTab},
    {"MOV_EmprestimoTombo_Inc", kMovimentacao, "Inclusão de Empréstimos - Por Tombo",
     screen_name::TForm210, kTab},
    {"MOV_EmprestimoNome_Inc", kMovimentacao, "Inclusão de Empréstimos - Por Nome",
     screen_name::TForm220, kTab},
    {"MOV_Emprestimo_Exc", kMovimentacao, "Exclusão de Empréstimos", screen_name::TForm204, kTab},
    {"MOV_Emprestimo_Con", kMovimentacao, "Consulta de Empréstimos", screen_name::TForm206, kTab},
    {"MOV_DevolucaoNumero", kMovimentacao, "Devoluções - Por Número", screen_name::TForm230, kTab},
    {"MOV_DevolucaoTombo", kMovimentacao, "Devoluções - Por Tombo", screen_name::TForm232, kTab},
    {"MOV_DevolucaoNome", kMovimentacao, "Devoluções - Por Nome", screen_name::TForm234, kTab},
    {"MOV_DevolucaoCon", kMovimentacao, "Consulta Devoluções", screen_name::TForm236, kTab},
    {"MOV_RenovacaoNumero", kMovimentacao, "Renovações - Por Número", screen_name::TForm240, kTab},
    {"MOV_RenovacaoTombo", kMovimentacao, "Renovações - Por Tombo", screen_name::TForm242, kTab},
    {"MOV_RenovacaoNome", kMovimentacao, "Renovações - Por Nome", screen_name::TForm244, kTab},
    {"MOV_ReservaNumero", kMovimentacao, "Reservas - Por Número", screen_name::TForm250, kTab},
    {"MOV_ReservaTombo", kMovimentacao, "Reservas - Por Tombo", screen_name::TForm252, kTab},
    {"MOV_ReservaNome", kMovimentacao, "Reservas - Por Nome", screen_name::TForm254, kTab},
    {"MOV_Reserva_Exc", kMovimentacao, "Exclusão de Reservas", screen_name::TForm256, kTab},
    {"MOV_Reserva_Con", kMovimentacao, "Consulta Reservas", screen_name::TForm258, kTab},
    {"MOV_GerenciarMultasApagar", kMovimentacao, "Gerenciamento das Multas", screen_name::TForm265,
     kModal},
    {"MOV_ConsultarMultasPagas", kMovimentacao, "Consulta Multas Pagas", screen_name::TForm266,
     kTab},

    {"REL4_Leitor", kRelatorios4, "Relação dos Leitores", screen_name::TForm300, kModal},
    {"REL4_AniversariantesMes", kRelatorios4, "Aniversariantes do Mês", screen_name::TForm302,
     kModal},
    {"REL4_FichaLeitor", kRelatorios4, "Ficha dos Leitores", screen_name::TForm305, kModal},
    {"REL4_Autor", kRelatorios4, "Relação dos Autores", screen_name::TForm310, kModal},
    {"REL4_Editora", kRelatorios4, "Relação das Editoras", screen_name::TForm320, kModal},
    {"REL4_ClassificaoLiteraria", kRelatorios4, "Relação das Classificações Literárias",
     screen_name::TForm330, kModal},
    {"REL4_TiposItens", kRelatorios4, "Relação dos Tipos dos Itens", screen_name::TForm340, kModal},
    {"REL4_EtiquetaLeitores", kRelatorios4, "Etiquetas dos Leitores", screen_name::TForm485,
     kModal},

    {"REL5_AcervoGeral", kRelatorios5, "A  Geral", screen_name::TForm400, kModal},
    {"REL5_AcervoAutor", kRelatorios5, "B  Por Autor", screen_name::TForm405, kModal},
    {"REL5_AcervoEditora", kRelatorios5, "C  Por Editora", screen_name::TForm410, kModal},
    {"REL5_AcervoClassif", kRelatorios5, "D  Por Classif. Literária", screen_name::TForm415,
     kModal},
    {"REL5_AcervoTipoItem", kRelatorios5, "E  Por Tipo do Item", screen_name::TForm420, kModal},
    {"REL5_AcervoBaixados", kRelatorios5, "F  Itens Baixados", screen_name::TForm425, kModal},
    {"REL5_AcervoTombo", kRelatorios5, "G  Por Número de Tombo", screen_name::TForm402, kModal},
    {"REL5_AgrupadoTitulo", kRelatorios5, "H  Agrupado por Título", screen_name::TForm435, kModal},
    {"REL5_AcervoTotalClassiLit", kRelatorios5,
     "I   Total de Itens do Acervo - Por Classif. Literária", screen_name::TForm417, kModal},
    {"REL5_AcervoTomboMod2", kRelatorios5, "J  Por Tombo Mod. II", screen_name::TForm430, kModal},
    {"REL5_AcervoClassifMod2", kRelatorios5, "K  Por Classif. Literária Mod. II",
     screen_name::TForm416, kModal},
    {"REL5_AcervoAutorMod2", kRelatorios5, "L  Por Autor Mod. II", screen_name::TForm408, kModal},
    {"REL5_AcervoAutorMod3", kRelatorios5, "M Por Autor Mod. III", screen_name::TForm409, kModal},
    {"REL5_AcervoFichaLivro", kRelatorios5, "N  Ficha do Livro", screen_name::TForm440, kModal},
    {"REL5_AcervoTipoItemMod2", kRelatorios5, "O  Por Tipo do Item Mod. II", screen_name::TForm422,
     kModal},
    {"REL5_AcervoLocal", kRelatorios5, "Z  Por Local", screen_name::TForm438, kModal},

    {"REL6_ItensEmprestados", kRelatorios6, "Itens Atualmente Emprestados", screen_name::TForm450,
     kModal},
    {"REL6_ItensMaisEmprestados", kRelatorios6, "Itens Mais Emprestados", screen_name::TForm460,
     kModal},
    {"REL6_HistoricoEmprestimosPeriodo", kRelatorios6, "Histórico dos Empréstimos por Período",
     screen_name::TForm455, kModal},
    {"REL6_HistoricoEmprestimosItemAcervo", kRelatorios6,
     "Histórico dos Empréstimos por Item do Acervo", screen_name::TForm456, kModal},
    {"REL6_HistoricoEmprestimosLeitor", kRelatorios6, "Histórico dos Empréstimos por Leitor",
     screen_name::TForm457, kModal},
    {"REL6_HistoricoEmprestimosTurma", kRelatorios6, "Histórico dos Empréstimos por Turma",
     screen_name::TForm458, kModal},
    {"REL6_CartaCobranca", kRelatorios6, "Emissão da Carta de Cobrança", screen_name::TForm495,
     kModal},
    {"REL6_ItensReservados", kRelatorios6, "Itens Reservados", screen_name::TForm465, kModal},
    {"REL6_ReciboEmprestimos", kRelatorios6, "Recibo de Empréstimos", screen_name::TForm385,
     kModal},
    {"REL6_ReciboDevolucao", kRelatorios6, "Recibo de Devoluções", screen_name::TForm387, kModal},
    {"REL6_RelacaoMultasAReceber", kRelatorios6, "Relação das Multas a Receber",
     screen_name::TForm500, kModal},
    {"REL6_RelacaoMultasRecebidas", kRelatorios6, "Relação das Multas Recebidas",
     screen_name::TForm505, kModal},
    {"REL6_GeradorEtiquetas", kRelatorios6, "Gerador de Novos Modelos de Etiquetas",
     screen_name::TForm490, kModal},
    {"REL6_EtiquetaCodBarras", kRelatorios6, "Etiquetas com Código de Barras",
     screen_name::TForm475, kModal},
    {"REL6_EtiquetaCDD", kRelatorios6, "Etiquetas com a Classif. CDD/CUTTER", screen_name::TForm480,
     kModal},
    {"REL6_GeradorCarteirinha", kRelatorios6, "Gerador de Novos Modelos de Carteirinhas",
     screen_name::TForm492, kModal},
    {"REL6_CarteirinhaLeitor", kRelatorios6, "Emissão da Carteirinha do Leitor",
     screen_name::TForm472, kModal},

    {"FER_AlteraSenha", kFerramenta, "Alteração de Senha", screen_name::TForm013,
     TOpening::LoggedModal},
    {"FER_CadastraUsuario_Inc", kFerramenta, "Inclusão de Usuários", screen_name::TForm060, kTab},
    {"FER_CadastraUsuario_Alt", kFerramenta, "Alteração de Usuários", screen_name::TForm062, kTab},
    {"FER_CadastraUsuario_Exc", kFerramenta, "Exclusão de Usuários", screen_name::TForm064, kTab},
    {"FER_Backup", kFerramenta, "Realiza Cópia de Segurança (Backup)", screen_name::TForm015,
     TOpening::Maintenance},
    {"FER_Restore", kFerramenta, "Restaura Cópia de Segurança (Restore)", screen_name::TForm016,
     TOpening::Maintenance},
    {"FER_Reordena", kFerramenta, "Reordena Arquivos", screen_name::TForm040,
     TOpening::Maintenance},
    {"FER_EnviarEmail", kFerramenta, "Envia e-mail ao Suporte Técnico", screen_name::TForm030,
     kModal},

    {"SIS_Configura", kSistema, "Configuração do Sistema", screen_name::TForm010, kModal},
    {"SIS_Historico", kSistema, "Histórico das Correções e Modificações", screen_name::TForm020,
     kModal},
    {"SIS_Sobre", kSistema, "Sobre ...", screen_name::TForm080, kModal},
    {"SIS_Atualiza", kSistema, "Atualização de Versão", screen_name::TForm005, kModal},
    {"SIS_Skin", kSistema, "Aparência do Programa", screen_name::TForm090, TOpening::StyleModal},
    {"SIS_ExcluiEmprestimos", kSistema, "Exclui Todos Empréstimos Cadastrados",
     screen_name::TForm045, kModal},
};

using K = TRibbonButtonKind;

// A register's menu: inclusion, alteration, consultation | exclusion.
TRibbonButton RegisterMenu(const char* name, const char* caption, const char* icon,
                           const char* prefix_inc, const char* prefix_alt, const char* prefix_con,
                           const char* prefix_exc) {
  // The parameters come as inclusion, alteration, consultation, exclusion, while the rows of
  // kActions put the exclusion before the consultation. All are plain strings, so the compiler
  // accepts a swap, and the exclusion would then land above the separator. For mpAutores the list
  // becomes CAD_Autores_Inc, CAD_Autores_Alt, CAD_Autores_Con, the separator, CAD_Autores_Exc.
  // Readers and the collection are written out in kRibbon instead, because each has a fifth action
  // that undoes an exclusion.
  return {K::Menu, name, caption, "", icon, false,
          {prefix_inc, prefix_alt, prefix_con, kMenuSeparator, prefix_exc}};
}

TRibbonButton ExitButton(const char* name) {
  // Leaving the program is no action: the list is empty and the kind alone says what the button
  // does, as with the Help button. Neither has a row in kActions, so FindActionEntry cannot be
  // used for them, and their caption and hint have to be given here. The name is a parameter
  // because each of the three tabs has its own exit button and the names must differ.
  return {K::Exit, name, "Sair", "Encerra a execução do programa.", "application-exit", true, {}};
}

// Only the update, reordering and contact buttons pass true here; the others keep the default and
// are not limited to the picture.
TRibbonButton ActionButton(const char* name, const char* action, const char* icon,
                           bool picture_only = false) {
  // Caption and hint stay empty because the single action in the list leads to the text:
  // "FER_Backup" finds the row whose caption is "Realiza Cópia de Segurança (Backup)". The list
  // must hold exactly that one name, without a separator.
  return {K::Action, name, "", "", icon, picture_only, {action}};
}

// Each group repeats the name of its tab, and the groups of one tab stand next to each other; keep
// a new group within its tab's run. A group's caption is no key, since "Ferramentas" has two
// groups called "Diversos", but the button names are all different. The separator sits in the same
// list as the action names, so whoever walks a list must tell it apart before looking a name up.
// The icons are theme names such as "document-save", not file paths.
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

// The reference stays good for the whole run, as the table is never changed. It is filled during
// static initialisation, so the initialiser of a global in another source file must not call this
// or the functions below: the tables may still be empty then.
const std::vector<TActionEntry>& ActionTable() {
  return kActions;
}

// Compares the whole name, case included, from the first row on. The names are all different; if
// one were repeated, the later row could never be found. The pointer leads into kActions itself,
// so the caller does not own it and may keep it, but must not delete it.
const TActionEntry* FindActionEntry(const std::string& name) {
  for (const TActionEntry& entry : kActions)
    if (name == entry.name) return &entry;
  // An unknown name gives null, and so does an empty one or one in other capitals, such as
  // "cad_autores_inc". Callers have to test before reading the entry.
  return nullptr;
}

// The action names in the buttons are not checked against kActions. A misspelt one compiles and
// shows up only when FindActionEntry returns null for it, so a name such as
// "REL4_ClassificaoLiteraria" must keep the same spelling in both tables.
const std::vector<TRibbonGroupEntry>& RibbonTable() {
  return kRibbon;
}
