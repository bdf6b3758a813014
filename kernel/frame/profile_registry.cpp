#include "kernel/frame/profile_registry.h"

#include "kernel/frame/frame_routines.h"

namespace zel44::frame {

namespace {

// What the query hands its routine: where the value goes and what it must be.
struct ExpectedValue {
  PVOID data;
  ULONG type;
  ULONG length;
};

// Takes only a value of the expected type and size. A direct query would copy
// a longer value or a string over the caller's cell; here anything else counts
// as missing.
NTSTATUS take_expected_value(PWSTR /*name*/, ULONG type, PVOID data, ULONG length, PVOID /*context*/,
                             PVOID entry_context) {
  auto* expected = static_cast<ExpectedValue*>(entry_context);
  if (type == expected->type && length == expected->length) {
    RtlCopyMemory(expected->data, data, length);
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS WriteProfile(DriverContext* context, ULONG card_number, PANSI_STRING name, PVOID data, ULONG type,
                      ULONG length) {
  CardInstance* card = CardIdToCardInstance(context, card_number);
  if (card == nullptr) {
    return STATUS_SUCCESS;
  }
  UNICODE_STRING value_name{};
  if (!NT_SUCCESS(RtlAnsiStringToUnicodeString(&value_name, name, TRUE))) {
    return STATUS_SUCCESS;
  }
  const NTSTATUS status =
      RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, card->registry_path.Buffer, value_name.Buffer, type, data, length);
  RtlFreeUnicodeString(&value_name);
  return status;
}

ULONG ReadProfile(DriverContext* context, ULONG card_number, PANSI_STRING name, PVOID data, ULONG type,
                  ULONG length) {
  CardInstance* card = CardIdToCardInstance(context, card_number);
  if (card == nullptr) {
    return 0;
  }
  UNICODE_STRING value_name{};
  if (!NT_SUCCESS(RtlAnsiStringToUnicodeString(&value_name, name, TRUE))) {
    return 0;
  }
  ExpectedValue expected{data, type, length};
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].QueryRoutine = take_expected_value;
  table[0].Name = value_name.Buffer;
  table[0].EntryContext = &expected;
  table[0].DefaultType = REG_NONE;
  const NTSTATUS status = RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE | RTL_REGISTRY_OPTIONAL,
                                                 card->registry_path.Buffer, table, nullptr, nullptr);
  RtlFreeUnicodeString(&value_name);
  return NT_SUCCESS(status) ? 1 : 0;
}

NTSTATUS WriteProfile_Dword(DriverContext* context, ULONG card_number, PANSI_STRING name, ULONG value) {
  return WriteProfile(context, card_number, name, &value, REG_DWORD, sizeof value);
}

ULONG ReadProfile_Dword(DriverContext* context, ULONG card_number, PANSI_STRING name, PULONG value) {
  return ReadProfile(context, card_number, name, value, REG_DWORD, sizeof *value);
}

}  // namespace zel44::frame
