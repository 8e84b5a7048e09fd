/*
 * Sets up the user name, number and password edits for two screens and checks their contents
 * before a save. PreparaCamposUsuario binds the edits to the caller's data source, and
 * ValidaUsuario later receives their texts and looks the name up on the caller's query.
 */
#include "app/registers/user_fields.h"

#include <QGridLayout>
#include <QLabel>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/core/user_edits.h"
#include "components/qdb_query.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"
#include "platform/ui/number_edits.h"

TDBEdit* PreparaCamposUsuario(QWidget& group, QGridLayout& grid, TDataSource* source,
                              QLabel& label1, TDBEdit& nome, TDBSpinEdit& numero,
                              QLabel*& labelSenha) {
  label1.setText(QString::fromUtf8("Nome do Usuário"));
  nome.SetDataField("T01_Usuario");
  FormatUserEdit(nome, false);
  nome.setMinimumWidth(260);
  numero.SetDataField("T01_NumUsuario");
  // Handed back through the reference parameter; `group` is the parent of both new widgets and
  // deletes them.
  labelSenha = new QLabel("Senha", &group);
  labelSenha->setObjectName("LabelSenha");
  auto* senha = new TDBEdit(&group);
  senha->setObjectName("T01_SENHA");
  senha->SetDataSource(source);
  senha->SetDataField("T01_SENHA");
  FormatUserEdit(*senha, true);
  grid.addWidget(labelSenha, 2, 0, 1, 2);
  grid.addWidget(senha, 3, 0, 1, 2);
  return senha;
}

bool ValidaUsuario(TForm& tela, qdb::TQDBQuery& query, const std::string& nome,
                   const std::string& senha, int32_t numero, QWidget* editNome,
                   QWidget* editSenha) {
  // Returns false so that each check can report, move the focus and leave in one statement.
  auto recusa = [&tela](const char* texto, QWidget* edit) {
    DM->MyMessage(texto, kBotaoOK, mtError, &tela);
    tela.FocusControl(edit);
    return false;
  };
  if (AllTrim(nome).empty()) return recusa("O nome do usuário precisa ser informado.", editNome);
  if (AllTrim(senha).empty()) return recusa("A senha precisa ser informada.", editSenha);
  // A new user has no number to exclude. For user 12 the second statement adds T01_NumUsuario <>
  // 12, so keeping one's own name is not a duplicate.
  if (numero == 0) {
    SetQueryLines(query, {"Select T01_NumUsuario From T01_USUA ", "Where ",
                          "T01_Exclusao is Null and ", "T01_Usuario  = :P0       "});
  } else {
    SetQueryLines(query,
                  {"Select T01_NumUsuario From T01_USUA ", "Where ", "T01_Exclusao   is Null and ",
                   "T01_Usuario     = :P0  and ", "T01_NumUsuario <> :P1      "});
    query.ParamByName("P1")->SetAsInteger(numero);
  }
  // The name is compared as typed: AllTrim serves only the blank test above.
  query.ParamByName("P0")->SetAsString(nome);
  query.Open();
  const bool existe = !query.Eof();
  query.Close();
  if (existe)
    return recusa(
        "Um usuário com este nome já foi cadastrado anteriormente.\rA gravação dos dados não pode "
        "ser efetuada.",
        editNome);
  return true;
}
