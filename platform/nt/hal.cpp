// The HAL's calls over the machine's PCI bus, and the register accessors.
#include <cstring>

#include "platform/nt/hal.h"
#include "platform/nt/model/kernel_state.h"
#include "platform/nt/model/pci_bus_impl.h"
#include "platform/nt/model/thread_context.h"
#include "platform/nt/pool.h"
#include "platform/nt/verifier.h"

namespace {

// Shared path to the bus state of the one kernel instance. It takes no lock, so each caller locks
// the returned state's mutex itself before reading slots.
nt::PciBus::Impl& bus() { return nt::model::kernel().pci->impl(); }

struct DecodedSlot {
  unsigned device;
  unsigned function;
};

// Splits a packed slot number through the bit-field union: 0x23 is binary 001 00011, which gives
// device 3 in the low five bits and function 1 in the three above. The reserved upper bits are
// dropped.
DecodedSlot decode(ULONG slot_number) {
  PCI_SLOT_NUMBER slot{};
  slot.u.AsULONG = slot_number;
  return {slot.u.bits.DeviceNumber, slot.u.bits.FunctionNumber};
}

// Looks the device up under the bus lock but reads its configuration space after releasing it. The
// shared pointer copied out of the slot keeps the model alive in between, and the model's code
// never runs under this lock.
ULONG read_config(ULONG bus_number, ULONG slot_number, PVOID buffer, ULONG offset, ULONG length) {
  nt::PciBus::Impl& b = bus();
  std::shared_ptr<nt::PciDeviceModel> model;
  {
    std::shared_lock lock(b.mutex);
    if (bus_number >= b.bus_count) return 0;
    const DecodedSlot s = decode(slot_number);
    // Devices have function 0 only. Any other function number leaves the model empty and is
    // answered like an empty slot.
    if (s.function == 0) {
      if (nt::PciBus::Impl::Slot* slot = b.slot(bus_number, s.device)) model = slot->model;
    }
  }
  if (!model) {
    // Nothing answers: the vendor identifier reads as all ones.
    const USHORT invalid = PCI_INVALID_VENDORID;
    // The identifier is written only when the read starts at offset 0 and has room for both bytes;
    // otherwise the buffer stays as it was.
    if (offset == 0 && length >= 2) std::memcpy(buffer, &invalid, 2);
    return 2;
  }
  // This test has to come before the subtraction below, which would wrap for an offset past the
  // end. If the space holds 256 bytes, a read of 16 at offset 250 is cut to 6.
  if (offset >= nt::kPciConfigSpaceSize) return 0;
  const nt::PciConfigSpace config = model->config_space();
  const ULONG n = std::min<ULONG>(length, static_cast<ULONG>(nt::kPciConfigSpaceSize - offset));
  std::memcpy(buffer, config.data() + offset, n);
  return n;
}

// A register access: resolve the window, call the device, then let the
// interrupts the device raised meanwhile through.
template <typename F>
void device_call(const volatile void* address, std::size_t bytes, const char* call, F&& f) {
  nt::PciBus::Impl::Target target;
  if (!bus().resolve(address, bytes, target, call)) return;
  nt::model::ThreadContext& t = nt::model::current_thread();
  // While this count is above zero, the interrupt controller's deliver_here does nothing, so a
  // line raised inside the model is not serviced in the middle of its call. The count must drop
  // before level_lowered, or the pending interrupt would be held back there too.
  ++t.device_calls;
  f(target);
  --t.device_calls;
  nt::model::level_lowered(t);
}

}  // namespace

extern "C" {

ULONG HalGetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer, ULONG Length) {
  return HalGetBusDataByOffset(BusDataType, BusNumber, SlotNumber, Buffer, 0, Length);
}

ULONG HalGetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer, ULONG Offset,
                            ULONG Length) {
  if (BusDataType != PCIConfiguration) return 0;
  return read_config(BusNumber, SlotNumber, Buffer, Offset, Length);
}

