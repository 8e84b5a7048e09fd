/*
 * Maintains the owner tree and the mutual watch links between components, and undoes both on
 * destruction. The order there is fixed: watchers are told first, then the owned components are
 * destroyed, and last the component leaves its owner. Notices of insertion and removal start at
 * the owner and spread down through its components. Watch links are kept on both sides, so
 * whichever component goes first can find the other.
 */
#include "platform/rtl/component.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_.Include(csDestroying);
  // Watchers drop their pointers to this component; each may remove itself from the list.
  while (!free_notifies_.empty()) {
    TComponent* watcher = free_notifies_.back();
    free_notifies_.pop_back();
    // Dropping the watcher's link back keeps it from later notifying a component that no longer
    // exists.
    std::erase(watcher->free_notifies_, this);
    watcher->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (owner_ != nullptr && !name.empty()) {
    // The lookup ignores case, so changing "Table" to "TABLE" finds this same component, which is
    // no clash.
    TComponent* same = owner_->FindComponent(name);
    if (same != nullptr && same != this)
      throw Exception(FormatText("A component named %s already exists", name.c_str()));
  }
  name_ = name;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : components_)
    if (SameText(component->name_, name)) return component;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->owner_ == this) return;
  // Checked before the component leaves its previous owner, so a name clash changes nothing.
  if (!component->name_.empty() && FindComponent(component->name_) != nullptr)
    throw Exception(FormatText("A component named %s already exists", component->name_.c_str()));
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component->owner_ != this) return;
  Notification(component, TOperation::opRemove);
  std::erase(components_, component);
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  // The list is read afresh each round, so a child whose destruction takes siblings with it does
  // no harm to the loop.
  while (!components_.empty()) {
    TComponent* component = components_.back();
    // The child's destructor removes it from this list.
    delete component;
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end())
    free_notifies_.push_back(component);
  // Each side is checked separately, so repeated calls add no duplicates.
  if (std::find(component->free_notifies_.begin(), component->free_notifies_.end(), this) ==
      component->free_notifies_.end())
    component->free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  RemoveNotifier(component);
  component->RemoveNotifier(this);
}

void TComponent::RemoveNotifier(TComponent* component) {
  std::erase(free_notifies_, component);
}

void TComponent::EndLoading() {
  state_.Exclude(csLoading).Exclude(csReading);
  // Owned components finish first, so their Loaded has run by the time this component's own is
  // called.
  for (TComponent* component : components_) component->EndLoading();
  Loaded();
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove) RemoveNotifier(component);
  // The list may change while a child reacts; walk a copy.
  const std::vector<TComponent*> children = components_;
  for (TComponent* child : children)
    if (child != component) child->Notification(component, operation);
}
