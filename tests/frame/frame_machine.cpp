/*
 * Builds, starts and dismantles a simulated machine in which the driver's core runs against
 * emulated cards, with the test doing the work of driver entry. Construction makes a scratch
 * directory, boots the kernel with the planned cards plugged in, then builds the driver context
 * and one linked record per card. Starting a card is a separate step in two halves: enable and
 * connect its interrupt, then prove that the interrupt arrives. Destruction runs the other way and
 * checks that no driver pool is left. Verifier breaches are collected throughout, and those no
 * test has claimed become test failures.
 */
#include "tests/frame/frame_machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "kernel/core/card_bringup.h"
#include "kernel/core/card_init.h"
#include "kernel/frame/wave_interrupt.h"
#include "platform/nt/io_manager.h"
#include "platform/nt/pool.h"
#include "platform/nt/kernel_api.h"

namespace zel44::frame::testing {

namespace {

constexpr char16_t kParametersPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Zel44\\Parameters";

// A counted string in the driver's pool, with room for the terminator.
UNICODE_STRING pool_string(const std::u16string& text) {
  UNICODE_STRING s{};
  // Lengths are in bytes, two per character: a text of 5 characters gets 2 * (5 + 1) = 12. Length
  // starts at 0, so the append below writes from the start of the buffer. Callers read Buffer as a
  // terminated string, which is why the extra character matters.
  const auto bytes = static_cast<USHORT>(2 * (text.size() + 1));
  s.Buffer = static_cast<PWSTR>(AllocateMemory(bytes));
  s.MaximumLength = bytes;
  RtlAppendUnicodeToString(&s, text.c_str());
  return s;
}

}  // namespace

// The path combines process id and test name, so test processes running side by side stay apart:
// process 812 running A.B gets zel44-frame-812-A.B. Outside a running test the name is "frame".
// Anything already at that path is deleted, so one test can have just one machine alive at a time.
std::filesystem::path scratch_root() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "frame";
  auto path = std::filesystem::temp_directory_path() / ("zel44-frame-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path / "system32");
  return path;
}

void install_bitstreams(const std::filesystem::path& system_directory) {
  for (const char* file : {"Zel44dp.rbt", "Zel44dr.rbt"}) {
    std::filesystem::copy_file(std::filesystem::path(ZEL44_RBT_DIR) / file, system_directory / file);
  }
}

std::unique_ptr<nt::Kernel> boot_kernel(const MachineOptions& options, const std::filesystem::path& root,
                                        std::vector<std::shared_ptr<card::CardDevice>>& devices) {
  nt::KernelOptions kernel_options;
  kernel_options.clock = options.clock;
  kernel_options.system_root = root;
  kernel_options.hive_path = options.hive_path;
  // Zero means the plan sets no boot time and the kernel's default stands.
  if (options.system_time_at_boot != 0) {
    kernel_options.system_time_at_boot = options.system_time_at_boot;
  }
  auto kernel = std::make_unique<nt::Kernel>(kernel_options);
  for (std::size_t n = 0; n < options.cards.size(); ++n) {
    const CardPlan& plan = options.cards[n];
    auto device = std::make_shared<card::CardDevice>(plan.options, plan.raw_vector);
    // Both kinds of fault are set before the card is plugged in, so the bus never holds a card
    // without them.
    device->card().set_faults(plan.faults);
    device->set_resource_faults(plan.resource_faults);
    // Slot 0 in a plan means "choose one": card 0 goes to slot 3, card 1 to slot 4. build_card
    // repeats this rule and must agree with it, or it would ask for the resources of the wrong
    // slot.
    kernel->pci().plug(plan.bus, plan.slot != 0 ? plan.slot : 3 + static_cast<unsigned>(n), device);
    devices.push_back(std::move(device));
  }
  return kernel;
}

// The result points into s and copies nothing, so s must outlive it.
UNICODE_STRING unicode_literal(const char16_t* s) {
  UNICODE_STRING u;
  RtlInitUnicodeString(&u, s);
  return u;
}

FrameMachine::FrameMachine(MachineOptions options) : options_(std::move(options)) {
  root_ = scratch_root();
  system_directory_ = root_ / "system32";
  if (options_.bitstreams) {
    install_bitstreams(system_directory_);
  }
  kernel_ = boot_kernel(options_, root_, devices_);

  core::install_kernel_services(&services_);
  driver_ = &kernel_->io().create_driver(u"\\Driver\\Zel44")->object;
  context_ = static_cast<DriverContext*>(AllocateMemory(sizeof(DriverContext)));
  context_->driver_object = driver_;
  context_->parameters_path = pool_string(kParametersPath);
  KeInitializeMutex(&context_->driver_mutex, 0);
  EXPECT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, context_->parameters_path.Buffer), STATUS_SUCCESS);
  for (std::size_t n = 0; n < options_.cards.size(); ++n) {
    build_card(n, options_.cards[n]);
  }
}