// Copies the slot's resources under the bus lock, then allocates and fills the list without it.
// The resource and address vectors run in parallel: entry i of one belongs to entry i of the
// other.
NTSTATUS HalAssignSlotResources(PUNICODE_STRING, PUNICODE_STRING, PDRIVER_OBJECT, PDEVICE_OBJECT,
                                INTERFACE_TYPE BusType, ULONG BusNumber, ULONG SlotNumber,
                                PCM_RESOURCE_LIST* AllocatedResources) {
  // Has to be read in this function itself, so that the pool allocation is recorded against the
  // code that called it.
  const void* caller = __builtin_return_address(0);
  nt::model::require_passive("HalAssignSlotResources");
  if (BusType != PCIBus || AllocatedResources == nullptr) return STATUS_INVALID_PARAMETER;
  nt::Kernel::State& k = nt::model::kernel();
  nt::PciBus::Impl& b = k.pci->impl();
  std::vector<nt::PciResource> resources;
  std::vector<ULONGLONG> addresses;
  {
    std::shared_lock lock(b.mutex);
    const DecodedSlot s = decode(SlotNumber);
    nt::PciBus::Impl::Slot* slot = s.function == 0 ? b.slot(BusNumber, s.device) : nullptr;
    if (slot == nullptr) return STATUS_NO_SUCH_DEVICE;
    // A status planted on the slot ends the call before anything is allocated, so the caller has
    // nothing to free.
    if (slot->fail_assignment) return *slot->fail_assignment;
    resources = slot->resources;
    addresses = slot->bus_addresses;
  }
  const std::size_t n = resources.size();
  // The list type already contains one descriptor, so three resources add room for two more. The
  // test for zero keeps n - 1 from wrapping in unsigned arithmetic.
  const SIZE_T size = sizeof(CM_RESOURCE_LIST) + (n > 0 ? n - 1 : 0) * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
  auto* list = static_cast<PCM_RESOURCE_LIST>(
      k.pool->allocate(PagedPool, size, MakePoolTag('H', 'a', 'l', ' '), caller));
  if (list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // Descriptor fields the switch leaves alone, such as Flags for memory and ports, are therefore
  // zero.
  std::memset(list, 0, size);
  list->Count = 1;
  CM_FULL_RESOURCE_DESCRIPTOR& full = list->List[0];
  full.InterfaceType = PCIBus;
  full.BusNumber = BusNumber;
  full.PartialResourceList.Version = 1;
  full.PartialResourceList.Revision = 1;
  full.PartialResourceList.Count = static_cast<ULONG>(n);
  CM_PARTIAL_RESOURCE_DESCRIPTOR* d = &full.PartialResourceList.PartialDescriptors[0];
  for (std::size_t i = 0; i < n; ++i, ++d) {
    const nt::PciResource& r = resources[i];
    switch (r.kind) {
      case nt::PciResource::Kind::Memory:
        d->Type = CmResourceTypeMemory;
        d->ShareDisposition = CmResourceShareDeviceExclusive;
        d->u.Memory.Start.QuadPart = static_cast<LONGLONG>(addresses[i]);
        d->u.Memory.Length = r.length;
        break;
      case nt::PciResource::Kind::Port:
        d->Type = CmResourceTypePort;
        d->ShareDisposition = CmResourceShareDeviceExclusive;
        d->u.Port.Start.QuadPart = static_cast<LONGLONG>(addresses[i]);
        d->u.Port.Length = r.length;
        break;
      case nt::PciResource::Kind::Interrupt:
        d->Type = CmResourceTypeInterrupt;
        d->ShareDisposition = CmResourceShareShared;
        d->Flags = CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
        // Both fields carry the raw vector. HalGetInterruptVector later derives the interrupt
        // level from the first and the system vector from the second.
        d->u.Interrupt.Level = r.raw_vector;
        d->u.Interrupt.Vector = r.raw_vector;
        d->u.Interrupt.Affinity = k.interrupts->affinity();
        break;
    }
  }
  *AllocatedResources = list;
  return STATUS_SUCCESS;
}

// Bus and physical addresses are the same here, so translating only checks that the address
// belongs to a resource of the requested kind and copies it. An address space other than 1 is
// looked up as memory, and *AddressSpace is left unchanged.
BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber, PHYSICAL_ADDRESS BusAddress,
                               PULONG AddressSpace, PPHYSICAL_ADDRESS TranslatedAddress) {
  if (InterfaceType != PCIBus || AddressSpace == nullptr || TranslatedAddress == nullptr) return FALSE;
  nt::PciBus::Impl& b = bus();
  std::shared_lock lock(b.mutex);
  const auto kind = *AddressSpace == 1 ? nt::PciResource::Kind::Port : nt::PciResource::Kind::Memory;
  nt::PciBus::Impl::Slot* slot = nullptr;
  std::size_t index = 0;
  if (!b.find_bus_address(BusNumber, static_cast<ULONGLONG>(BusAddress.QuadPart), 1, kind, slot, index)) return FALSE;
  if (slot->fail_translation.count(index) != 0) return FALSE;
  *TranslatedAddress = BusAddress;
  return TRUE;
}

