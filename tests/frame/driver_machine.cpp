/*
 * Boots a simulated kernel around the planned cards, loads the driver image into it, and gives a
 * test the means to open devices, send requests and read the registry. Construction goes from
 * files to kernel to client to driver, and the destructor ends the client before it unloads the
 * driver and drops the kernel. Between them driver_ tells whether an image is loaded: load and
 * unload keep it current, and the destructor relies on it.
 */
#include "tests/frame/driver_machine.h"

#include <gtest/gtest.h>

#include "platform/nt/registry.h"

namespace zel44::frame::testing {

// The number becomes a single character, so n must be 0 to 9: card_key(3) ends in "\Card3", while
// 10 would give a colon.
std::u16string card_key(int n) { return std::u16string(kParametersKey) + u"\\Card" + static_cast<char16_t>(u'0' + n); }

// With load_driver false the machine stops short of the load, so a test can inject failures into
// the kernel and then call load() itself.
DriverMachine::DriverMachine(MachineOptions options, bool load_driver) : options_(std::move(options)) {
  root_ = scratch_root();
  if (options_.bitstreams) {
    install_bitstreams(root_ / "system32");
  }
  kernel_ = boot_kernel(options_, root_, devices_);
  client_ = std::make_unique<nt::KernelClient>();
  if (load_driver) {
    load_status_ = load();
  }
}

DriverMachine::~DriverMachine() {
  client_->terminate();
  // Null after a failed load or a test's own unload; there is nothing left to unload then.
  if (driver_ != nullptr) {
    EXPECT_EQ(unload(), STATUS_SUCCESS);
  }
  client_.reset();
  // On the virtual clock no thread may really have slept or waited. The counters belong to the
  // kernel, so they are read before it goes.
  if (options_.clock == nt::KernelOptions::ClockKind::Virtual) {
    EXPECT_EQ(kernel_->stats().real_sleeps.load(), 0u);
    EXPECT_EQ(kernel_->stats().real_waits.load(), 0u);
  }
  kernel_.reset();
  devices_.clear();
  std::filesystem::remove_all(root_);
}

NTSTATUS DriverMachine::load() {
  const NTSTATUS status = kernel_->drivers().load(ZEL44_DRIVER_IMAGE, kServiceKey, &driver_);
  if (!NT_SUCCESS(status)) {
    driver_ = nullptr;
  }
  return status;
}

NTSTATUS DriverMachine::unload() {
  const NTSTATUS status = kernel_->drivers().unload(driver_);
  // A refused unload keeps driver_, so the destructor tries again and reports the failure.
  if (NT_SUCCESS(status)) {
    driver_ = nullptr;
  }
  return status;
}

HANDLE DriverMachine::open(std::u16string_view name) {
  HANDLE handle = nullptr;
  EXPECT_EQ(client_->open(name, &handle), STATUS_SUCCESS);
  return handle;
}

void DriverMachine::close(HANDLE handle) { EXPECT_EQ(client_->close(handle), STATUS_SUCCESS); }

std::shared_ptr<nt::IoRequest> DriverMachine::call(HANDLE handle, ULONG code, const void* input, ULONG input_length,
                                                   void* output, ULONG output_length) {
  return client_->device_io_control(handle, code, input, input_length, output, output_length);
}

// Gives each request its own event. The output buffer must outlive a request that stays pending,
// as an open's mailbox does.
std::shared_ptr<nt::IoRequest> DriverMachine::start(HANDLE handle, ULONG code, const void* input,
                                                    ULONG input_length, void* output, ULONG output_length,
                                                    nt::KernelClient::ThreadId thread) {
  HANDLE event = nullptr;
  client_->create_event(u"", true, false, &event);
  auto request = client_->device_io_control(handle, code, input, input_length, output, output_length, event, thread);
  client_->close(event);  // the request holds its event until it completes
  return request;
}

bool DriverMachine::key_exists(std::u16string_view path) {
  nt::Registry::KeyRef key;
  return NT_SUCCESS(kernel_->registry().open(nullptr, path, key));
}

std::optional<ULONG> DriverMachine::dword(std::u16string_view path, std::u16string_view name) {
  nt::Registry::KeyRef key;
  if (!NT_SUCCESS(kernel_->registry().open(nullptr, path, key))) {
    return std::nullopt;
  }
  ULONG type = 0;
  std::vector<std::uint8_t> data;
  // Type and size are checked before the copy, so a value of another kind reads as absent.
  if (!NT_SUCCESS(kernel_->registry().query_value(key, name, type, data)) || type != REG_DWORD ||
      data.size() != sizeof(ULONG)) {
    return std::nullopt;
  }
  ULONG value = 0;
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

// A missing key and a key without values both give an empty list; key_exists tells them apart.
std::vector<std::pair<std::u16string, ULONG>> DriverMachine::values(std::u16string_view path) {
  std::vector<std::pair<std::u16string, ULONG>> out;
  nt::Registry::KeyRef key;
  if (!NT_SUCCESS(kernel_->registry().open(nullptr, path, key))) {
    return out;
  }
  for (ULONG i = 0;; ++i) {
    std::u16string name;
    ULONG type = 0;
    std::vector<std::uint8_t> data;
    if (kernel_->registry().enum_value(key, i, name, type, data) != STATUS_SUCCESS) {
      break;
    }
    // A value that is no DWORD stays in the list, with 0 as its number.
    ULONG value = 0;
    if (type == REG_DWORD && data.size() == sizeof value) {
      std::memcpy(&value, data.data(), sizeof value);
    }
    out.emplace_back(std::move(name), value);
  }
  return out;
}

int DriverMachine::take_breaches(nt::Rule rule) { return breaches_.take(rule); }

}  // namespace zel44::frame::testing
