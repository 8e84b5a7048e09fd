// TDM: the application's data module. One instance, `DM`, is made at program entry before the
// main window and lives for the whole run; every screen reaches the data through it.
//
// It owns (as components, freed with it):
//   Database1   the one database of the program, on the program folder; every transaction of
//               every screen runs on it (StartTransaction with no table list: all tables;
//               Commit(true) flushes to disk)
//   Session1    its session: local, forced buffer flush, private folder = program folder and an
//               automatic session name once connected, so two modules in one process never share
//               a session; datasets of other screens that use Database1 take Database1's
//               SessionName() before use
//   T03_Config  the table T03_CONF (the one configuration row); opened only for the moment of a
//               read and closed again
//   Query0      the shared statement query: clear its SQL, add the lines, fill :P00.., ExecSQL or
//               Open. PreencheDBlookupRX, AtualizaFlagBancoDados and ConsultaReserva close it
//               and replace its SQL, so nobody keeps it open across them
//   Query1      the second shared query (duplicate checks of the register rules, maintenance)
//   QueryR      the loan receipt's query (read-only)
//   ClientDSlook2 .. ClientDSlook78  the lookup caches, each fed by its DSProviderLookN (update
//               mode upWhereKeyOnly, dataset set to Query0 at each reload) and shown to combos
//               through DataSourceLookN; read-only except ClientDSlook3, whose T09_Emprestado the
//               loan screens patch in place
//   ClientDS_Temp, DSprovider_Temp  a scratch client dataset whose provider takes command text
//               and refreshes; free for a screen's passing use (ConsultaReserva needs none)
//
// Caches (PreencheDBlookupRX): "T05_AUTO" ClientDSlook2, "T09_ACER"/"MOV_EMPR"/"MOV_DEVO"
// ClientDSlook3 (items with their type's T08_QtdDias), "T06_EDIT" ClientDSlook4, "T07_CLAS"
// ClientDSlook5, "T08_TIPO" ClientDSlook6, "T14_IDIO" ClientDSlook8, "T16_TURM" ClientDSlook9,
// "T04_LEIT" with "Inclusão" ClientDSlook77 (active readers), "T04_LEIT" otherwise
// ClientDSlook78 (every reader not deleted). Each list holds the live rows (Exclusao null)
// ordered by their name column.
//
// Lookup-cache flags: a screen that writes authors, item types, languages, the collection,
// readers, publishers, classifications or classes sets the table's flag in T03_CONF
// (AtualizaFlagBancoDados("AtualizaAutor", true) and its siblings); the next bind of that table
// on any workstation reloads its cache and clears the flag.
//
// Everything runs on the user-interface thread. Messages go through the message service
// (platform/ui/message_service.h), so tests answer them and fix "today".
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/db_types.h"
#include "platform/rtl/component.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/message_service.h"

class TClientDataSet;
class TDataSetProvider;
class TDataSource;
class TDBLookupCombo;
class TForm;

namespace qdb {
class TQDBDatabase;
class TQDBQuery;
class TQDBSession;
class TQDBTable;
}  // namespace qdb

class TDM : public TComponent {
 public:
  // Makes the components with their design settings (nothing is connected) and reads vCliente
  // from the settings file of the program folder (settings_file.h).
  explicit TDM(TComponent* owner = nullptr);
  ~TDM() override;

  // ---- Components (owned by the module) ----
  qdb::TQDBDatabase* Database1 = nullptr;
  qdb::TQDBSession* Session1 = nullptr;
  qdb::TQDBTable* T03_Config = nullptr;
  qdb::TQDBQuery* Query0 = nullptr;
  qdb::TQDBQuery* Query1 = nullptr;
  qdb::TQDBQuery* QueryR = nullptr;

  TClientDataSet* ClientDSlook2 = nullptr;
  TClientDataSet* ClientDSlook3 = nullptr;
  TClientDataSet* ClientDSlook4 = nullptr;
  TClientDataSet* ClientDSlook5 = nullptr;
  TClientDataSet* ClientDSlook6 = nullptr;
  TClientDataSet* ClientDSlook8 = nullptr;
  TClientDataSet* ClientDSlook9 = nullptr;
  TClientDataSet* ClientDSlook77 = nullptr;
  TClientDataSet* ClientDSlook78 = nullptr;
  TDataSetProvider* DSProviderLook2 = nullptr;
  TDataSetProvider* DSProviderLook3 = nullptr;
  TDataSetProvider* DSProviderLook4 = nullptr;
  TDataSetProvider* DSProviderLook5 = nullptr;
  TDataSetProvider* DSProviderLook6 = nullptr;
  TDataSetProvider* DSProviderLook8 = nullptr;
  TDataSetProvider* DSProviderLook9 = nullptr;
  TDataSetProvider* DSProviderLook77 = nullptr;
  TDataSetProvider* DSProviderLook78 = nullptr;
  TDataSource* DataSourceLook2 = nullptr;
  TDataSource* DataSourceLook3 = nullptr;
  TDataSource* DataSourceLook4 = nullptr;
  TDataSource* DataSourceLook5 = nullptr;
  TDataSource* DataSourceLook6 = nullptr;
  TDataSource* DataSourceLook8 = nullptr;
  TDataSource* DataSourceLook9 = nullptr;
  TDataSource* DataSourceLook77 = nullptr;
  TDataSource* DataSourceLook78 = nullptr;
  TClientDataSet* ClientDS_Temp = nullptr;
  TDataSetProvider* DSprovider_Temp = nullptr;

