/*
 * Builds the schema definitions in memory and answers lookups and SQL text from them. MakeTables
 * lists the tables through small column helpers, and Table turns the column names of each index
 * into positions with ColumnPosition, so a wrong name stops the build with an exception.
 * ApplicationTables runs this once and keeps the result for the rest of the program. The push
 * order in MakeTables must match TTableId, because ApplicationTable uses that enum directly as the
 * vector index. FindColumn, SqlType and SqlColumnDefinition then work on whichever table or column
 * they are handed.
 */
#include "app/schema/application_tables.h"

#include <stdexcept>
#include <strings.h>

namespace schema {
namespace {

TSchemaColumn AutoInc(std::string name) { return {std::move(name), TColumnKind::AutoInc}; }
// The 0 fills Length so that the fallback lands in Default, the fourth member: Int("T08_QtdDias",
// "7") gives {name, Integer, 0, "7"}. Without a fallback, Default stays empty, which means no
// default.
TSchemaColumn Int(std::string name, std::string fallback = {}) {
  return {std::move(name), TColumnKind::Integer, 0, std::move(fallback)};
}
TSchemaColumn Small(std::string name, std::string fallback = {}) {
  return {std::move(name), TColumnKind::SmallInt, 0, std::move(fallback)};
}
// The length is the one SqlType prints in VARCHAR(n). A text column made here has no default.
TSchemaColumn Text(std::string name, uint16_t length) {
  return {std::move(name), TColumnKind::Text, length};
}
TSchemaColumn Date(std::string name) { return {std::move(name), TColumnKind::Date}; }
// The fallback is the text "TRUE" or "FALSE", not a C++ bool. Left out, the column has three
// states, since it is null until written.
TSchemaColumn Bool(std::string name, std::string fallback = {}) {
  return {std::move(name), TColumnKind::Boolean, 0, std::move(fallback)};
}
TSchemaColumn Real(std::string name, std::string fallback = {}) {
  return {std::move(name), TColumnKind::Float, 0, std::move(fallback)};
}

// An index as MakeTables writes it, by column name; Table converts it to a TSchemaIndex of
// positions. The brace lists fill the members in this order, so a third value such as true sets
// Descending.
struct TNamedIndex {
  std::string Name;
  // The order counts in an index of several columns: the first one leads the sort and the next
  // orders rows equal in it.
  std::vector<std::string> Columns;
  bool Descending = false;
};

// Makes one table from its columns and named indexes. The flag keyless is only recorded: no entry
// for the primary index is added to Indexes, which holds the secondary ones alone.
TSchemaTable Table(std::string name, std::vector<TSchemaColumn> columns,
                   const std::vector<TNamedIndex>& indexes, bool keyless = false) {
  // The columns move into the table before the loop, because ColumnPosition searches the table
  // itself.
  TSchemaTable table{std::move(name), std::move(columns), {}, keyless};
  for (const TNamedIndex& named : indexes) {
    TSchemaIndex index{named.Name, {}, named.Descending};
    for (const std::string& column : named.Columns) {
      const uint16_t position = ColumnPosition(table, column);
      // Position 0 means not found and is never a valid column, so a misspelt name throws here
      // instead of leaving an index on a column that does not exist.
      if (position == 0) throw std::logic_error(named.Name + " names no column " + column);
      index.Columns.push_back(position);
    }
    table.Indexes.push_back(std::move(index));
  }
  return table;
}

// Sizes the layout leaves open are the ones the screens enter.
std::vector<TSchemaTable> MakeTables() {
  std::vector<TSchemaTable> tables;
  // No secondary indexes here. The defaults mean that a row written without the three Bool columns
  // holds TRUE in them, not null.
  tables.push_back(Table("T01_USUA",
                         {AutoInc("T01_NumUsuario"), Text("T01_Usuario", 20),
                          Text("T01_Senha", 20), Date("T01_Exclusao"), Int("T01_SKIN", "1"),
                          Bool("T01_INCLUI", "TRUE"), Bool("T01_ALTERA", "TRUE"),
                          Bool("T01_EXCLUI", "TRUE")},
                         {}));
  tables.push_back(Table("T02_ACES",
                         {AutoInc("T02_NUMACESSO"), Int("T02_NumUsuario"), Text("T02_Acao", 60),
                          Text("T02_Acesso", 1)},
                         {}));
  // The closing true marks the table keyless. Without it the first column, a Boolean, would count
  // as the key under the rule that the first column is the key.
  tables.push_back(Table(
      "T03_CONF",
      {Bool("T03_PedeSenha"),
       Int("T03_MarSup"),
       Text("T03_Rodape", 100),
       Bool("T03_TamCar"),
       Small("T03_SKIN", "4"),
       Small("T03_LimiteItensEmpr", "999"),
       Bool("T03_CADASTROSIMPLES"),
       Bool("T03_ImpRecibo", "TRUE"),
       Bool("T03_ReciboA5", "FALSE"),
       Bool("T03_ExibirLocal", "FALSE"),
       Date("T03_ULTREORDENA"),
       Text("T03_ArqFoto", 60),
       Bool("T03_AtualizaAutor", "FALSE"),
       Bool("T03_AtualizaTipoItem", "FALSE"),
       Bool("T03_AtualizaIdioma", "FALSE"),
       Bool("T03_AtualizaAcervo", "FALSE"),
       Bool("T03_AtualizaLeitor", "FALSE"),
       Bool("T03_AtualizaEditora", "FALSE"),
       Bool("T03_AtualizaClassific", "FALSE"),
       Bool("T03_ReciboDevolucao", "FALSE"),
       Bool("T03_MsgEmAtraso", "TRUE"),
       Text("T03_PastaBackup", 100),
       Bool("T03_Relatorio", "TRUE"),
       Bool("T03_AtualizaTurma", "FALSE"),
       Text("T03_CartaCobranca1", 85),
       Text("T03_CartaCobranca2", 85),
       Text("T03_CartaCobranca3", 85),
       Text("T03_CartaCobranca4", 85),
       Text("T03_CartaCobranca5", 85),
       Real("T03_MultaDia", "0"),
       // Columns no screen names, which bring the row to the layout's 33 columns.
       Text("T03_Instituicao", 60),
       Text("T03_Cidade", 30),
       Int("T03_Versao")},
      {}, true));
  // I04_LEITOR resolves to position 2. Since indexes name their columns, inserting a column ahead
  // of T04_Leitor shifts the stored position without an edit to the index.
  tables.push_back(Table(
      "T04_LEIT",
      {AutoInc("T04_NumLeitor"),      Text("T04_Leitor", 40),       Int("T04_NumTurma", "1"),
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
  // T05, T06, T07, T08, T14 and T16 share one shape: the key, a name in second place, and an
  // exclusion date last. Their single index is on the name, so it resolves to position 2 in each.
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
                          Int("T08_QtdDias", "7"), Date("T08_Exclusao")},
                         {{"I08_TIPOITEM", {"T08_TipoItem"}}}));
  // The six indexes resolve to positions 2 to 8 in the order 3, 2, 5, 7, 6, 8. T09_Reservado
  // starts as FALSE, while T09_NaoEmprestar and T09_Emprestado have no default, so readers of
  // those two must expect null.
  tables.push_back(Table(
      "T09_ACER",
      {AutoInc("T09_NumAcervo"),   Int("T09_Tombo"),             Text("T09_Titulo", 50),
       Text("T09_SubTitulo", 50),  Int("T09_NumEditora"),        Int("T09_NumClassific"),
       Int("T09_NumTipoItem"),     Int("T09_NumIdioma", "1"),    Date("T09_Aquisicao"),
       Date("T09_Baixa"),          Text("T09_Exemplar", 10),     Text("T09_Volume", 10),
       Text("T09_Edicao", 10),     Text("T09_Local", 20),        Text("T09_OBS1", 60),
       Text("T09_OBS2", 60),       Int("T09_AnoEdicao"),         Text("T09_AnoEdicao2", 10),
       Int("T09_Paginas", "0"),    Text("T09_ISBN", 15),         Text("T09_CDD", 20),
       Text("T09_CDU", 20),        Text("T09_Cutter", 10),       Text("T09_Palavras1", 60),
       Text("T09_Palavras2", 60),  Text("T09_Palavras3", 60),    Text("T09_Palavras4", 60),
       Text("T09_Palavras5", 60),  Text("T09_Foto", 90),         Bool("T09_NaoEmprestar"),
       Bool("T09_Emprestado"),     Bool("T09_Reservado", "FALSE"), Date("T09_Exclusao")},
      {{"I09_TITULO", {"T09_Titulo"}},
       {"I09_TOMBO", {"T09_Tombo"}},
       {"I09_NUMEDITORA", {"T09_NumEditora"}},
       {"I09_NUMTIPOITEM", {"T09_NumTipoItem"}},
       {"I09_NUMCLASSIFIC", {"T09_NumClassific"}},
       {"I09_NUMIDIOMA", {"T09_NumIdioma"}}}));
  // The key is a number of its own, so the definition does not stop the same pair of T10_NumAcervo
  // and T10_NumAutor from appearing twice. Only T10_NumAcervo is indexed.
  tables.push_back(Table("T10_AUAC",
                         {AutoInc("T10_Sequencia"), Int("T10_NumAcervo"), Int("T10_NumAutor")},
                         {{"I10_NUMACERVO", {"T10_NumAcervo"}}}));
  // T11_Multa starts at 0, but T11_Devolucao has no default, so it is null until a date is
  // written.
  tables.push_back(Table("T11_MOVI",
                         {AutoInc("T11_NumMovimento"), Int("T11_NumEmprestimo", "0"),
                          Int("T11_NumAcervo"), Date("T11_Previsao"), Date("T11_Devolucao"),
                          Real("T11_Multa", "0"), Date("T11_PgtoMulta"), Date("T11_Exclusao"),
                          Text("T11_EXCLUIDOPOR", 10)},
                         {{"I11_NUMACERVO", {"T11_NumAcervo"}},
                          {"I11_NUMEMPRESTIMO", {"T11_NumEmprestimo"}},
                          {"I11_DEVOLUCAO", {"T11_Devolucao"}}}));
  // The second index has two columns and becomes positions {2, 4}: rows are sorted by
  // T12_NumAcervo, and by T12_Pagina within the same number.
  tables.push_back(Table("T12_INDC",
                         {AutoInc("T12_SEQUENCIAL"), Int("T12_NumAcervo"), Text("T12_Indice", 60),
                          Int("T12_Pagina")},
                         {{"I12_NUMLEITOR", {"T12_Indice"}},
                          {"I12_NUMACERVO", {"T12_NumAcervo", "T12_Pagina"}}}));
  // T13_Data, position 3, is indexed twice, once in each direction; the third brace value makes
  // I13_DATADESC the descending one.
  tables.push_back(Table("T13_MOVM",
                         {AutoInc("T13_NumEmprestimo"), Int("T13_NumLeitor"), Date("T13_Data"),
                          Date("T13_Exclusao")},
                         {{"I13_NUMLEITOR", {"T13_NumLeitor"}},
                          {"I13_DATA", {"T13_Data"}},
                          {"I13_DATADESC", {"T13_Data"}, true}}));
  tables.push_back(Table("T14_IDIO",
                         {AutoInc("T14_NumIdioma"), Text("T14_Idioma", 20), Date("T14_Exclusao")},
                         {{"I14_IDIOMA", {"T14_Idioma"}}}));
  // The two validity dates have an index each, at positions 5 and 6, so each can be searched
  // without the other.
  tables.push_back(Table("T15_RESE",
                         {AutoInc("T15_NumReserva"), Int("T15_NumLeitor"), Int("T15_NumAcervo"),
                          Date("T15_Data"), Date("T15_Validade1"), Date("T15_Validade2"),
                          Bool("T15_Utilizou"), Date("T15_Exclusao")},
                         {{"I15_NUMLEITOR", {"T15_NumLeitor"}},
                          {"I15_NUMACERVO", {"T15_NumAcervo"}},
                          {"I15_VALIDADE1", {"T15_Validade1"}},
                          {"I15_VALIDADE2", {"T15_Validade2"}}}));
  // The last table sits at index 15, which is kReaderClasses. kTableCount, 16, is a count and must
  // not be passed to ApplicationTable.
  tables.push_back(Table("T16_TURM",
                         {AutoInc("T16_NumTurma"), Text("T16_Turma", 30), Date("T16_Exclusao")},
                         {{"I16_TURMA", {"T16_Turma"}}}));
  return tables;
}

}  // namespace

// The static is built on the first call, under the language's guard for concurrent first calls. If
// MakeTables throws, nothing is kept and the next call tries again. References into the result
// stay valid until the program ends.
const std::vector<TSchemaTable>& ApplicationTables() {
  static const std::vector<TSchemaTable> tables = MakeTables();
  return tables;
}

// Linear search that returns the first match, so of two names differing only in case the earlier
// wins. In T08_TIPO, "t08_qtddias" gives 3.
uint16_t ColumnPosition(const TSchemaTable& table, const std::string& column) {
  for (size_t i = 0; i < table.Columns.size(); ++i)
    if (strcasecmp(table.Columns[i].Name.c_str(), column.c_str()) == 0)
      return static_cast<uint16_t>(i + 1);
  return 0;
}

// The result refers into the table passed in, so that table must outlive it. Position 0 has to be
// refused first, as position - 1 would otherwise index far outside the vector.
const TSchemaColumn& FindColumn(const TSchemaTable& table, const std::string& column) {
  const uint16_t position = ColumnPosition(table, column);
  if (position == 0) throw std::out_of_range(table.Name + " has no column " + column);
  return table.Columns[position - 1];
}

// Length is read for Text alone. A new TColumnKind needs a case here, or its columns get an empty
// type.
std::string SqlType(const TSchemaColumn& column) {
  switch (column.Kind) {
    case TColumnKind::Integer:
      return "INTEGER";
    case TColumnKind::Text:
      return "VARCHAR(" + std::to_string(column.Length) + ")";
    case TColumnKind::Date:
      return "DATE";
    case TColumnKind::AutoInc:
      return "AUTOINC";
    case TColumnKind::SmallInt:
      return "SMALLINT";
    case TColumnKind::Boolean:
      return "BOOLEAN";
    case TColumnKind::Float:
      return "FLOAT";
  }
  return {};
}

// The default is appended as it stands, without quotes, which suits numbers and TRUE or FALSE; a
// text default would have to bring its own quotes. T11_Multa gives "T11_Multa FLOAT DEFAULT 0",
// and T04_CPF, having none, gives "T04_CPF VARCHAR(15)".
std::string SqlColumnDefinition(const TSchemaColumn& column) {
  std::string text = column.Name + " " + SqlType(column);
  if (!column.Default.empty()) text += " DEFAULT " + column.Default;
  return text;
}

}  // namespace schema