// Walks the assigned resources and fills the card's tables of ports, windows and interrupt
// vectors. Ports and windows past their table's limit are skipped.
void FrameMachine::claim_resources(CardInstance* instance, PCM_RESOURCE_LIST list, const CardPlan& plan) {
  const CM_PARTIAL_RESOURCE_LIST& partial = list->List[0].PartialResourceList;
  for (ULONG i = 0; i < partial.Count; ++i) {
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = partial.PartialDescriptors[i];
    // For the translation, 1 stands for port space and 0 for memory space.
    ULONG space = d.Type == CmResourceTypePort ? 1 : 0;
    PHYSICAL_ADDRESS translated{};
    if (d.Type == CmResourceTypePort && instance->port_count < kMaxPorts) {
      ASSERT_TRUE(HalTranslateBusAddress(PCIBus, instance->bus_number, d.u.Port.Start, &space, &translated));
      instance->port_addresses[instance->port_count] = translated;
      instance->port_lengths[instance->port_count++] = d.u.Port.Length;
    } else if (d.Type == CmResourceTypeMemory && instance->window_count < kMaxWindows) {
      ASSERT_TRUE(HalTranslateBusAddress(PCIBus, instance->bus_number, d.u.Memory.Start, &space, &translated));
      const USHORT w = instance->window_count++;
      // A nonzero map_lengths entry replaces the length the card reports, for the first four
      // windows: with map_lengths[1] = 0x1000, the second window is mapped and recorded as 0x1000
      // bytes whatever its descriptor says.
      const ULONG length = w < 4 && plan.map_lengths[w] != 0 ? plan.map_lengths[w] : d.u.Memory.Length;
      instance->window_addresses[w] = MmMapIoSpace(translated, length, MmNonCached);
      ASSERT_NE(instance->window_addresses[w], nullptr);
      instance->window_lengths[w] = length;
    } else if (d.Type == CmResourceTypeInterrupt) {
      if (instance->interrupt_count < kMaxInterruptVectors) {
        instance->interrupt_vectors[instance->interrupt_count] = d.u.Interrupt.Vector;
      }
      // Counts every interrupt descriptor, even one whose vector found no room, so the count can
      // exceed the number of stored vectors.
      ++instance->interrupt_count;
    }
  }
}

