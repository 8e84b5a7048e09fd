// TSchemaUpgrade: brings the tables of older program versions to the current layout. Start-up
// runs it without messages right after connecting; the reorganisation screen runs it with them
// before it reorganises. It is the only code that changes a table's structure.
//
// AtualizaTabelasVersao4 converts a table of engine format 3 (T01_USUA to T11_MOVI only) to the
// current format. NovosCamposNasTabelas runs that step, then adds the columns of the newer
// layouts to T01_USUA, T03_CONF, T04_LEIT, T06_EDIT, T08_TIPO, T09_ACER and T11_MOVI when their
// field count says they lack them (each ALTER adds its columns IF NOT EXISTS, so a column
// already present is left as it is), splits the old one-row-per-item loans of T11_MOVI into
// T13_MOVM headers, and deletes the engine's leftover copies (T*.DBK, T*.IBK, T*.DUP, T*.IUP)
// from the program folder. At the current layout it changes nothing but the leftovers.
//
// Failures: a table that cannot be opened is skipped (T04_LEIT: the upgrade ends); a failing
// statement ends the upgrade at that table (T04_LEIT's are ignored), the later tables and the
// leftover deletion waiting for the next run. With messages on, an ending failure shows "Não
// foi possível adicionar novo campo na tabela <file>..." through TDM::MyMessage. Nothing raises.
//
// Requires a connected TDM::Database1 on the program folder; statements run on TDM::Query0.
#pragma once

#include <memory>
#include <string>

class TDM;

namespace qdb {
class TQDBTable;
}

enum class TUpgradeMessages { Silent, Shown };

class TSchemaUpgrade {
 public:
  TSchemaUpgrade(TDM& dm, TUpgradeMessages messages);
  ~TSchemaUpgrade();
  TSchemaUpgrade(const TSchemaUpgrade&) = delete;
  TSchemaUpgrade& operator=(const TSchemaUpgrade&) = delete;

  // The whole upgrade; true when it ran to its end (false: it stopped at a failing table).
  bool NovosCamposNasTabelas();
  // Upgrades one table of format 3: vTabela the data file name ("T01_USUA.DAT"), vIndice its
  // index file name, deleted first. Silent.
  void AtualizaTabelasVersao4(const std::string& vTabela, const std::string& vIndice);

 private:
  class TStop;
  // The table's field and record counts, opened (shared) by full path; false when it cannot
  // be opened.
  bool CountTable(const std::string& dataFile, int& fields, int& records);
  void Run(const std::string& dataFile, const std::string& sql);
  void Fail(const std::string& dataFile);
  void UpgradeLoans(int loanFields);
  // The engine's copies of altered and upgraded tables deleted, each only while its table opens.
  void DeleteLeftovers();

  TDM& dm_;
  TUpgradeMessages messages_;
  std::unique_ptr<qdb::TQDBTable> table_;
};
