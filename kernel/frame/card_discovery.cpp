#include "kernel/frame/card_discovery.h"

#include "kernel/frame/frame_routines.h"
#include "shared/card_identity.h"

namespace zel44::frame {

namespace {

constexpr ULONG kDevicesPerBus = 32;
constexpr ULONG kConfigBytes = 256;
// HalGetBusData returns 2 for a slot without a device and 0 for a bus that does not exist.
constexpr ULONG kEmptySlot = 2;
// Address space codes of HalTranslateBusAddress, which also writes the resulting space back; a
// range that ends up in the other space is refused below.
constexpr ULONG kMemorySpace = 0;
constexpr ULONG kIoSpace = 1;

NTSTATUS append_card_key(DriverContext* context, CardInstance* card) {
  NTSTATUS status = AllocateUnicodeString(&card->registry_path, kRegistryPathBytes);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  const WCHAR digit[] = {static_cast<WCHAR>(u'0' + card->card_number), 0};
  status = RtlAppendUnicodeStringToString(&card->registry_path, &context->parameters_path);
  if (NT_SUCCESS(status)) {
    status = RtlAppendUnicodeToString(&card->registry_path, u"\\Card");
  }
  if (NT_SUCCESS(status)) {
    status = RtlAppendUnicodeToString(&card->registry_path, digit);
  }
  if (!NT_SUCCESS(status) || card->registry_path.Length + 2 > card->registry_path.MaximumLength) {
    return NT_SUCCESS(status) ? STATUS_BUFFER_TOO_SMALL : status;
  }
  card->registry_path.Buffer[card->registry_path.Length / 2] = 0;
  return RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, card->registry_path.Buffer);
}

// Stores every resource the card reports, each kind into its own bounded
// array; the counts go on past the arrays so that a list with more than the
// card can have is recognised and refused.
NTSTATUS claim_resources(CardInstance* card, const CM_RESOURCE_LIST* list) {
  for (ULONG f = 0; f < list->Count; ++f) {
    const CM_PARTIAL_RESOURCE_LIST& partial = list->List[f].PartialResourceList;
    // The descriptors run on past the one the record declares.
    const CM_PARTIAL_RESOURCE_DESCRIPTOR* descriptors = &partial.PartialDescriptors[0];
    for (ULONG i = 0; i < partial.Count; ++i) {
      const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = *(descriptors + i);
      PHYSICAL_ADDRESS translated{};
      if (d.Type == CmResourceTypePort) {
        ULONG space = kIoSpace;
        if (!HalTranslateBusAddress(PCIBus, card->bus_number, d.u.Port.Start, &space, &translated) ||
            space != kIoSpace) {
          return STATUS_INVALID_ADDRESS;
        }
        if (card->port_count < kMaxPorts) {
          card->port_addresses[card->port_count] = translated;
          card->port_lengths[card->port_count] = d.u.Port.Length;
        }
        ++card->port_count;
      } else if (d.Type == CmResourceTypeMemory) {
        ULONG space = kMemorySpace;
        if (!HalTranslateBusAddress(PCIBus, card->bus_number, d.u.Memory.Start, &space, &translated) ||
            space != kMemorySpace) {
          return STATUS_INVALID_ADDRESS;
        }
        if (card->window_count < kMaxWindows) {
          PVOID mapped = MmMapIoSpace(translated, d.u.Memory.Length, MmNonCached);
          if (mapped == nullptr) {
            return STATUS_INVALID_ADDRESS;
          }
          card->window_addresses[card->window_count] = mapped;
          card->window_lengths[card->window_count] = d.u.Memory.Length;
        }
        ++card->window_count;
      } else if (d.Type == CmResourceTypeInterrupt) {
        if (card->interrupt_count < kMaxInterruptVectors) {
          card->interrupt_vectors[card->interrupt_count] = d.u.Interrupt.Vector;
        }
        ++card->interrupt_count;
      }
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS add_card(DriverContext* context, CardInstance** last, ULONG bus, ULONG device_number, ULONG number) {
  auto* card = static_cast<CardInstance*>(AllocateMemory(sizeof(CardInstance)));
  if (card == nullptr) {
    return STATUS_NO_MEMORY;
  }
  card->card_number = number;
  card->bus_number = bus;
  card->driver_context = context;
  card->previous = *last;
  if (*last == nullptr) {
    context->first_card = card;
  } else {
    (*last)->next = card;
  }
  *last = card;

  PCI_SLOT_NUMBER slot{};
  slot.u.bits.DeviceNumber = device_number;
  PCM_RESOURCE_LIST resources = nullptr;
  NTSTATUS status = HalAssignSlotResources(&context->parameters_path, nullptr, context->driver_object, nullptr,
                                           PCIBus, bus, slot.u.AsULONG, &resources);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  status = append_card_key(context, card);
  if (NT_SUCCESS(status)) {
    status = claim_resources(card, resources);
  }
  // The driver keeps what it took out of the list, not the list.
  ExFreePool(resources);
  return status;
}

}  // namespace

NTSTATUS EnumPresentCards(DriverContext* context) {
  CardInstance* last = nullptr;
  ULONG found = 0;
  PCI_COMMON_CONFIG config;
  for (ULONG bus = 0; found < kMaxCards; ++bus) {
    if (HalGetBusData(PCIConfiguration, bus, 0, &config, kConfigBytes) == 0) {
      break;
    }
    for (ULONG device = 0; device < kDevicesPerBus && found < kMaxCards; ++device) {
      PCI_SLOT_NUMBER slot{};
      slot.u.bits.DeviceNumber = device;
      const ULONG read = HalGetBusData(PCIConfiguration, bus, slot.u.AsULONG, &config, kConfigBytes);
      if (read == 0 || read == kEmptySlot) {
        continue;
      }
      if (config.VendorID != kPciVendorId || config.DeviceID != kPciDeviceId) {
        continue;
      }
      const NTSTATUS status = add_card(context, &last, bus, device, found);
      if (!NT_SUCCESS(status)) {
        return status;
      }
      ++found;
    }
  }
  return found > 0 ? STATUS_SUCCESS : STATUS_DEVICE_DOES_NOT_EXIST;
}

NTSTATUS check_card_resources(const CardInstance* card) {
  if (card->interrupt_count != 1 || card->window_count != core::kCardWindows || card->port_count != 1) {
    return STATUS_DEVICE_DOES_NOT_EXIST;
  }
  for (int w = 0; w < core::kCardWindows; ++w) {
    if (card->window_lengths[w] < kMinimumWindowLengths[w]) {
      return STATUS_DEVICE_DOES_NOT_EXIST;
    }
  }
  return STATUS_SUCCESS;
}

void release_card_resources(CardInstance* card) {
  const USHORT mapped = card->window_count < kMaxWindows ? card->window_count : kMaxWindows;
  for (USHORT w = 0; w < mapped; ++w) {
    if (card->window_addresses[w] != nullptr) {
      MmUnmapIoSpace(card->window_addresses[w], card->window_lengths[w]);
      card->window_addresses[w] = nullptr;
    }
  }
}

}  // namespace zel44::frame
