// TCustomConnection: the base of a database connection component. It opens and closes the
// connection (DoConnect / DoDisconnect, supplied by the derived class) between the Before/After
// events, keeps the list of its clients (the datasets that use it, and other objects that want to
// hear when it connects or disconnects) and tells them when its state changes.
#pragma once

#include <functional>
#include <vector>

#include "platform/rtl/component.h"

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  using ConnectChangeEvent = std::function<void(bool connecting)>;
  using ConnectionEvent = std::function<void(TCustomConnection*)>;

  explicit TCustomConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  // A derived connection closes itself in its own destructor; this one only lets the
  // clients go.
  ~TCustomConnection() override;

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);
  bool LoginPrompt() const { return login_prompt_; }
  void SetLoginPrompt(bool value) { login_prompt_ = value; }

  // The datasets among the clients.
  int DataSetCount() const;
  TDataSet* DataSets(int index) const;

  // A client joins with an optional callback that hears every connect (true) and disconnect
  // (false); joining again replaces the callback.
  void RegisterClient(TComponent* client, ConnectChangeEvent event = {});
  void UnRegisterClient(TComponent* client);
  int ClientCount() const { return static_cast<int>(clients_.size()); }

  ConnectionEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const = 0;
  // Tells every client with a callback.
  virtual void SendConnectEvent(bool connecting);
  void Notification(TComponent* component, TOperation operation) override;

 private:
  struct Client {
    TComponent* component;
    ConnectChangeEvent event;
  };
  std::vector<Client> clients_;
  bool login_prompt_ = false;
};
