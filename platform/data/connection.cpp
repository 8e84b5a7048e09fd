/*
 * Switches a connection on and off and tells the registered clients about it. SetConnected acts
 * only when the state really changes, and wraps DoConnect or DoDisconnect in the program's events
 * and a call to the clients. Registering a client also asks for its free notification, so that
 * Notification can take a destroyed client off the list before its pointer is used again.
 */
#include "platform/data/connection.h"

#include <algorithm>

#include "platform/data/dataset.h"

TCustomConnection::~TCustomConnection() {
  for (const Client& client : clients_) RemoveFreeNotification(client.component);
  clients_.clear();
}

void TCustomConnection::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Clients are told before the link goes down, so they can still use it to finish; on
    // connecting they are told once it is up.
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

int TCustomConnection::DataSetCount() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const Client& c) {
    return dynamic_cast<TDataSet*>(c.component) != nullptr;
  }));
}

// The index counts datasets only. With another component, dataset A and dataset B registered in
// that order, index 1 gives B. An index out of range gives null.
TDataSet* TCustomConnection::DataSets(int index) const {
  for (const Client& client : clients_)
    if (auto* dataset = dynamic_cast<TDataSet*>(client.component))
      if (index-- == 0) return dataset;
  return nullptr;
}

void TCustomConnection::RegisterClient(TComponent* client, ConnectChangeEvent event) {
  for (Client& existing : clients_)
    if (existing.component == client) {
      // Registering again replaces the event, which keeps one entry and one free notification for
      // a client.
      existing.event = std::move(event);
      return;
    }
  clients_.push_back({client, std::move(event)});
  FreeNotification(client);
}

void TCustomConnection::UnRegisterClient(TComponent* client) {
  const auto before = clients_.size();
  std::erase_if(clients_, [client](const Client& c) { return c.component == client; });
  if (clients_.size() != before) RemoveFreeNotification(client);
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // The list is copied because a client's event may register or unregister clients, which would
  // invalidate the loop over clients_.
  const std::vector<Client> clients = clients_;
  for (const Client& client : clients)
    if (client.event) client.event(connecting);
}

void TCustomConnection::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove)
    std::erase_if(clients_, [component](const Client& c) { return c.component == component; });
}
