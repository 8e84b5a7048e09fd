/*
 * Owns the process's one message service, created on Qt at first use, and routes uncaught
 * exceptions to it.
 */
#include "platform/ui/message_service.h"

#include "platform/rtl/application_exception.h"
#include "platform/ui/qt_message_service.h"

namespace {

std::unique_ptr<TMessageService>& Current() {
  static std::unique_ptr<TMessageService> service = std::make_unique<TQtMessageService>();
  return service;
}

}  // namespace

TModalResult ButtonResult(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
    case mbClose: return mrClose;
  }
  return mrNone;
}

TMessageService& MessageService() {
  return *Current();
}

// Null is replaced by a new Qt service, so MessageService can dereference without a check.
// References taken from it earlier last only as long as the caller keeps the returned service.
std::unique_ptr<TMessageService> SetMessageService(std::unique_ptr<TMessageService> service) {
  if (!service) service = std::make_unique<TQtMessageService>();
  std::swap(service, Current());
  return service;
}

void InstallMessageServiceExceptionHandler() {
  SetApplicationExceptionHandler(
      [](const std::exception& error) { MessageService().ShowException(error); });
}
