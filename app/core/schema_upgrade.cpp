#include "app/core/schema_upgrade.h"

#include <vector>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/schema/application_tables.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"
#include "components/transaction_guard.h"
#include "platform/rtl/string_list.h"

namespace {

// The tables whose older files may still be of engine format 3, in table order.
constexpr const char* kFormatThreeTables[] = {"T01_USUA", "T02_ACES", "T03_CONF", "T04_LEIT",
                                              "T05_AUTO", "T06_EDIT", "T07_CLAS", "T08_TIPO",
                                              "T09_ACER", "T10_AUAC", "T11_MOVI"};

// The engine's copies of altered and upgraded tables, which the last step deletes.
constexpr const char* kLeftovers[] = {"T*.DBK", "T*.IBK", "T*.DUP", "T*.IUP"};

// The field counts of the layouts each step upgrades: a table at or above them is current.
constexpr int kUsersFields = 6;
constexpr int kConfigurationFields = 33;
constexpr int kReadersFields = 33;
constexpr int kPublishersFields = 4;
constexpr int kItemTypesFields = 4;
constexpr int kOldItemsFields = 25;
constexpr int kOldLoansFields = 6;
constexpr int kLoanLinesFields = 9;

// "ALTER TABLE t ADD IF NOT EXISTS c1 TYPE [DEFAULT v], ADD IF NOT EXISTS c2 ...", the columns'
// types and defaults taken from the schema, in the order given.
std::string AddColumns(schema::TTableId id, const std::vector<std::string>& columns) {
  const schema::TSchemaTable& table = schema::ApplicationTable(id);
  std::string sql = "ALTER TABLE " + table.Name + " ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "ADD IF NOT EXISTS " + schema::SqlColumnDefinition(schema::FindColumn(table, columns[i]));
  }
  return sql;
}

std::string DataFile(schema::TTableId id) { return schema::ApplicationTable(id).Name + ".DAT"; }

}  // namespace

// Thrown to end the upgrade at a failing table.
class TSchemaUpgrade::TStop {};

TSchemaUpgrade::TSchemaUpgrade(TDM& dm, TUpgradeMessages messages)
    : dm_(dm), messages_(messages), table_(std::make_unique<qdb::TQDBTable>()) {
  table_->SetSessionName(dm_.Database1->SessionName());
}

TSchemaUpgrade::~TSchemaUpgrade() = default;

void TSchemaUpgrade::AtualizaTabelasVersao4(const std::string& vTabela,
                                            const std::string& vIndice) {
  try {
    table_->Close();
    table_->SetSessionName(dm_.Database1->SessionName());
    table_->SetDatabaseName(dm_.Database1->DatabaseName());
    table_->SetTableName(vTabela);
    table_->SetExclusive(true);
    const std::string version = table_->VersionNum();
    if (!version.empty() && version[0] == '3') {
      ApagaArquivos(vIndice);
      table_->UpgradeTable();
    }
  } catch (const std::exception&) {
    // A table that is missing, held or not upgradable waits for the next run.
  }
  table_->Close();
}

bool TSchemaUpgrade::CountTable(const std::string& dataFile, int& fields, int& records) {
  try {
    table_->Close();
    table_->SetSessionName(dm_.Database1->SessionName());
    std::string folder = dm_.Database1->Directory();
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    table_->SetTableName(folder + dataFile);
    // A shared open: a table another workstation holds is counted, and its ALTER then fails
    // and ends the upgrade with a message naming it, rather than being passed over unseen.
    table_->SetExclusive(false);
    table_->Open();
    fields = table_->FieldCount();
    records = table_->RecordCount();
    table_->Close();
    return true;
  } catch (const std::exception&) {
    table_->Close();
    return false;
  }
}

void TSchemaUpgrade::Run(const std::string& dataFile, const std::string& sql) {
  try {
    dm_.Query0->Close();
    dm_.Query0->SQL().Clear();
    dm_.Query0->SQL().Add(sql);
    dm_.Query0->ExecSQL();
  } catch (const std::exception&) {
    Fail(dataFile);
  }
}

