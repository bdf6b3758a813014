/*
 * Registers each control class under the same string that its ClassName returns, so that a form
 * description can create it by that name; this has to happen before such a description is loaded.
 */
#include "manager/control_classes.h"

#include "manager/audioctl32.h"
#include "manager/class_b.h"
#include "platform/vcl/class_registry.h"

namespace manager {

void register_control_classes() {
  vcl::RegisterClass<TSlider>("TSlider");
  vcl::RegisterClass<TLumi>("TLumi");
  vcl::RegisterClass<TBarGraph>("TBarGraph");
  vcl::RegisterClass<TLevelMeter>("TLevelMeter");
  vcl::RegisterClass<TExtLabel>("TExtLabel");
  vcl::RegisterClass<TExtButton>("TExtButton");
  vcl::RegisterClass<TExtCheckBox>("TExtCheckBox");
  vcl::RegisterClass<TExtRadioButton>("TExtRadioButton");
  vcl::RegisterClass<TExtGroupBox>("TExtGroupBox");
  vcl::RegisterClass<TExtSpeedButton>("TExtSpeedButton");
}

}  // namespace manager
