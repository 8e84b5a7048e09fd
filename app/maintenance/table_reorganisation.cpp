#include "app/maintenance/table_reorganisation.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/maintenance_support.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/schema_upgrade.h"
#include "app/core/write_failure_message.h"
#include "components/qdb_database.h"
#include "components/qdb_index_defs.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"
#include "platform/data/fields.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"
#include "platform/ui/box_keys.h"
#include "platform/ui/error_log.h"
#include "platform/ui/message_service.h"

using schema::TTableId;

namespace {

std::string DataFile(const schema::TSchemaTable& table) { return table.Name + ".DAT"; }

// Shows how far the run went. The keys typed meanwhile are dropped: they were typed at a screen
// whose work had not ended, and an Enter among them reaching its OK would start the run again,
// inside this one.
void Repaint() {
  if (QCoreApplication::instance()) ProcessEventsDroppingKeys();
}

// Runs a statement on the query, its parameters filled by `fill`.
void RunSql(qdb::TQDBQuery& query, const std::string& sql,
            const std::function<void(qdb::TQDBQuery&)>& fill = {}) {
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(sql);
  if (fill) fill(query);
  query.ExecSQL();
}

// An index's key fields as AddIndex takes them: the columns' names joined by ";".
std::string IndexFields(const schema::TSchemaTable& table, const schema::TSchemaIndex& index) {
  std::string fields;
  for (uint16_t position : index.Columns) {
    if (!fields.empty()) fields += ";";
    fields += table.Columns[position - 1].Name;
  }
  return fields;
}

}  // namespace

const std::vector<TReorganisationBox>& ReorganisationBoxes() {
  using namespace schema;
  static const std::vector<TReorganisationBox> boxes = {
      {"Usuários", {kUsers}},
      {"Opções de Acesso", {kAccessDenials}},
      {"Configuração", {kConfiguration}},
      {"Leitores", {kReaders}},
      {"Autores", {kAuthors}},
      {"Editoras", {kPublishers}},
      {"Classif. Literárias", {kClassifications}},
      {"Tipos de Itens", {kItemTypes}},
      {"Itens do Acervo", {kItems}},
      {"Link Acervo/Autores", {kItemAuthors}},
      {"Movimentação", {kLoanLines, kLoanHeaders}},
      {"Idiomas", {kLanguages}},
      {"Reservas", {kReservations}},
      {"Índice dos Itens", {kIndexTopics}},
      {"Turmas", {kReaderClasses}},
  };
  return boxes;
}

TTableReorganisation::TTableReorganisation(TDM& dm, TForm* form)
    : dm_(dm), form_(form), table_(std::make_unique<qdb::TQDBTable>()) {}

TTableReorganisation::~TTableReorganisation() = default;

std::string TTableReorganisation::PhotoPath(const std::string& stored, const std::string& prefix) {
  if (stored.compare(0, prefix.size(), prefix) == 0) return stored;
  const size_t cut = stored.find_last_of("\\/");
  return prefix + (cut == std::string::npos ? stored : stored.substr(cut + 1));
}

void TTableReorganisation::Show(const std::string& message) {
  dm_.MyMessage(message, kBotaoOK, mtError, form_);
}

void TTableReorganisation::Changed(size_t box) {
  if (OnBoxChanged) OnBoxChanged(box);
}

void TTableReorganisation::UseTable(const std::string& name) {
  table_->Close();
  table_->SetSessionName(dm_.Database1->SessionName());
  table_->SetDatabaseName(dm_.Database1->DatabaseName());
  table_->SetTableName(name);
}

