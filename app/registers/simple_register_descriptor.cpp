/*
 * Holds, as constant data, what sets the six small registers apart: table and column names, pieces
 * of SQL, and the titles, labels and messages shown to the user. The values are given by position,
 * so their order must follow the fields of TSimpleRegister, and a field added there needs its
 * value in all six. VerificaDuplicado joins some of the pieces into the duplicate check, and
 * TContrSimpleRegister keeps a reference to its descriptor, which therefore has to outlive it.
 * SimpleRegisters lists the six for code that goes through them all.
 */
#include "app/registers/simple_register_descriptor.h"

// For a new item type the duplicate check reads "Select T08_NumTipoItem From T08_TIPO Where
// T08_Exclusao is null and T08_TipoItem = :p00". The filter piece starts with "and" because the
// list's select already has its Where, and the order piece starts with a space because the
// filter's value comes before it. The select on key -1 finds nothing as long as no row has that
// key. The usage statement looks in T09_ACER for live items of the type, so an item with
// T09_Exclusao filled in does not hold the type back.
const TSimpleRegister kTiposDeItens{
    "T08_TIPO", "T08_NumTipoItem", "T08_TipoItem", "T08_Exclusao", 40, true, TExtraField::LoanDays,
    "Select * From T08_TIPO   Where T08_Exclusao is Null and T08_NumTipoItem = -1 ",
    "Select * From T08_TIPO Where T08_Exclusao is Null ",
    "and T08_TipoItem like ",
    " Order By T08_TipoItem ",
    "T08_TipoItem = :p00      ", false, "and T08_NumTipoItem <> :p01",
    "A descrição do tipo de item precisa ser informado.",
    "Esta descrição do tipo de item já foi cadastrada anteriormente.\rA gravação dos dados não "
    "pode ser efetuada.",
    {"Select T09_NumTipoItem From T09_ACER ", "Where ", "T09_Exclusao   is Null and ",
     "T09_NumTipoItem = :P0      "},
    "Este tipo de item está sendo utilizada por algum livro no cadastro do acervo.\r\rPor este "
    "motivo a exclusão não pode ser realizada.",
    "AtualizaTipoItem",
    "Inclusão de Tipos de Itens", "Alteração de Tipos de Itens", "Exclusão de Tipos de Itens",
    "Consulta de Tipos de Itens",
    "Selecione o tipo de item e clique no botão \"Altera\"",
    "Selecione o tipo de item e clique no botão \"Exclui\"",
    "Descrição do tipo de item",
    "Filtro: Informe o tipo de item a ser alterado",
    "Filtro: Informe o tipo de item a ser excluído",
    "Filtro: Informe o tipo de item a ser consultado",
    "Descrição do tipo de item",
    "Quantidade de dias para devolução (usado no momento do empréstimo)",
    "ALTERAÇÃO DE TIPOS DE ITENS"};

// Authors are the one register compared in capitals. Upper() in the comparison and the true beside
// it belong together: "Machado" is sent as "MACHADO" and meets a stored "machado", whereas with
// only one of the two changed, matches would be missed. The filter piece also uses Upper(), so its
// pattern has to be in capitals to match. The usage statement has no exclusion test, unlike those
// of the other five, so a row of T10_AUAC with the author's key is enough.
const TSimpleRegister kAutores{
    "T05_AUTO", "T05_NumAutor", "T05_Autor", "T05_Exclusao", 40, false, TExtraField::None,
    "Select * From T05_AUTO   Where T05_Exclusao is Null and T05_NumAutor = -1 ",
    "Select * From T05_AUTO Where T05_Exclusao is Null ",
    "and Upper(T05_Autor) like ",
    " Order By T05_Autor ",
    "Upper(T05_Autor) = :p00  ", true, "and T05_NumAutor <> :p01",
    "O nome do autor precisa ser informado.",
    "Este autor já foi cadastrado anteriormente.\rA gravação dos dados não pode ser efetuada.",
    {"Select T10_NumAutor From T10_AUAC ", "Where ", "T10_NumAutor = :P0 "},
    "Este autor está sendo utilizado por algum livro no cadastro do acervo.\r\rPor este motivo a "
    "exclusão não pode ser realizada.",
    "AtualizaAutor",
    "Inclusão dos Autores", "Alteração dos Autores", "Exclusão dos Autores", "Consulta dos Autores",
    "Selecione o autor e clique no botão \"Altera\"",
    "Selecione o autor e clique no botão \"Exclui\"",
    "Nome do Autor",
    "Filtro: Informe o autor a ser alterado",
    "Filtro: Informe o autor a ser excluído",
    "Filtro: Informe o nome do autor a ser consultado",
    "Nome do Autor", nullptr,
    "ALTERAÇÃO DOS NOMES DOS AUTORES"};