void TSchemaUpgrade::Fail(const std::string& dataFile) {
  if (messages_ == TUpgradeMessages::Shown)
    dm_.MyMessage("Não foi possível adicionar novo campo na tabela " + dataFile +
                      "\rO sistema não pode estar em uso neste momento em outro computador."
                      "\rTente novamente. Se essa mensagem persistir contacte o suporte.",
                  kBotaoOK, mtError, nullptr);
  throw TStop();
}

void TSchemaUpgrade::UpgradeLoans(int loanFields) {
  const std::string loans = DataFile(schema::kLoanLines);
  if (loanFields <= kOldLoansFields) {
    // Older loan lines held the reader and the date of their loan; each becomes the header of a
    // loan of its own number in T13_MOVM.
    int loanRecords = 0;
    int headerFields = 0;
    int headerRecords = 0;
    if (!CountTable(loans, loanFields, loanRecords) ||
        !CountTable(DataFile(schema::kLoanHeaders), headerFields, headerRecords))
      Fail(loans);
    try {
      table_->Close();
      table_->SetSessionName(dm_.Database1->SessionName());
      table_->SetDatabaseName(dm_.Database1->DatabaseName());
      table_->SetTableName(schema::ApplicationTable(schema::kLoanHeaders).Name);
      table_->DeleteAllIndexes();
      table_->Close();
    } catch (const std::exception&) {
      table_->Close();
      Fail(loans);
    }
    if (headerRecords == 0 && loanRecords > 0) {
      try {
        qdb::TTransactionGuard transaction(*dm_.Database1);
        dm_.Query0->Close();
        dm_.Query0->SQL().Clear();
        dm_.Query0->SQL().Add(
            "INSERT INTO T13_MOVM (T13_NumEmprestimo, T13_NumLeitor, T13_Data) "
            "SELECT T11_NumMovimento, T11_NumLeitor, T11_Data FROM T11_MOVI");
        dm_.Query0->ExecSQL();
        transaction.Commit();
      } catch (const std::exception&) {
        // Nothing of a failed copy stays (the guard rolled it back), and the lock of the
        // transaction goes with it.
        Fail(loans);
      }
    }
    Run(loans, AddColumns(schema::kLoanLines,
                          {"T11_NumEmprestimo", "T11_Exclusao", "T11_EXCLUIDOPOR"}));
    Run(loans,
        "UPDATE T11_MOVI SET T11_NumEmprestimo = T11_NumMovimento WHERE T11_NumEmprestimo = 0");
  }
  Run(loans, AddColumns(schema::kLoanLines, {"T11_Multa", "T11_PgtoMulta"}));
}

