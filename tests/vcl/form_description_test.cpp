/*
 * Builds forms from tables of rows and checks the components, values and handlers that result,
 * then the life of a tray icon. A row names its class, parent and event handler as text, so class
 * and method must be registered before the rows are loaded. A name that cannot be resolved ends in
 * EComponentError.
 */
#include "platform/vcl/form_description.h"

#include <gtest/gtest.h>

#include "platform/vcl/class_registry.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/tray_icon.h"
#include "tests/vcl/vcl_test_support.h"

namespace {

using namespace vcl;

// A label that records when Loaded ran and whether its form was still loading.
struct ProbeLabel : TLabel {
  using TLabel::TLabel;
  void Loaded() override {
    TLabel::Loaded();
    loaded = true;
  }
  bool loaded = false;
};

struct DesignedForm : TForm {
  explicit DesignedForm(TComponent* owner) : TForm(owner) {
    // This has to come before the load, because a row below binds OnClick to the method by this
    // name.
    register_method("chkClick", [this](TObject*) { ++clicks; });
    // Panel1 stands before the two rows that name it as their parent. Its width of 0 is only a
    // start: alTop stretches it to the client width of the form.
    load_form_description(*this, {
        "Zel44", 0, 0, 182, 180, nullptr,
        {
            {"TPanel", "Panel1", "", 0, 0, 0, 99, 0, "", props_of<TPanel>([](TPanel& p) { p.SetAlign(TAlign::alTop); }),
             ""},
            {"TCheckBox", "chkA", "Panel1", 8, 8, 150, 17, -1, " Analog &Inputs",
             props_of<TCheckBox>([](TCheckBox& c) { c.SetChecked(true); }), "OnClick=chkClick"},
            {"TProbeLabel", "lbProbe", "Panel1", 8, 30, 40, 13, 3, "1", nullptr, ""},
            {"TLabel", "", "", 1, 2, 3, 4, 0, "unnamed", nullptr, ""},
        }});
  }
  int clicks = 0;
};

TEST(FormDescription, BuildsComponentsInOrderWithoutFiringDesignValues) {
  vcl_test::CleanApplication clean;
  // The class must be known by this name before the constructor of DesignedForm loads the row that
  // asks for it.
  RegisterClass<ProbeLabel>("TProbeLabel");
  auto* f = new DesignedForm(Application);
  ASSERT_EQ(f->ComponentCount(), 4);
  EXPECT_EQ(f->Components(0)->Name(), "Panel1");
  EXPECT_EQ(f->Components(3)->Name(), "");
  auto* box = as<TCheckBox>(f->FindComponent("chkA"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Parent(), f->FindComponent("Panel1"));
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(box->Tag(), -1);
  EXPECT_EQ(box->Caption(), " Analog &Inputs");
  EXPECT_EQ(f->clicks, 0);  // the design value fired nothing
  EXPECT_FALSE(box->loading());
  // The design value was true, so this is a real change. One click shows both that the handler is
  // bound and that loading no longer holds it back.
  box->SetChecked(false);
  EXPECT_EQ(f->clicks, 1);  // the handler was bound by name
  auto* probe = as<ProbeLabel>(f->FindComponent("lbProbe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(probe->loaded);
  EXPECT_EQ(as<TPanel>(f->FindComponent("Panel1"))->Width(), f->ClientWidth());
  EXPECT_EQ(f->Caption(), "Zel44");
}

TEST(FormDescription, UnknownClassParentOrHandlerIsAComponentError) {
  vcl_test::CleanApplication clean;
  // Each row has one fault: the class, the parent, the method, and last the event name.
  const FormRow bad[] = {
      {"TNoSuchClass", "x", "", 0, 0, 1, 1, 0, "", nullptr, ""},
      {"TPanel", "x", "NoParent", 0, 0, 1, 1, 0, "", nullptr, ""},
      {"TCheckBox", "x", "", 0, 0, 1, 1, 0, "", nullptr, "OnClick=noSuchMethod"},
      {"TLabel", "x", "", 0, 0, 1, 1, 0, "", nullptr, "OnChange=m"},
  };
  for (const FormRow& row : bad) {
    auto* f = new TForm(Application);
    // With "m" registered, the last row can fail only for OnChange, not for a missing method.
    f->register_method("m", [](TObject*) {});
    EXPECT_THROW(load_form_description(*f, {"", 0, 0, 100, 100, nullptr, {row}}), EComponentError) << row.class_name;
    // The form outlives the failed load and is freed here, so each row starts with a new one.
    f->Free();
  }
}

TEST(TrayIcon, AddDeleteAndMouseInputReachesTheIconsWindow) {
  vcl_test::CleanApplication clean;
  auto* f = new vcl_test::TrayOwner(Application);
  NOTIFYICONDATAA data = f->icon_data("MIXERICON", "");
  EXPECT_EQ(icon_name(data.hIcon), "MIXERICON");
  ASSERT_EQ(Shell_NotifyIconA(NIM_ADD, &data), win32::TRUE);
  EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &data), win32::FALSE);  // already there
  post_tray_mouse(data, WM_LBUTTONDBLCLK);
  Application->ProcessMessages();
  EXPECT_EQ(f->mouse, (std::vector<UINT>{WM_LBUTTONDBLCLK}));
  EXPECT_EQ(Shell_NotifyIconA(NIM_DELETE, &data), win32::TRUE);
  EXPECT_TRUE(default_tray().icons().empty());
  // The tray is shared by the whole process, so the refusal is switched off again after the check.
  default_tray().set_refuse_add(true);
  EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &data), win32::FALSE);
  default_tray().set_refuse_add(false);
  // Taking the icon out of the tray did not destroy its handle: the first call still succeeds, and
  // the second finds nothing left to destroy.
  EXPECT_EQ(DestroyIcon(data.hIcon), win32::TRUE);
  EXPECT_EQ(DestroyIcon(data.hIcon), win32::FALSE);
}

}  // namespace
