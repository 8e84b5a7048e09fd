#include "bench/library/library_schema.h"

#include <stdexcept>
#include <strings.h>

namespace qdb::bench {
namespace {

TLibraryColumn AutoInc(std::string name) { return {std::move(name), TColumnKind::AutoInc}; }
TLibraryColumn Int(std::string name) { return {std::move(name), TColumnKind::Integer}; }
TLibraryColumn Small(std::string name) { return {std::move(name), TColumnKind::SmallInt}; }
TLibraryColumn Text(std::string name, uint16_t length) {
  return {std::move(name), TColumnKind::Text, length};
}
TLibraryColumn Date(std::string name) { return {std::move(name), TColumnKind::Date}; }
TLibraryColumn Bool(std::string name) { return {std::move(name), TColumnKind::Boolean}; }
TLibraryColumn Real(std::string name) { return {std::move(name), TColumnKind::Float}; }

struct TNamedIndex {
  std::string Name;
  std::vector<std::string> Columns;
  bool Descending = false;
};

TLibraryTable Table(std::string name, std::vector<TLibraryColumn> columns,
                    const std::vector<TNamedIndex>& indexes, bool keyless = false) {
  TLibraryTable table{std::move(name), std::move(columns), {}, keyless};
  for (const TNamedIndex& named : indexes) {
    TLibraryIndex index{named.Name, {}, named.Descending};
    for (const std::string& column : named.Columns) {
      const uint16_t position = ColumnPosition(table, column);
      if (position == 0) throw std::logic_error(named.Name + " names no column " + column);
      index.Columns.push_back(position);
    }
    table.Indexes.push_back(std::move(index));
  }
  return table;
}

// The application's tables. Sizes the application leaves open are the ones its screens enter.
std::vector<TLibraryTable> ApplicationTables() {
  std::vector<TLibraryTable> tables;
  tables.push_back(Table("T01_USUA",
                         {AutoInc("T01_NumUsuario"), Text("T01_Usuario", 20),
                          Text("T01_Senha", 20), Date("T01_Exclusao"), Int("T01_SKIN"),
                          Bool("T01_INCLUI"), Bool("T01_ALTERA"), Bool("T01_EXCLUI")},
                         {}));
  tables.push_back(Table("T02_ACES",
                         {AutoInc("T02_NUMACESSO"), Int("T02_NumUsuario"), Text("T02_Acao", 60),
                          Text("T02_Acesso", 1)},
                         {}));
  tables.push_back(Table(
      "T03_CONF",
      {Bool("T03_PedeSenha"),         Small("T03_MarSup"),           Text("T03_Rodape", 100),
       Bool("T03_TamCar"),            Small("T03_SKIN"),             Small("T03_LimiteItensEmpr"),
       Bool("T03_CADASTROSIMPLES"),   Bool("T03_ImpRecibo"),         Bool("T03_ReciboA5"),
       Bool("T03_ExibirLocal"),       Date("T03_ULTREORDENA"),       Text("T03_ArqFoto", 60),
       Bool("T03_AtualizaAutor"),     Bool("T03_AtualizaTipoItem"),  Bool("T03_AtualizaIdioma"),
       Bool("T03_AtualizaAcervo"),    Bool("T03_AtualizaLeitor"),    Bool("T03_AtualizaEditora"),
       Bool("T03_AtualizaClassific"), Bool("T03_ReciboDevolucao"),   Bool("T03_MsgEmAtraso"),
       Text("T03_PastaBackup", 100),  Bool("T03_Relatorio"),         Bool("T03_AtualizaTurma"),
       Text("T03_CartaCobranca1", 85), Text("T03_CartaCobranca2", 85),
       Text("T03_CartaCobranca3", 85), Text("T03_CartaCobranca4", 85),
       Text("T03_CartaCobranca5", 85), Real("T03_MultaDia"),
       // Columns no screen names, which bring the row to the layout's 33 columns.
       Text("T03_Instituicao", 60),   Text("T03_Cidade", 30),        Int("T03_Versao")},
      {}, true));
  tables.push_back(Table(
      "T04_LEIT",
      {AutoInc("T04_NumLeitor"),      Text("T04_Leitor", 40),       Int("T04_NumTurma"),
       Text("T04_TURMA", 10),         Text("T04_Matricula", 10),    Date("T04_DataNasc"),
       Int("T04_SEXO"),               Text("T04_SEXO2", 1),         Int("T04_TURNO"),
       Text("T04_Turno2", 10),        Text("T04_Escolaridade", 30), Text("T04_Identidade", 15),
       Text("T04_CPF", 15),           Text("T04_Endereco", 40),     Text("T04_Bairro", 20),
       Text("T04_Cidade", 30),        Text("T04_Estado", 2),        Text("T04_CEP", 10),
       Text("T04_PONTOREFER", 40),    Text("T04_Telefone1", 18),    Text("T04_Telefone2", 18),
       Text("T04_FONECONTATO", 18),   Text("T04_NOMECONTATO", 18),  Text("T04_Internet", 40),
       Text("T04_NomePai", 40),       Text("T04_NomeMae", 40),      Text("T04_Naturalidade", 30),
       Text("T04_OBS1", 60),          Text("T04_OBS2", 60),         Text("T04_Foto", 90),
       Date("T04_DataCadastro"),      Bool("T04_Desativado"),       Date("T04_Exclusao")},
      {{"I04_LEITOR", {"T04_Leitor"}}}));
  tables.push_back(Table("T05_AUTO",
                         {AutoInc("T05_NumAutor"), Text("T05_Autor", 40), Date("T05_Exclusao")},
                         {{"I05_AUTOR", {"T05_Autor"}}}));
  tables.push_back(Table("T06_EDIT",
                         {AutoInc("T06_NumEditora"), Text("T06_Editora", 40),
                          Text("T06_Localizacao", 20), Date("T06_Exclusao")},
                         {{"I06_EDITORA", {"T06_Editora"}}}));
  tables.push_back(Table("T07_CLAS",
                         {AutoInc("T07_NumClassific"), Text("T07_Classificacao", 40),
                          Date("T07_Exclusao")},
                         {{"I07_CLASSIFICACAO", {"T07_Classificacao"}}}));
  tables.push_back(Table("T08_TIPO",
                         {AutoInc("T08_NumTipoItem"), Text("T08_TipoItem", 40),
                          Int("T08_QtdDias"), Date("T08_Exclusao")},
                         {{"I08_TIPOITEM", {"T08_TipoItem"}}}));
  tables.push_back(Table(
      "T09_ACER",
      {AutoInc("T09_NumAcervo"),   Int("T09_Tombo"),           Text("T09_Titulo", 50),
       Text("T09_SubTitulo", 50),  Int("T09_NumEditora"),      Int("T09_NumClassific"),
       Int("T09_NumTipoItem"),     Int("T09_NumIdioma"),       Date("T09_Aquisicao"),
       Date("T09_Baixa"),          Text("T09_Exemplar", 10),   Text("T09_Volume", 10),
       Text("T09_Edicao", 10),     Text("T09_Local", 20),      Text("T09_OBS1", 60),
       Text("T09_OBS2", 60),       Int("T09_AnoEdicao"),       Text("T09_AnoEdicao2", 10),
       Int("T09_Paginas"),         Text("T09_ISBN", 15),       Text("T09_CDD", 20),
       Text("T09_CDU", 20),        Text("T09_Cutter", 10),     Text("T09_Palavras1", 60),
       Text("T09_Palavras2", 60),  Text("T09_Palavras3", 60),  Text("T09_Palavras4", 60),
       Text("T09_Palavras5", 60),  Text("T09_Foto", 90),       Bool("T09_NaoEmprestar"),
       Bool("T09_Emprestado"),     Bool("T09_Reservado"),      Date("T09_Exclusao")},
      {{"I09_TITULO", {"T09_Titulo"}},
       {"I09_TOMBO", {"T09_Tombo"}},
       {"I09_NUMEDITORA", {"T09_NumEditora"}},
       {"I09_NUMTIPOITEM", {"T09_NumTipoItem"}},
       {"I09_NUMCLASSIFIC", {"T09_NumClassific"}},
       {"I09_NUMIDIOMA", {"T09_NumIdioma"}}}));
  tables.push_back(Table("T10_AUAC",
                         {AutoInc("T10_Sequencia"), Int("T10_NumAcervo"), Int("T10_NumAutor")},
                         {{"I10_NUMACERVO", {"T10_NumAcervo"}}}));
  tables.push_back(Table("T11_MOVI",
                         {AutoInc("T11_NumMovimento"), Int("T11_NumEmprestimo"),
                          Int("T11_NumAcervo"), Date("T11_Previsao"), Date("T11_Devolucao"),
                          Real("T11_Multa"), Date("T11_PgtoMulta"), Date("T11_Exclusao"),
                          Text("T11_EXCLUIDOPOR", 10)},
                         {{"I11_NUMACERVO", {"T11_NumAcervo"}},
                          {"I11_NUMEMPRESTIMO", {"T11_NumEmprestimo"}},
                          {"I11_DEVOLUCAO", {"T11_Devolucao"}}}));
  tables.push_back(Table("T12_INDC",
                         {AutoInc("T12_SEQUENCIAL"), Int("T12_NumAcervo"), Text("T12_Indice", 60),
                          Int("T12_Pagina")},
                         {{"I12_NUMLEITOR", {"T12_Indice"}},
                          {"I12_NUMACERVO", {"T12_NumAcervo", "T12_Pagina"}}}));
  tables.push_back(Table("T13_MOVM",
                         {AutoInc("T13_NumEmprestimo"), Int("T13_NumLeitor"), Date("T13_Data"),
                          Date("T13_Exclusao")},
                         {{"I13_NUMLEITOR", {"T13_NumLeitor"}},
                          {"I13_DATA", {"T13_Data"}},
                          {"I13_DATADESC", {"T13_Data"}, true}}));
  tables.push_back(Table("T14_IDIO",
                         {AutoInc("T14_NumIdioma"), Text("T14_Idioma", 20), Date("T14_Exclusao")},
                         {{"I14_IDIOMA", {"T14_Idioma"}}}));
  tables.push_back(Table("T15_RESE",
                         {AutoInc("T15_NumReserva"), Int("T15_NumLeitor"), Int("T15_NumAcervo"),
                          Date("T15_Data"), Date("T15_Validade1"), Date("T15_Validade2"),
                          Bool("T15_Utilizou"), Date("T15_Exclusao")},
                         {{"I15_NUMLEITOR", {"T15_NumLeitor"}},
                          {"I15_NUMACERVO", {"T15_NumAcervo"}},
                          {"I15_VALIDADE1", {"T15_Validade1"}},
                          {"I15_VALIDADE2", {"T15_Validade2"}}}));
  tables.push_back(Table("T16_TURM",
                         {AutoInc("T16_NumTurma"), Text("T16_Turma", 30), Date("T16_Exclusao")},
                         {{"I16_TURMA", {"T16_Turma"}}}));
  return tables;
}

}  // namespace

uint16_t ColumnPosition(const TLibraryTable& table, const std::string& column) {
  for (size_t i = 0; i < table.Columns.size(); ++i)
    if (strcasecmp(table.Columns[i].Name.c_str(), column.c_str()) == 0)
      return static_cast<uint16_t>(i + 1);
  return 0;
}

const std::vector<TLibraryTable>& LibraryTables() {
  static const std::vector<TLibraryTable> tables = [] {
    std::vector<TLibraryTable> all = {
        {"acervo",
         {{"codigo", TColumnKind::Integer}, {"titulo", TColumnKind::Text, 60},
          {"ano", TColumnKind::Integer}},
         {}},
        {"leitores",
         {{"codigo", TColumnKind::Integer}, {"nome", TColumnKind::Text, 40},
          {"turma", TColumnKind::Integer}},
         {{"leitores_turma", {3}}}},
        {"emprestimos",
         {{"codigo", TColumnKind::Integer}, {"item", TColumnKind::Integer},
          {"leitor", TColumnKind::Integer}, {"data_emprestimo", TColumnKind::Date},
          {"data_devolucao", TColumnKind::Date}},
         {{"emprestimos_item", {2}}, {"emprestimos_leitor", {3}}, {"emprestimos_data", {4}}}},
    };
    for (TLibraryTable& table : ApplicationTables()) all.push_back(std::move(table));
    return all;
  }();
  return tables;
}

std::string SqliteCreateText(const TLibraryTable& table) {
  std::string text = "CREATE TABLE " + table.Name + " (";
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const TLibraryColumn& column = table.Columns[i];
    if (i > 0) text += ", ";
    text += column.Name;
    if (i == 0 && !table.Keyless)
      text += " INTEGER PRIMARY KEY";
    else if (column.Kind == TColumnKind::Text || column.Kind == TColumnKind::Date)
      text += " TEXT";  // dates are ISO texts, which compare as the dates do
    else if (column.Kind == TColumnKind::Float)
      text += " REAL";
    else  // Booleans are 0 and 1
      text += " INTEGER";
  }
  text += ");";
  for (const TLibraryIndex& index : table.Indexes) {
    text += " CREATE INDEX " + index.Name + " ON " + table.Name + " (";
    for (size_t i = 0; i < index.Columns.size(); ++i) {
      if (i > 0) text += ", ";
      text += table.Columns[index.Columns[i] - 1].Name;
      if (index.Descending) text += " DESC";
    }
    text += ");";
  }
  return text;
}

}  // namespace qdb::bench
