/*
 * Builds the engine component with its first session and publishes it through one pointer, which
 * is cleared again before the component is freed.
 */
#include "components/qdb_startup.h"

#include "components/qdb_engine.h"
#include "components/qdb_session.h"

namespace qdb {

namespace {
TQDBEngine* engineComponent = nullptr;
}  // namespace

TQDBEngine* GetEngineComponent() {
  return engineComponent;
}

TQDBStartup::TQDBStartup() : engine_(std::make_unique<TQDBEngine>(nullptr)) {
  auto session = std::make_unique<TQDBSession>(nullptr);
  session->SetSessionName("Default");
  engine_->Instance().TakeSession(std::move(session));
  // Published last, once the session has been handed over.
  engineComponent = engine_.get();
}

TQDBStartup::~TQDBStartup() {
  engineComponent = nullptr;
  engine_.reset();
}

}  // namespace qdb
