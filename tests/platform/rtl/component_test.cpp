/*
 * Checks how components own, name and notify one another. Each Probe writes its destruction and
 * the removals it hears of into a log shared by the test, and the tests compare that log in order.
 * An owner destroys its components from the last to the first, and those still there hear of each
 * removal; a component outside that circle hears only if it asked through FreeNotification.
 * Because the probes log while being destroyed, the log has to outlive them.
 */
#include "platform/rtl/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

// A component that logs what it hears and when it goes.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<std::string>* log, const char* name)
      : TComponent(owner), log_(log) {
    SetName(name);
  }
  // Runs before the base destructor, so "~B" is logged ahead of the notices that the base class
  // sends out.
  ~Probe() override { log_->push_back("~" + Name()); }
  TComponent* watched = nullptr;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove) {
      log_->push_back(Name() + " hears " + component->Name() + " go");
      // The pointer does not own its target, so it has to be dropped here or it would dangle once
      // the component is gone.
      if (component == watched) watched = nullptr;
    }
  }

 private:
  std::vector<std::string>* log_;
};

TEST(Component, OwnerDestroysItsComponentsLastFirst) {
  std::vector<std::string> log;
  {
    TComponent form;
    new Probe(&form, &log, "A");
    new Probe(&form, &log, "B");
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.FindComponent("b")->Name(), "B") << "names ignore case";
  }
  // A hears B go because it is still alive then; when A follows, nobody is left to hear it.
  EXPECT_EQ(log, (std::vector<std::string>{"~B", "A hears B go", "~A"}));
}

TEST(Component, ComponentDestroyedFirstLeavesItsOwner) {
  std::vector<std::string> log;
  TComponent form;
  auto* a = new Probe(&form, &log, "A");
  auto* b = new Probe(&form, &log, "B");
  // Deleting a component directly also takes it off its owner's list, so the form does not delete
  // it again, and B moves up to index 0.
  delete a;
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"~A", "B hears A go"}));
  EXPECT_EQ(form.Components(0), b);
}

TEST(Component, FreeNotificationReachesAnUnrelatedWatcher) {
  std::vector<std::string> log;
  Probe watcher(nullptr, &log, "W");
  auto* source = new Probe(nullptr, &log, "S");
  watcher.watched = source;
  watcher.FreeNotification(source);
  delete source;
  EXPECT_EQ(watcher.watched, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"~S", "W hears S go"}));
  log.clear();
  auto* other = new Probe(nullptr, &log, "O");
  watcher.FreeNotification(other);
  // The request is withdrawn, so only the component's own line is logged.
  watcher.RemoveFreeNotification(other);
  delete other;
  EXPECT_EQ(log, (std::vector<std::string>{"~O"}));
}

TEST(Component, NamesAreUniqueAmongOneOwnersComponents) {
  // The owners are declared first, so the components on the stack are destroyed earlier and leave
  // them before the owners would delete them.
  TComponent form, other;
  TComponent a(&form);
  a.SetName("Query1");
  TComponent b(&form);
  EXPECT_THROW(b.SetName("QUERY1"), Exception);
  b.SetName("Query2");
  TComponent c(&other);
  c.SetName("Query1");
  EXPECT_THROW(form.InsertComponent(&c), Exception);
  // The refused insertion must leave the component with the owner it had.
  EXPECT_EQ(c.Owner(), &other);
  EXPECT_EQ(a.ClassName(), "TComponent");
}

}  // namespace