bool TSchemaUpgrade::NovosCamposNasTabelas() {
  for (const char* table : kFormatThreeTables)
    AtualizaTabelasVersao4(std::string(table) + ".DAT", std::string(table) + ".IDX");
  try {
    int fields = 0;
    int records = 0;
    if (CountTable(DataFile(schema::kUsers), fields, records) && fields < kUsersFields)
      Run(DataFile(schema::kUsers),
          AddColumns(schema::kUsers,
                     {"T01_Exclusao", "T01_SKIN", "T01_INCLUI", "T01_ALTERA", "T01_EXCLUI"}));

    if (CountTable(DataFile(schema::kConfiguration), fields, records) &&
        fields < kConfigurationFields)
      Run(DataFile(schema::kConfiguration),
          AddColumns(schema::kConfiguration,
                     {"T03_SKIN", "T03_LimiteItensEmpr", "T03_CADASTROSIMPLES", "T03_ImpRecibo",
                      "T03_ReciboA5", "T03_ExibirLocal", "T03_ULTREORDENA", "T03_ArqFoto",
                      "T03_AtualizaAutor", "T03_AtualizaTipoItem", "T03_AtualizaIdioma",
                      "T03_AtualizaAcervo", "T03_AtualizaLeitor", "T03_AtualizaEditora",
                      "T03_AtualizaClassific", "T03_ReciboDevolucao", "T03_MsgEmAtraso",
                      "T03_PastaBackup", "T03_Relatorio", "T03_AtualizaTurma",
                      "T03_CartaCobranca1", "T03_CartaCobranca2", "T03_CartaCobranca3",
                      "T03_CartaCobranca4", "T03_CartaCobranca5", "T03_MultaDia"}));

    // The readers' statements may fail without ending the upgrade; the table must open.
    if (!CountTable(DataFile(schema::kReaders), fields, records)) Fail(DataFile(schema::kReaders));
    if (fields < kReadersFields) {
      const std::vector<std::string> updates = {
          AddColumns(schema::kReaders, {"T04_Foto", "T04_SEXO2", "T04_Turno2", "T04_NumTurma"}),
          "UPDATE T04_LEIT SET T04_SEXO2 = :P0 WHERE T04_SEXO = 0",
          "UPDATE T04_LEIT SET T04_SEXO2 = :P0 WHERE T04_SEXO = 1",
          "UPDATE T04_LEIT SET T04_Turno2 = :P0 WHERE T04_TURNO = 0",
          "UPDATE T04_LEIT SET T04_Turno2 = :P0 WHERE T04_TURNO = 1",
          "UPDATE T04_LEIT SET T04_Turno2 = :P0 WHERE T04_TURNO = 2"};
      const char* const values[] = {"", "M", "F", "Matutino", "Vespertino", "Noturno"};
      for (size_t i = 0; i < updates.size(); ++i) {
        try {
          dm_.Query0->Close();
          dm_.Query0->SQL().Clear();
          dm_.Query0->SQL().Add(updates[i]);
          if (i > 0) dm_.Query0->Params().Items(0)->SetAsString(values[i]);
          dm_.Query0->ExecSQL();
        } catch (const std::exception&) {
          // Left for the librarian to fill in: the readers stay usable without it.
        }
      }
    }

    if (CountTable(DataFile(schema::kPublishers), fields, records) && fields < kPublishersFields)
      Run(DataFile(schema::kPublishers), AddColumns(schema::kPublishers, {"T06_Localizacao"}));

    if (CountTable(DataFile(schema::kItemTypes), fields, records) && fields < kItemTypesFields)
      Run(DataFile(schema::kItemTypes), AddColumns(schema::kItemTypes, {"T08_QtdDias"}));

    if (CountTable(DataFile(schema::kItems), fields, records) && fields <= kOldItemsFields) {
      const std::string items = DataFile(schema::kItems);
      Run(items, "ALTER TABLE T09_ACER REDEFINE T09_NUMACERVO AUTOINC");
      Run(items, AddColumns(schema::kItems,
                            {"T09_CDD", "T09_ISBN", "T09_Tombo", "T09_Foto", "T09_Cutter",
                             "T09_Reservado", "T09_SubTitulo", "T09_Palavras3", "T09_Palavras4",
                             "T09_Palavras5", "T09_AnoEdicao2", "T09_CDU", "T09_Paginas",
                             "T09_NumIdioma"}));
      Run(items,
          "UPDATE T09_ACER SET T09_ANOEDICAO2 = CAST(T09_ANOEDICAO as Varchar(10)) "
          "WHERE T09_ANOEDICAO2 IS NULL");
    }

    if (CountTable(DataFile(schema::kLoanLines), fields, records) && fields < kLoanLinesFields)
      UpgradeLoans(fields);
  } catch (const TStop&) {
    dm_.Query0->Close();
    return false;
  }
  dm_.Query0->Close();
  DeleteLeftovers();
  return true;
}

void TSchemaUpgrade::DeleteLeftovers() {
  for (const char* leftover : kLeftovers) {
    TStringList files;
    ListFolderFiles(ProgramFolder() + leftover, files);
    for (int i = 0; i < files.Count(); ++i) {
      const std::string& file = files.Strings(i);
      // While its table is missing or cannot be opened, the copy may be all that is left of it.
      int fields = 0;
      int records = 0;
      if (!CountTable(file.substr(0, file.rfind('.')) + ".DAT", fields, records)) continue;
      ApagaArquivos(file);
    }
  }
}
