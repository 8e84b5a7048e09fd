// What the user inclusion (TForm060) and alteration (TForm062) share: the password under the
// name in the screen's group, and the check before a save.
#pragma once

#include <cstdint>
#include <string>

class QGridLayout;
class QLabel;
class QWidget;
class TDataSource;
class TDBEdit;
class TDBSpinEdit;
class TForm;

namespace qdb {
class TQDBQuery;
}

// The user's fields in the template's group: Label1 "Nome do Usuário" over frNome on T01_Usuario
// (upper case, 20 characters), the hidden frNumero on T01_NumUsuario, and under them the
// password's label "Senha" and edit T01_SENHA (the same, "#" shown) in rows 2 and 3 of `grid`.
// Answers the password edit.
TDBEdit* PreparaCamposUsuario(QWidget& group, QGridLayout& grid, TDataSource* source,
                              QLabel& label1, TDBEdit& nome, TDBSpinEdit& numero,
                              QLabel*& labelSenha);

// The checks of a save, in order: a name, a password (both not blank), and no other live user of
// that name (looked up on `query`; `numero` is the user's own number, 0 for a new one). A refusal
// is told on `tela`, puts the focus on the edit concerned and answers false. The look-up's
// engine errors reach the caller.
bool ValidaUsuario(TForm& tela, qdb::TQDBQuery& query, const std::string& nome,
                   const std::string& senha, int32_t numero, QWidget* editNome, QWidget* editSenha);