// The text is compared as typed, since the flag beside the comparison is false. When publisher 12
// is altered, "and T06_NumEditora <> :p01" leaves row 12 out, so it can be saved again under its
// own name. The second label, "Localização da Editora", goes with TExtraField::Location, just as
// the item types have one for LoanDays.
const TSimpleRegister kEditoras{
    "T06_EDIT", "T06_NumEditora", "T06_Editora", "T06_Exclusao", 40, true, TExtraField::Location,
    "Select * From T06_EDIT   Where T06_Exclusao is Null and T06_NumEditora = -1 ",
    "Select * From T06_EDIT Where T06_Exclusao is Null ",
    "and T06_Editora like ",
    " Order By T06_Editora ",
    "T06_Editora = :p00       ", false, "and T06_NumEditora <> :p01",
    "O nome da editora precisa ser informado.",
    "Esta editora já foi cadastrada anteriormente.\rA gravação dos dados não pode ser efetuada.",
    {"Select T09_NumEditora From T09_ACER ", "Where ", "T09_Exclusao  is Null and ",
     "T09_NumEditora = :P0      "},
    "Esta editora está sendo utilizada por algum livro no cadastro do acervo.\r\rPor este motivo "
    "a exclusão não pode ser realizada.",
    "AtualizaEditora",
    "Inclusão de Editoras", "Alteração de Editoras", "Exclusão de Editoras", "Consulta de Editoras",
    "Selecione a editora e clique no botão \"Altera\"",
    "Selecione a editora e clique no botão \"Exclui\"",
    "Nome da Editora",
    "Filtro: Informe a editora a ser alterada",
    "Filtro: Informe a editora a ser excluída",
    "Filtro: Informe a editora a ser consultada",
    "Nome da Editora", "Localização da Editora",
    "ALTERAÇÃO DOS NOMES DAS EDITORAS"};

// Neighbouring literals without a comma between them form one string, as in the longer messages
// here. A comma lost between two titles would join them in the same way and move the values after
// them up by one field. The null second label goes with TExtraField::None, so code that shows the
// label has to look at the kind first.
const TSimpleRegister kClassificacoes{
    "T07_CLAS", "T07_NumClassific", "T07_Classificacao", "T07_Exclusao", 40, true,
    TExtraField::None,
    "Select * From T07_CLAS   Where T07_Exclusao is Null and T07_NumClassific = -1 ",
    "Select * From T07_CLAS Where T07_Exclusao is Null ",
    "and T07_Classificacao like ",
    " Order By T07_Classificacao ",
    "T07_Classificacao = :p00 ", false, "and T07_NumClassific <> :p01",
    "O nome da classificação literária precisa ser informado.",
    "Esta classificação literária já foi cadastrada anteriormente.\rA gravação dos dados não pode "
    "ser efetuada.",
    {"Select T09_NumClassific From T09_ACER ", "Where ", "T09_Exclusao    is Null and ",
     "T09_NumClassific = :P0      "},
    "Esta classificação literária está sendo utilizada por algum livro no cadastro do acervo.\r\r"
    "Por este motivo a exclusão não pode ser realizada.",
    "AtualizaClassific",
    "Inclusão da Classif. Literária", "Alteração da Classif. Literária",
    "Exclusão da Classif. Literária", "Consulta da Classif. Literária",
    "Selecione a classif. literária e clique no botão \"Altera\"",
    "Selecione a classif. literária e clique no botão \"Exclui\"",
    "Classificação Literária",
    "Filtro: Informe a classificação literária a ser alterada",
    "Filtro: Informe a classif. literária a ser excluída",
    "Filtro: Informe a classif. literária a ser consultada",
    "Classificação Literária", nullptr,
    "ALTERAÇÃO DA CLASSIFICAÇÃO LITERÁRIA"};

