// TEnterAsTab: makes the Enter key of a form move the focus to the next control, as Tab does
// (Shift+Enter to the previous one). It acts after the form's key preview, so a form's handler
// that swallows Enter wins; Enter stays with buttons, multi-line editors and a dropped-down list.
// A screen switches it off while a control needs Enter for itself (a grid that opens its row).
#pragma once

class TForm;

class TEnterAsTab {
 public:
  explicit TEnterAsTab(TForm& form);
  ~TEnterAsTab();
  TEnterAsTab(const TEnterAsTab&) = delete;
  TEnterAsTab& operator=(const TEnterAsTab&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }

 private:
  TForm& form_;
  bool enabled_ = true;
};