void TTableReorganisation::Run(const std::vector<bool>& ticked) {
  const auto& boxes = ReorganisationBoxes();
  results_.assign(boxes.size(), {});
  struct TCloseTable {
    qdb::TQDBTable& table;
    ~TCloseTable() {
      try {
        table.Close();
      } catch (const std::exception& error) {
        // Nothing may leave a destructor; the failure is only logged.
        LogError("Reorganisation: closing the table", error);
      }
    }
  } closeTable{*table_};
  ReconectaBanco(dm_);
  dm_.Query0->Close();
  dm_.T03_Config->Close();
  THourglass hourglass;
  for (size_t box = 0; box < boxes.size(); ++box) Changed(box);
  Repaint();

  TSchemaUpgrade(dm_, TUpgradeMessages::Shown).NovosCamposNasTabelas();

  for (size_t box = 0; box < boxes.size(); ++box) {
    if (box >= ticked.size() || !ticked[box]) continue;
    results_[box].Status = TBoxStatus::Ok;
    bool ok = true;
    for (TTableId id : boxes[box].Tables) ok = ReorganiseTable(id) && ok;
    if (!ok) results_[box].Status = TBoxStatus::Error;
    Changed(box);
    Repaint();
  }
  CountRecords();
  RecomputeFlags();
  MovePhotos("T09_ACER", "T09_Foto", "T09_NumAcervo", "FotoAcervo/");
  MovePhotos("T04_LEIT", "T04_Foto", "T04_NumLeitor", "FotoLeitor/");
  // The counts shown, and what was typed while they were made dropped with the rest.
  Repaint();
}

bool TTableReorganisation::ReorganiseTable(TTableId id) {
  const schema::TSchemaTable& table = schema::ApplicationTable(id);
  const std::string dataFile = DataFile(table);
  const bool ok = TakeExclusive(dataFile) && CheckAndIndex(table);
  if (id == schema::kItems) ClearZeroWriteOff();
  return ok;
}

bool TTableReorganisation::CheckAndIndex(const schema::TSchemaTable& table) {
  const std::string dataFile = DataFile(table);
  table_->Close();
  bool ok = CheckTable(table);
  if (ok) {
    const std::string padrao =
        "Ocorreu um erro na criação do arquivo de índice da tabela de " + dataFile;
    std::string erro = padrao;
    try {
      ok = RebuildIndexes(table);
      if (ok && table.Name == "T11_MOVI") DropOldLoanColumns();
    } catch (const std::exception& error) {
      ok = false;
      erro = MensagemDeGravacao(error, padrao);
    }
    if (!ok) Show(erro);
  }
  return ok;
}

bool TTableReorganisation::TakeExclusive(const std::string& dataFile) {
  UseTable(dataFile);
  gravavel_ = true;
  if (!table_->Exists()) return true;  // the check reports the missing table
  table_->SetExclusive(true);
  try {
    table_->Open();
    gravavel_ = table_->CanModify();
    table_->Close();
    return true;
  } catch (const EDatabaseError&) {
    // Not to be had exclusively: below, held by another workstation or damaged.
  }
  // A table that cannot be opened exclusively but can be opened shared is held by another
  // workstation; one that opens in neither way is damaged, for the check to repair.
  bool held = false;
  try {
    table_->Close();
    table_->SetExclusive(false);
    table_->Open();
    held = true;
  } catch (const EDatabaseError&) {
    // Not even shared: damaged, for the check to repair.
  }
  try {
    table_->Close();
  } catch (const EDatabaseError&) {
    // A damaged table may refuse even to close; the check repairs it.
  }
  table_->SetExclusive(true);
  if (held)
    Show("Não foi possível acessar com exclusividade a tabela " + dataFile +
         "\rEsta tabela não pode estar em uso neste momento.");
  return !held;
}

bool TTableReorganisation::Verified() {
  try {
    return table_->VerifyTable();
  } catch (const std::exception&) {
    // An index file too damaged to be read: the table is damaged.
    table_->Close();
    return false;
  }
}

bool TTableReorganisation::CheckTable(const schema::TSchemaTable& table) {
  const std::string dataFile = DataFile(table);
  try {
    UseTable(dataFile);
    table_->SetExclusive(true);
    if (!table_->Exists()) {
      Show("A tabela " + dataFile + " não foi encontrada na pasta atual.");
      return false;
    }
  } catch (const std::exception&) {
    return true;
  }
  // A sound table keeps its index file until the whole new one takes its place; a damaged one
  // has it made anew from the data file, and is repaired.
  if (Verified()) return true;
  try {
    // A table with a file this user may not write keeps its index: the rebuild is refused before
    // it writes anything and names that file, where a deleted index would leave the table
    // unreadable until the next repair.
    if (gravavel_) ApagaArquivos(table.Name + ".IDX");
    if (table_->VerifyTable()) return true;
    for (int attempt = 0; attempt < 3; ++attempt)
      if (table_->RepairTable(true)) return true;
    Show("A tabela " + dataFile + " está corrompida.\rSerá necessário que restaure a cópia de "
         "segurança.");
    return false;
  } catch (const std::exception&) {
    Show("Não foi possível acessar com exclusividade a tabela " + dataFile +
         "\rEsta tabela não pode estar em uso neste momento.");
    return false;
  }
}