// Parameter names are part of the contract: VerificaDuplicado fills p00 and p01 by name, so the
// comparison and the alteration line must keep using them. The usage statement is separate and has
// its own P0 for the key.
const TSimpleRegister kIdiomas{
    "T14_IDIO", "T14_NumIdioma", "T14_Idioma", "T14_Exclusao", 20, true, TExtraField::None,
    "Select * From T14_IDIO   Where T14_Exclusao is Null and T14_NumIdioma = -1 ",
    "Select * From T14_IDIO Where T14_Exclusao is Null ",
    "and T14_Idioma like ",
    " Order By T14_Idioma ",
    "T14_Idioma = :p00 ", false, "and T14_NumIdioma <> :p01",
    "O idioma precisa ser informado.",
    "Esta idioma já foi cadastrada anteriormente.\rA gravação dos dados não pode ser efetuada.",
    {"Select T09_NumIdioma From T09_ACER ", "Where ", "T09_Exclusao is Null and ",
     "T09_NumIdioma = :P0      "},
    "Este idioma está sendo utilizada por algum livro no cadastro do acervo.\r\rPor este motivo a "
    "exclusão não pode ser realizada.",
    "AtualizaIdioma",
    "Inclusão de Idiomas", "Alteração de Idiomas", "Exclusão de Idiomas", "Consulta de Idiomas",
    "Selecione o idioma e clique no botão \"Altera\"",
    "Selecione o idioma e clique no botão \"Exclui\"",
    "Idioma",
    "Filtro: Informe o idioma a ser alterado",
    "Filtro: Informe o idioma a ser excluído",
    "Filtro: Informe o idioma a ser consultado",
    "Idioma", nullptr,
    "ALTERAÇÃO DE IDIOMAS"};

// Classes are used by readers, not by items of the collection, so the usage statement looks in
// T04_LEIT for live readers with the class's key, and the refusal message speaks of the register
// of readers.
const TSimpleRegister kTurmas{
    "T16_TURM", "T16_NumTurma", "T16_Turma", "T16_Exclusao", 30, true, TExtraField::None,
    "Select * From T16_TURM   Where T16_Exclusao is Null and T16_NumTurma = -1 ",
    "Select * From T16_TURM Where T16_Exclusao is Null ",
    "and T16_Turma like ",
    " Order By T16_Turma ",
    "T16_Turma = :p00 ", false, "and T16_NumTurma <> :p01",
    "O nome da turma precisa ser informado.",
    "Esta turma já foi cadastrada anteriormente.\rA gravação dos dados não pode ser efetuada.",
    {"Select T04_NumTurma From T04_LEIT ", "Where ", "T04_Exclusao is Null and ",
     "T04_NumTurma = :P0      "},
    "Esta turma está sendo utilizada no cadastro de leitores.\r\rPor este motivo a exclusão não "
    "pode ser realizada.",
    "AtualizaTurma",
    "Inclusão de Turmas", "Alteração de Turmas", "Exclusão de Turmas", "Consulta de Turmas",
    "Selecione a turma e clique no botão \"Altera\"",
    "Selecione a turma e clique no botão \"Exclui\"",
    "Turma",
    "Filtro: Informe a turma a ser alterada",
    "Filtro: Informe a turma a ser excluída",
    "Filtro: Informe a turma a ser consultada",
    "Turma", nullptr,
    "ALTERAÇÃO DE TURMAS"};

// The list is built at the first call and holds addresses, so its entries are the very constants
// above, not copies. It is kept by hand: a new descriptor stays out of it until it is added here.
const std::vector<const TSimpleRegister*>& SimpleRegisters() {
  static const std::vector<const TSimpleRegister*> all{&kTiposDeItens,   &kAutores, &kEditoras,
                                                       &kClassificacoes, &kIdiomas, &kTurmas};
  return all;
}