void FrameMachine::build_card(std::size_t n, const CardPlan& plan) {
  auto* instance = static_cast<CardInstance*>(AllocateMemory(sizeof(CardInstance)));
  instance->card_number = static_cast<ULONG>(n);
  instance->bus_number = plan.bus;
  instance->driver_context = context_;
  if (n == 0) {
    context_->first_card = instance;
  } else {
    // Must come before the push_back below: until then back() is still the preceding card.
    instance->previous = instances_.back();
    instances_.back()->next = instance;
  }
  instances_.push_back(instance);

  PCI_SLOT_NUMBER slot{};
  slot.u.bits.DeviceNumber = plan.slot != 0 ? plan.slot : 3 + static_cast<ULONG>(n);
  PCM_RESOURCE_LIST resources = nullptr;
  ASSERT_EQ(HalAssignSlotResources(&context_->parameters_path, nullptr, driver_, nullptr, PCIBus, plan.bus,
                                   slot.u.AsULONG, &resources),
            STATUS_SUCCESS);
  claim_resources(instance, resources, plan);
  ExFreePool(resources);

  // The number is a single digit, Card0 for the first card, so n must stay below 10. The device
  // name further down has the same limit.
  const std::u16string card_path =
      std::u16string(context_->parameters_path.Buffer) + u"\\Card" + static_cast<char16_t>(u'0' + n);
  instance->registry_path = pool_string(card_path);
  EXPECT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, instance->registry_path.Buffer), STATUS_SUCCESS);

  // The card device comes first of the card's eleven device objects; the
  // wave devices are not made here, so their slots stay empty.
  const std::u16string device_name = u"\\Device\\Zel44Crd00" + std::u16string(1, static_cast<char16_t>(u'0' + n));
  UNICODE_STRING name = unicode_literal(device_name.c_str());
  PDEVICE_OBJECT device = nullptr;
  ASSERT_EQ(IoCreateDevice(driver_, sizeof(SoundDeviceInfo), &name, FILE_DEVICE_SOUND, 0, FALSE, &device),
            STATUS_SUCCESS);
  device->Flags |= DO_DIRECT_IO;
  // The DPC takes the device object as its context and has to be ready before start_card connects
  // the interrupt that can queue it.
  KeInitializeDpc(&device->Dpc, DeferredIntHandler, device);
  auto* info = static_cast<SoundDeviceInfo*>(device->DeviceExtension);
  RtlZeroMemory(info, sizeof *info);
  info->driver_context = context_;
  instance->card_device = device;
  context_->device_slots[n * kDevicesPerCard] = device;

  core::CardResources card_resources{};
  card_resources.interrupt_vector = instance->interrupt_vectors[0];
  for (int w = 0; w < 4 && w < instance->window_count; ++w) {
    card_resources.window_addresses[w] = static_cast<std::uint8_t*>(instance->window_addresses[w]);
    card_resources.window_lengths[w] = instance->window_lengths[w];
  }
  // Each card is initialised with the one before it, so cards must be built in ascending order.
  // The lock is set up afterwards because it lives in the record PasInit delivers.
  core::CardStruc* previous = n > 0 ? instances_[n - 1]->card : nullptr;
  ASSERT_EQ(core::PasInit(&instance->card, previous, &card_resources, context_), 1u);
  services_.InitializeSpinLock(&instance->card->interrupt_lock);
}

// First half of bring-up. The interrupt is kept off while the card is enabled and is connected
// only if that succeeded; a failed connection replaces the status with ERR_IRQ_CONNECT. The card
// is not yet marked operational.
Status FrameMachine::start_card(int n) {
  core::CardStruc* card = card_struc(n);
  core::DisableInterrupt(card);
  Status status = core::EnableCard(card);
  if (status == STATUS_OK &&
      !NT_SUCCESS(ConnectInterrupt(instance(n), card->fallback != 0 ? FALSE : TRUE))) {
    status = ERR_IRQ_CONNECT;
  }
  card->status = status;
  return status;
}

// Second half, meaningful only after start_card returned STATUS_OK, since on success it returns
// the status stored there. Without an interrupt the card gets ERR_NO_INTERRUPT and operational is
// left alone.
Status FrameMachine::check_card(int n) {
  core::CardStruc* card = card_struc(n);
  core::EnableInterrupt(card);
  if (core::CheckInterrupt(card) != 0) {
    card->operational = 1;
  } else {
    card->status = ERR_NO_INTERRUPT;
  }
  return card->status;
}

Status FrameMachine::BringUp(int n) {
  const Status started = start_card(n);
  return started == STATUS_OK ? check_card(n) : started;
}

BreachRecorder::BreachRecorder() {
  previous_handler_ = nt::set_breach_handler([this](const nt::Breach& b) {
    std::lock_guard lock(mutex_);
    breaches_.push_back(b);
  });
}

