/*
 * Gives standard VCL controls a German and an English text through one template, which each
 * control class here instantiates with its own base. The German setter stores the text and passes
 * it to the base's caption, while the English setter only stores. TExtSpeedButton treats its hints
 * the same way and adds an event for the press, reached both from SetDown and from the click
 * handling.
 */
#pragma once
// The bilingual controls: each is drawn as its base class with the German caption; the
// English texts are kept and never shown.
#include <string>

#include "platform/vcl/buttons.h"
#include "platform/vcl/stdctrls.h"

namespace manager {

template <class Base>
class TBilingual : public Base {
 public:
  using Base::Base;
  const std::string& CaptionGerman() const { return german_; }
  void SetCaptionGerman(const std::string& s) {
    german_ = s;
    Base::SetCaption(s);
  }
  const std::string& CaptionEnglish() const { return english_; }
  void SetCaptionEnglish(const std::string& s) { english_ = s; }

 private:
  // Written only by SetCaptionGerman. Cloning a TExtSpeedButton sets Caption directly, so the copy
  // shows the text while its CaptionGerman stays empty.
  std::string german_;
  std::string english_;
};

class TExtLabel : public TBilingual<vcl::TLabel> {
 public:
  using TBilingual::TBilingual;
  const char* ClassName() const override { return "TExtLabel"; }
};
class TExtButton : public TBilingual<vcl::TButton> {
 public:
  using TBilingual::TBilingual;
  const char* ClassName() const override { return "TExtButton"; }
};
class TExtCheckBox : public TBilingual<vcl::TCheckBox> {
 public:
  using TBilingual::TBilingual;
  const char* ClassName() const override { return "TExtCheckBox"; }
};
class TExtRadioButton : public TBilingual<vcl::TRadioButton> {
 public:
  using TBilingual::TBilingual;
  const char* ClassName() const override { return "TExtRadioButton"; }
};
class TExtGroupBox : public TBilingual<vcl::TGroupBox> {
 public:
  using TBilingual::TBilingual;
  const char* ClassName() const override { return "TExtGroupBox"; }
};

class TExtSpeedButton : public TBilingual<vcl::TSpeedButton> {
 public:
  using TBilingual::TBilingual;
  const char* ClassName() const override { return "TExtSpeedButton"; }

  const std::string& HintGerman() const { return hint_german_; }
  void SetHintGerman(const std::string& s) {
    hint_german_ = s;
    SetHint(s);
  }
  const std::string& HintEnglish() const { return hint_english_; }
  void SetHintEnglish(const std::string& s) { hint_english_ = s; }

  // Fires OnDown when the button goes from up to down.
  void SetDown(bool down);
  // May be left empty. Cloning assigns it after the down state, so copying a pressed button does
  // not fire it.
  vcl::TNotifyEvent OnDown;

 protected:
  void user_click_action() override;

 private:
  void fire_if_pressed(bool was_down);
  std::string hint_german_;
  std::string hint_english_;
};

}  // namespace manager