bool TTableReorganisation::HasSchemaIndexes(const schema::TSchemaTable& table) {
  qdb::TQDBIndexDefs& defs = table_->IndexDefs();
  defs.Update();
  std::vector<const qdb::TQDBIndexDef*> indexes;
  for (int i = 0; i < defs.Count(); ++i)
    if (defs.Items(i)->Fields() != "RecordID") indexes.push_back(defs.Items(i));
  if (table.Keyless) return indexes.empty();
  if (indexes.size() != table.Indexes.size() + 1) return false;
  // As RebuildIndexes adds them: the primary index on the first column, then each named one.
  const auto same = [](const qdb::TQDBIndexDef& index, const std::string& name,
                       const std::string& fields, bool primary, bool descending) {
    const TIndexOptions options = index.Options();
    return SameText(index.Name(), name) && SameText(index.Fields(), fields) &&
           options.Contains(ixPrimary) == primary && options.Contains(ixDescending) == descending &&
           (primary || !options.Contains(ixUnique)) && !options.Contains(ixCaseInsensitive) &&
           index.Compression() == qdb::icNone;
  };
  if (!same(*indexes[0], "", table.Columns.front().Name, true, false)) return false;
  for (size_t i = 0; i < table.Indexes.size(); ++i)
    if (!same(*indexes[i + 1], table.Indexes[i].Name, IndexFields(table, table.Indexes[i]), false,
              table.Indexes[i].Descending))
      return false;
  return true;
}

bool TTableReorganisation::RebuildIndexes(const schema::TSchemaTable& table) {
  UseTable(DataFile(table));
  table_->SetExclusive(true);
  // The indexes the schema gives: every one built anew in a whole new table, which takes the
  // old one's place in one step that a kill or a power cut leaves whole or not at all.
  if (HasSchemaIndexes(table)) {
    table_->OptimizeTable("", true);
    return true;
  }
  // Others (a table of an older layout, or one whose index file was made anew): replaced one by
  // one.
  table_->DeleteAllIndexes();
  if (table.Keyless) return true;
  table_->AddIndex("", table.Columns.front().Name, TIndexOptions{ixPrimary});
  for (const schema::TSchemaIndex& index : table.Indexes)
    table_->AddIndex(index.Name, IndexFields(table, index),
                     index.Descending ? TIndexOptions{ixDescending} : TIndexOptions{});
  return true;
}

void TTableReorganisation::DropOldLoanColumns() {
  UseTable("T11_MOVI.DAT");
  table_->FieldDefs().Update();
  bool old = false;
  for (int i = 0; i < table_->FieldDefs().Count(); ++i) {
    const std::string name = UpperCase(table_->FieldDefs().Items(i)->Name());
    old = old || name == "T11_NUMLEITOR" || name == "T11_DATA";
  }
  if (!old) return;
  qdb::TQDBQuery& query = *dm_.Query0;
  query.Close();
  query.SQL().Clear();
  query.SQL().Add(
      "Select Count(*) From T11_MOVI Where T11_NumEmprestimo > 0 And T11_NumEmprestimo Not In "
      "(Select T13_NumEmprestimo From T13_MOVM)");
  query.Open();
  const int orphans = query.Fields()[0]->AsInteger();
  query.Close();
  if (orphans > 0) {
    Show("Não foi possível excluir as colunas antigas da tabela T11_MOVI.DAT.\rHá empréstimos "
         "sem o seu lançamento na tabela T13_MOVM.DAT.");
    return;
  }
  RunSql(query,
         "ALTER TABLE T11_MOVI DROP IF EXISTS T11_NUMLEITOR, DROP IF EXISTS T11_DATA");
}

