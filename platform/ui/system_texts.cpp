/*
 * Maps each message button to its Portuguese caption and hint through one shared table, and adds
 * Qt's own Brazilian-Portuguese catalogue to the running application.
 */
#include "platform/ui/system_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

struct ButtonTexts {
  const char* text;
  const char* plain;
};

// A value outside the listed buttons gives empty strings, not null pointers, so callers can use
// either text without a check.
ButtonTexts Texts(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return {"&Sim", "Sim"};
    case mbNo: return {"&Não", "Não"};
    case mbOK: return {"OK", "OK"};
    case mbCancel: return {"Cancelar", "Cancelar"};
    case mbAbort: return {"&Abortar", "Abortar"};
    case mbRetry: return {"&Repetir", "Repetir"};
    case mbIgnore: return {"&Ignorar", "Ignorar"};
    case mbAll: return {"&Tudo", "Tudo"};
    case mbNoToAll: return {"N&ao para Tudo", "Nao para Tudo"};
    case mbYesToAll: return {"Sim para &Tudo", "Sim para Tudo"};
    case mbHelp: return {"&Ajuda", "Ajuda"};
    case mbClose: return {"&Fechar", "Fechar"};
  }
  return {"", ""};
}

}  // namespace

const char* MessageCaption(TMsgDlgType) {
  return "Atenção";
}

const char* ButtonText(TMsgDlgBtn button) {
  return Texts(button).text;
}

const char* HintText(TMsgDlgBtn button) {
  return Texts(button).plain;
}

// The application object must exist first, as it owns the translator and is what the translator is
// installed into.
bool InstallPortugueseTranslations() {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  // The translators live as long as the application: they are its children.
  auto* translator = new QTranslator(app);
  if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Otherwise the unused translator would stay with the application until it ends.
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}