BreachRecorder::~BreachRecorder() {
  // The old handler goes back first, because the installed one captures this object.
  nt::set_breach_handler(previous_handler_);
  report();
}

void BreachRecorder::report() {
  std::vector<nt::Breach> left;
  {
    std::lock_guard lock(mutex_);
    // Taking the list under the lock and reporting outside it keeps the handler from blocking on
    // the test framework, and a second call reports nothing twice.
    left.swap(breaches_);
  }
  for (const nt::Breach& b : left) {
    ADD_FAILURE() << "unexpected verifier breach: " << nt::rule_name(b.rule) << ": " << b.message;
  }
}

// Claims the breaches a test provoked on purpose. With two of this rule and one of another
// recorded, it returns 2 and leaves one to be reported as a failure.
int BreachRecorder::take(nt::Rule rule) {
  std::lock_guard lock(mutex_);
  int taken = 0;
  for (auto it = breaches_.begin(); it != breaches_.end();) {
    if (it->rule == rule) {
      it = breaches_.erase(it);
      ++taken;
    } else {
      ++it;
    }
  }
  return taken;
}

int FrameMachine::take_breaches(nt::Rule rule) { return breaches_.take(rule); }

void FrameMachine::take_down() {
  // As the driver's clean-up does it: every card's interrupt off and
  // disconnected, then the records freed.
  for (CardInstance* instance : instances_) {
    if (instance->card != nullptr) {
      core::DisableInterrupt(instance->card);
      DisconnectInterrupt(instance->card);
      core::DisableCard(instance->card);
      // No pass of the card's DPC may run on freed records: one still queued
      // is taken back, one running is waited for.
      std::atomic_ref<std::uint32_t> queued(instance->card->dpc_queued);
      // A DPC taken off the queue will never run to clear its flag, so the flag is cleared here;
      // otherwise the loop below would wait forever.
      if (KeRemoveQueueDpc(&instance->card_device->Dpc) != FALSE) {
        queued.store(0);
      }
      while (queued.load() != 0) {
        core::kwSleep(1);
      }
    }
  }
  // Last card first, since each was initialised with its predecessor. This separate loop starts
  // only when all cards are quiet.
  for (auto it = instances_.rbegin(); it != instances_.rend(); ++it) {
    CardInstance* instance = *it;
    core::PasDone(&instance->card);
    if (instance->card_device != nullptr) {
      IoDeleteDevice(instance->card_device);
    }
    // The string must be freed before the record that holds its pointer.
    ReleaseMemory(reinterpret_cast<void**>(&instance->registry_path.Buffer));
    void* block = instance;
    ReleaseMemory(&block);
  }
  instances_.clear();
  if (context_ != nullptr) {
    ReleaseMemory(reinterpret_cast<void**>(&context_->parameters_path.Buffer));
    void* block = context_;
    ReleaseMemory(&block);
    context_ = nullptr;
  }
}

FrameMachine::~FrameMachine() {
  take_down();
  // Measured after take_down, when the driver should hold nothing, and before the kernel that owns
  // the pool is destroyed.
  const nt::PoolUsage non_paged = kernel_->pool().usage(kDriverPoolTag, NonPagedPool);
  const nt::PoolUsage paged = kernel_->pool().usage(kDriverPoolTag, PagedPool);
  EXPECT_EQ(non_paged.blocks + paged.blocks, 0u) << "driver pool left: " << nt::Pool::describe(kernel_->pool().outstanding());
  // Under the virtual clock, time moves without real waiting, so a single real sleep or wait fails
  // the test.
  if (options_.clock == nt::KernelOptions::ClockKind::Virtual) {
    EXPECT_EQ(kernel_->stats().real_sleeps.load(), 0u);
    EXPECT_EQ(kernel_->stats().real_waits.load(), 0u);
  }
  core::install_kernel_services(nullptr);
  kernel_.reset();
  devices_.clear();
  std::filesystem::remove_all(root_);
}

}  // namespace zel44::frame::testing