void TTableReorganisation::ClearZeroWriteOff() {
  qdb::TQDBQuery& query = *dm_.Query0;
  RunSql(query, "Update T09_ACER Set T09_Baixa = NULL Where T09_Baixa = :P0",
         [](qdb::TQDBQuery& q) { q.ParamByName("P0")->SetAsDate(0); });
  query.Close();
}

void TTableReorganisation::CountRecords() {
  const auto& boxes = ReorganisationBoxes();
  for (size_t box = 0; box < boxes.size(); ++box) {
    const std::string dataFile = DataFile(schema::ApplicationTable(boxes[box].Tables.front()));
    try {
      UseTable(dataFile);
      table_->SetExclusive(false);
      table_->Open();
      results_[box].Count = table_->RecordCount();
      table_->Close();
    } catch (const std::exception&) {
      Show("Ocorreu um erro ao abrir a tabela " + dataFile + ".\rTente novamente.");
      results_[box].Status = TBoxStatus::Error;
    }
    Changed(box);
  }
}

void TTableReorganisation::RecomputeFlags() {
  qdb::TQDBQuery& query = *dm_.Query0;
  try {
    EmTransacao(dm_, [&] {
      RunSql(query, "Update T09_ACER Set T09_Emprestado = False Where T09_NumAcervo > 0");
      RunSql(query,
             "Update T09_ACER Set T09_Emprestado = True Where T09_NumAcervo In (Select "
             "T11_NumAcervo From T11_MOVI Where T11_Devolucao Is Null And T11_Exclusao Is Null "
             "And T11_NumEmprestimo > 0)");
    });
  } catch (const Exception&) {
    // The lent flags wait for the next reorganisation; the failure rolled back, silently.
  }
  try {
    EmTransacao(dm_, [&] {
      RunSql(query, "Update T09_ACER Set T09_Reservado = False Where T09_NumAcervo > 0");
      RunSql(query,
             "Update T09_ACER Set T09_Reservado = True Where T09_NumAcervo In (Select "
             "T15_NumAcervo From T15_RESE Where T15_Exclusao Is Null And T15_NumAcervo > 0 And "
             "T15_NumLeitor > 0 And T15_Validade1 <= :P0 And T15_Validade2 >= :P0)",
             [](qdb::TQDBQuery& q) { q.ParamByName("P0")->SetAsDate(ServiceToday()); });
    });
  } catch (const Exception&) {
    // The reserved flags wait for the next reorganisation; rolled back, silently.
  }
  query.Close();
}

void TTableReorganisation::MovePhotos(const std::string& table, const std::string& photoColumn,
                                      const std::string& keyColumn, const std::string& folder) {
  const std::string prefix = ProgramFolder() + folder;
  std::vector<std::pair<int, std::string>> moves;
  qdb::TQDBQuery& read = *dm_.Query0;
  read.Close();
  read.SQL().Clear();
  read.SQL().Add("Select " + photoColumn + ", " + keyColumn + " From " + table + " Where " +
                 photoColumn + " Is Not Null");
  read.Open();
  for (read.First(); !read.Eof(); read.Next()) {
    const std::string stored = read.Fields()[0]->AsString();
    const std::string moved = PhotoPath(stored, prefix);
    if (moved != stored) moves.emplace_back(read.Fields()[1]->AsInteger(), moved);
  }
  read.Close();
  // Not a structured binding: clang 14 cannot capture one in the lambdas below.
  for (const auto& move : moves) {
    try {
      EmTransacao(dm_, [&] {
        RunSql(*dm_.Query1,
               "Update " + table + " Set " + photoColumn + " = :P0 Where " + keyColumn + " = :P1",
               [&](qdb::TQDBQuery& q) {
                 q.ParamByName("P0")->SetAsString(move.second);
                 q.ParamByName("P1")->SetAsInteger(move.first);
               });
      });
    } catch (const Exception&) {
      // This row keeps its old photo path; the failure rolled it back, silently.
    }
  }
}