// Creates no mapping: it finds the memory resource that holds the range and returns a pointer into
// the window the slot already has. An address 0x100 past the resource's start gives the window's
// base plus 0x100.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE) {
  if (NumberOfBytes == 0) return nullptr;
  nt::PciBus::Impl& b = bus();
  std::shared_lock lock(b.mutex);
  const auto address = static_cast<ULONGLONG>(PhysicalAddress.QuadPart);
  for (unsigned bus_number = 0; bus_number < b.bus_count; ++bus_number) {
    nt::PciBus::Impl::Slot* slot = nullptr;
    std::size_t index = 0;
    if (!b.find_bus_address(bus_number, address, NumberOfBytes, nt::PciResource::Kind::Memory, slot, index)) continue;
    // Once a resource matches, a failure planted for it or a missing window ends the search; later
    // buses are not tried.
    if (slot->fail_mapping.count(index) != 0 || slot->mapped[index] == nullptr) return nullptr;
    return slot->mapped[index] + (address - slot->bus_addresses[index]);
  }
  return nullptr;
}

// Nothing to undo, since MmMapIoSpace only hands out pointers into windows owned by the slots.
void MmUnmapIoSpace(PVOID, SIZE_T) {}

ULONG READ_REGISTER_ULONG(volatile ULONG* Register) {
  ULONG value = 0xFFFF'FFFFu;  // what a read that reaches no device returns
  device_call(Register, 4, "READ_REGISTER_ULONG",
              [&](auto& target) { value = target.model->read_register(target.window, target.offset); });
  return value;
}

void WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value) {
  device_call(Register, 4, "WRITE_REGISTER_ULONG",
              [&](auto& target) { target.model->write_register(target.window, target.offset, Value); });
}

void READ_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count) {
  if (Count == 0) return;
  // Count is widened before multiplying: 0x40000000 words are 0x100000000 bytes, which would wrap
  // to 0 in 32 bits.
  device_call(Register, 4 * std::size_t{Count}, "READ_REGISTER_BUFFER_ULONG", [&](auto& target) {
    target.model->read_register_block(target.window, target.offset, Buffer, Count);
  });
}

void WRITE_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count) {
  if (Count == 0) return;
  // The block is resolved once over its full length and reaches the model as one call, so raised
  // interrupts are let through after the whole block, not between words.
  device_call(Register, 4 * std::size_t{Count}, "WRITE_REGISTER_BUFFER_ULONG", [&](auto& target) {
    target.model->write_register_block(target.window, target.offset, Buffer, Count);
  });
}

}  // extern "C"
