/*
 * Gives the standard controls their default sizes, state changes and keyboard behaviour.
 * SetChecked and its like return early when nothing changes, and store the new state before they
 * run a click or change event, so a handler sees finished state. Check boxes, radio buttons and
 * edits run no such event while loading. Key handlers call the base first and act on the key it
 * leaves, since key is passed by reference.
 */
#include "platform/vcl/stdctrls.h"

#include <algorithm>
#include <cctype>

namespace vcl {

namespace {

bool less_no_case(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for negative values other than EOF, hence the casts. Bytes are compared
    // one by one, so UTF-8 letters of several bytes are not folded as characters.
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 13);
  SetParentColor(true);
}

TButton::TButton(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 75, 25); }

void TButton::do_click() {
  if (modal_result_ != mrNone) {
    // Set before the base click runs, so a click handler can still replace the form's result.
    if (FormSite* form = form_site_of(this)) form->SetModalResult(modal_result_);
  }
  TWinControl::do_click();
}

void TButton::KeyDown(unsigned& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  if (key == VK_SPACE) {
    key = 0;
    do_click();
  }
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 97, 17); }

void TCheckBox::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Invalidate();
  if (!loading()) do_click();
}

void TCheckBox::KeyUp(unsigned& key, TShiftState shift) {
  TWinControl::KeyUp(key, shift);
  if (key == VK_SPACE) {
    key = 0;
    Toggle();
  }
}

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 113, 17); }

void TRadioButton::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Invalidate();
  if (!checked) return;
  if (Parent() != nullptr) {
    // Siblings are cleared before do_click, so OnClick finds no other radio button of this parent
    // checked. This also happens while loading, when only the click is left out.
    for (TControl* c : Parent()->control_list()) {
      auto* other = dynamic_cast<TRadioButton*>(c);
      if (other != nullptr && other != this && other->checked_) {
        other->checked_ = false;
        other->Invalidate();
      }
    }
  }
  if (!loading()) do_click();
}

TGroupBox::TGroupBox(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 185, 105); }

// For a client area of (0, 0, 185, 105) this gives (2, 15, 183, 103).
TRect TGroupBox::align_rect() const {
  TRect r = ClientRect();
  r.left += kEdge;
  r.right -= kEdge;
  r.top += kCaptionBand;
  r.bottom -= kEdge;
  return r;
}

int TStringList::Add(const std::string& s) {
  if (!sorted_) {
    items_.push_back(s);
    return Count() - 1;
  }
  // upper_bound places an equal string after those present: adding "ALPHA" to "Alpha", "beta"
  // returns 1. It relies on the list being in order, which SetSorted sees to.
  const auto at = std::upper_bound(items_.begin(), items_.end(), s, less_no_case);
  return static_cast<int>(items_.insert(at, s) - items_.begin());
}

void TStringList::Delete(int i) { items_.erase(items_.begin() + i); }

int TStringList::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i) {
    // Two strings match when neither sorts before the other; comparing lengths first saves that
    // work.
    if (items_[static_cast<std::size_t>(i)].size() == s.size() && !less_no_case(items_[static_cast<std::size_t>(i)], s) &&
        !less_no_case(s, items_[static_cast<std::size_t>(i)])) {
      return i;
    }
  }
  return -1;
}

void TStringList::SetSorted(bool sorted) {
  sorted_ = sorted;
  // Switching sorting off keeps the present order; later strings then go to the end.
  if (sorted_) std::stable_sort(items_.begin(), items_.end(), less_no_case);
}

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 21);
  SetColor(clWindow);
}

void TCustomEdit::SetText(const std::string& text) {
  if (text == Text()) return;
  TWinControl::SetText(text);
  if (!loading() && OnChange) OnChange(this);
}

void TCustomEdit::user_type_text(const std::string& text) {
  HandlerScope scope(this);
  SetText(Text() + text);
}

void TCustomEdit::KeyDown(unsigned& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  if (key == VK_BACK && !Text().empty()) {
    std::string t = Text();
    // Remove one whole UTF-8 character.
    do {
      t.pop_back();
    } while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80);
    SetText(t);
  }
}

TListBox::TListBox(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 97);
  SetColor(clWindow);
}

int TListBox::AddItem(const std::string& s) {
  const int at = items_.Add(s);
  // The selection stays with its string: with item 2 selected, an insertion at 1 makes it 3. No
  // selection, -1, is below every position and stays.
  if (item_index_ >= at) ++item_index_;
  Invalidate();
  return at;
}

void TListBox::delete_item(int index) {
  if (index < 0 || index >= items_.Count()) return;
  items_.Delete(index);
  // Deleting the selected row clears the selection; deleting row 1 moves a selected row 3 to 2.
  if (item_index_ == index) {
    item_index_ = -1;
  } else if (item_index_ > index) {
    --item_index_;
  }
  Invalidate();
}

void TListBox::SetItemIndex(int index) {
  // An index out of range means no selection. No click runs from here; user_select_at and KeyDown
  // call do_click themselves.
  if (index < -1 || index >= items_.Count()) index = -1;
  if (index == item_index_) return;
  item_index_ = index;
  Invalidate();
}

void TListBox::user_select_at(int y) {
  const int row = y / kItemHeight;
  if (row < 0 || row >= items_.Count()) return;
  HandlerScope scope(this);
  SetItemIndex(row);
  do_click();
}

void TListBox::KeyDown(unsigned& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  // Starting from -1, Down selects row 0. At either end of the list no click runs.
  if (key == VK_DOWN && item_index_ + 1 < items_.Count()) {
    SetItemIndex(item_index_ + 1);
    do_click();
  } else if (key == VK_UP && item_index_ > 0) {
    SetItemIndex(item_index_ - 1);
    do_click();
  }
}

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 145, 21);
  SetColor(clWindow);
}

void TComboBox::SetItemIndex(int index) {
  // A bad index clears the selection, and OnChange does not run here.
  if (index < -1 || index >= items_.Count()) index = -1;
  if (index == item_index_) return;
  item_index_ = index;
  Invalidate();
}

}  // namespace vcl
