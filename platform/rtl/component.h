// TComponent: the base of every named, owned building block (datasets, fields, data sources,
// connections, forms' parts).
//
// Ownership: a component created with an owner is destroyed by that owner, and removes itself
// from its owner when it is destroyed first. Names are unique among one owner's components
// (ignoring case); an empty name is always allowed.
//
// Notification: when a component is inserted or removed, its owner and the owner's components
// hear of it (Notification); a component may also ask another, unrelated one to tell it when it
// goes away (FreeNotification), so that it can drop its pointer to it.
//
// A derived class whose destruction needs its own virtual operations (closing a dataset, say)
// does that work in its own destructor: the base destructor runs after the derived parts are
// gone.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/enum_set.h"
#include "platform/rtl/persistent.h"

enum TComponentStateFlag { csLoading, csReading, csDestroying, csDesigning };
using TComponentState = EnumSet<TComponentStateFlag>;

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // Raises Exception "A component named %s already exists" on a duplicate among the owner's
  // components.
  virtual void SetName(const std::string& name);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  TComponent* FindComponent(const std::string& name) const;
  // Moves a component under this owner (taking it from its previous owner).
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Destroys every owned component now (last first).
  void DestroyComponents();

  // Asks `component` to be told (Notification with opRemove) when this component is destroyed,
  // and the other way round.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  TComponentState ComponentState() const { return state_; }
  void SetComponentState(TComponentStateFlag flag, bool on) { state_.Set(flag, on); }
  bool Destroying() const { return state_.Contains(csDestroying); }
  // Ends loading: clears csLoading and csReading on this component and its owned components
  // and calls Loaded on each.
  void EndLoading();

 protected:
  // Told that `component` was inserted into or removed from this component's owner, or that a
  // component this one asked to watch is going away. The base forwards it to the owned
  // components.
  virtual void Notification(TComponent* component, TOperation operation);
  // Called once the component's properties have been loaded.
  virtual void Loaded() {}

 private:
  void RemoveNotifier(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  TComponentState state_;
};