  // ---- State of the run (all start False, 0 or empty) ----
  bool vTamanhoCarta = false;    // letter-size paper; always False
  bool vEmiteRecibo = false;     // T03_ImpRecibo: offer the loan receipt
  bool vReciboDevol = false;     // T03_ReciboDevolucao: offer the return receipt
  bool vProgramaAberto = false;  // the main window is in normal operation
  bool vReciboA5 = false;        // T03_ReciboA5: receipts on the A5 page
  bool vExibirLocal = false;     // T03_ExibirLocal: show item locations
  bool vMsgEmAtraso = false;     // T03_MsgEmAtraso: overdue warning when lending
  bool vCheckRelat = false;      // T03_Relatorio: report previews over the main window
  int32_t vMargemSuperior = 0;   // T03_MarSup: report top margin in millimetres
  int32_t vConsulta = 0;         // a record number handed from one screen to the next
  int32_t vLimiteItensEmpr = 0;  // T03_LimiteItensEmpr: open loan items per reader
  int32_t vNumUsuario = 0;       // T01_NumUsuario of the logged user
  int32_t vConsulta1 = 0;        // loan number of the last fine payment
  std::string vCliente;          // the library's name (caption, report headers, letters, e-mail)
  std::string vUsuario;          // T01_Usuario of the logged user
  std::string vSenha;            // the logged user's password as stored
  std::string vRodape;           // T03_Rodape: report footer
  std::string vCabecalho;        // "Pradimo " + vVersao
  std::string vLogado;           // "S" after a successful login
  std::string vVersao;           // program version text
  std::string vDataVersao;       // version date text
  std::string vArqFoto;          // T03_ArqFoto: logo file in the program folder
  std::string vPastaAlternat;    // T03_PastaBackup: second folder for backups
  std::string vMSG_Entrada;      // error text of the fine payment
  double vMultaDia = 0;          // T03_MultaDia: fine per day late
  TBookmark vPonteiroDM;         // where AbreTabela returns to on request; empty unless set

  // ---- Connection ----
  // Points Database1 and Session1 at `pasta` and connects: the database is disconnected and
  // given the folder, the session stopped, given the folder as its private folder and an
  // automatic session name, and started, and the database connected. A folder holding none of
  // the sixteen tables then gets them and its configuration row (table_bootstrap.h). Engine
  // errors reach the caller.
  void ConectaBancoDados(const std::string& pasta);

  // ---- Shared methods ----
  // A modal message dialog: one OK button when vBotao upper-cased is "OK", Yes and No for any
  // other text; the icon of vIcone. vForm (may be null) does not hear OnActivate while the dialog
  // shows: its handler is detached and put back on every path, also when the dialog raises, and
  // its alpha blending is switched off. Answers 1 (OK), 6 (Yes) or 7 (No).
  int MyMessage(const std::string& vMsg, const std::string& vBotao, TMsgDlgType vIcone,
                TForm* vForm);
  // Closes vClientDS, clears its index name, gives its provider's query vSQL and opens it, under
  // the hourglass. False (and nothing shown) when any step fails. With vPosicionaPonteiro and a
  // valid vPonteiroDM, moves to it afterwards (errors there ignored).
  bool AbreTabela(TClientDataSet* vClientDS, const std::string& vSQL, bool vPosicionaPonteiro);
  // Binds the combo (list source, key field, display fields) to the cache of vTabela, reloading
  // the cache through Query0 first when it is closed or its flag is set, and clearing the flag.
  // "T04_LEIT" with vTipo "Inclusão" binds the active readers, with any other vTipo every reader
  // not deleted (reloaded only when closed). "MOV_EMPR" filters the items to those that can be
  // lent now, "MOV_DEVO" to those not written off or lendable. An unknown vTabela binds nothing.
  // T03_Config is closed afterwards. Engine errors of the flags' read and of the reload reach the
  // caller; a flag that cannot be cleared stays set (the reload has happened).
  void PreencheDBlookupRX(TDBLookupCombo* vDBlookup, const std::string& vTabela,
                          const std::string& vTipo);
  // Sets one lookup-cache flag of T03_CONF ("AtualizaAutor", "AtualizaTipoItem",
  // "AtualizaIdioma", "AtualizaAcervo", "AtualizaLeitor", "AtualizaEditora",
  // "AtualizaClassific", "AtualizaTurma") in a transaction of its own, committed with a flush.
  // Any failure is rolled back silently; an unknown option changes nothing.
  void AtualizaFlagBancoDados(const std::string& vOpcao, bool vFlag);
  // True when item pNumAcervo is free for the period vValidade1..vValidade2 as far as other
  // readers' reservations go: False when a live reservation (T15_Exclusao null) of a reader
  // above 0 other than pNumLeitor shares any day with the period. Dates compare as whole days;
  // a period given latest-first starts at its earlier date; a reservation whose last day comes
  // before its first is empty. Engine errors reach the caller; Query0 is left on the
  // reservations.
  bool ConsultaReserva(int32_t pNumAcervo, int32_t pNumLeitor, TDateTime vValidade1,
                       TDateTime vValidade2);

 private:
  struct TLookupCache;
  void MakeCache(TClientDataSet*& cache, TDataSetProvider*& provider, TDataSource*& source,
                 const std::string& number, bool readOnly);
  // Reads the eight flags of T03_CONF; T03_Config is closed afterwards, also when it fails.
  void ReadLookupFlags(bool (&flags)[8]);
  void ReloadCache(const TLookupCache& cache);
};

// The one data module of the run; null before it is made. The program's entry sets it.
extern TDM* DM;
