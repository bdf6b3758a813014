#pragma once
// The standard controls: label, button, check box, radio button, group box, edit, list
// box and combo box.
#include <string>
#include <vector>

#include "platform/vcl/control.h"

namespace vcl {

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);
  const char* ClassName() const override { return "TLabel"; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; Invalidate(); }
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v) { auto_size_ = v; }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) { transparent_ = v; Invalidate(); }
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool v) { word_wrap_ = v; Invalidate(); }

 private:
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool auto_size_ = true;
  bool transparent_ = false;
  bool word_wrap_ = false;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner);
  const char* ClassName() const override { return "TButton"; }
  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; Invalidate(); }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult r) { modal_result_ = r; }

 protected:
  // A button with a modal result hands it to its form (which acts on it only while modal).
  void do_click() override;
  void KeyDown(unsigned& key, TShiftState shift) override;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modal_result_ = mrNone;
};

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* owner);
  const char* ClassName() const override { return "TCheckBox"; }
  bool Checked() const { return checked_; }
  // A change of state runs OnClick after the state is stored, whether the user or code
  // made it and whether or not the box is enabled; no change, no OnClick. While the form
  // is loading nothing runs.
  void SetChecked(bool checked);
  void Toggle() { SetChecked(!checked_); }

 protected:
  void user_click_action() override { Toggle(); }
  void KeyUp(unsigned& key, TShiftState shift) override;

 private:
  bool checked_ = false;
};

class TRadioButton : public TWinControl {
 public:
  explicit TRadioButton(TComponent* owner);
  const char* ClassName() const override { return "TRadioButton"; }
  bool Checked() const { return checked_; }
  // Checking runs OnClick and clears the other radio buttons of the same parent silently.
  void SetChecked(bool checked);

 protected:
  void user_click_action() override { SetChecked(true); }

 private:
  bool checked_ = false;
};

class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(TComponent* owner);
  const char* ClassName() const override { return "TGroupBox"; }
  bool Ctl3D() const { return ctl3d_; }
  void SetCtl3D(bool v) { ctl3d_ = v; Invalidate(); }
  bool ParentCtl3D() const { return parent_ctl3d_; }
  void SetParentCtl3D(bool v) { parent_ctl3d_ = v; }
  // Aligned children keep clear of the caption band at the top and the frame's edge.
  static constexpr int kCaptionBand = 15;
  static constexpr int kEdge = 2;
  TRect align_rect() const override;

 private:
  bool ctl3d_ = true;
  bool parent_ctl3d_ = true;
};

// A list of strings; sorted lists keep alphabetical order without regard to case.
class TStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int i) const { return items_.at(static_cast<std::size_t>(i)); }
  const std::string& operator[](int i) const { return Strings(i); }
  int Add(const std::string& s);
  void Delete(int i);
  void Clear() { items_.clear(); }
  int IndexOf(const std::string& s) const;
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  const std::vector<std::string>& list() const { return items_; }

 private:
  std::vector<std::string> items_;
  bool sorted_ = false;
};

class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(TComponent* owner);
  const char* ClassName() const override { return "TCustomEdit"; }
  void SetText(const std::string& text) override;
  TNotifyEvent OnChange;

 protected:
  void KeyDown(unsigned& key, TShiftState shift) override;

 public:
  // Typed text as the peer delivers it.
  void user_type_text(const std::string& text);
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
  const char* ClassName() const override { return "TEdit"; }
};

class TListBox : public TWinControl {
 public:
  explicit TListBox(TComponent* owner);
  const char* ClassName() const override { return "TListBox"; }
  TStringList& Items() { return items_; }
  const TStringList& Items() const { return items_; }
  // Add and delete through these so that the selection and the peer follow.
  int AddItem(const std::string& s);
  void delete_item(int index);
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  bool Sorted() const { return items_.Sorted(); }
  void SetSorted(bool sorted) { items_.SetSorted(sorted); Invalidate(); }
  static constexpr int kItemHeight = 14;
  // A click at a point of the list selects the row under it and runs OnClick.
  void user_select_at(int y);

 protected:
  void KeyDown(unsigned& key, TShiftState shift) override;

 private:
  TStringList items_;
  int item_index_ = -1;
};

class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* owner);
  const char* ClassName() const override { return "TComboBox"; }
  TStringList& Items() { return items_; }
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  TNotifyEvent OnChange;

 private:
  TStringList items_;
  int item_index_ = -1;
};

}  // namespace vcl
