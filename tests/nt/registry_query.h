#pragma once
// A REG_DWORD read the way drivers do it: one direct entry of
// RtlQueryRegistryValues on an optional key, the cell its own default.
#include "platform/nt/rtl.h"

namespace nt_test {

inline NTSTATUS query_dword(PCWSTR path, PCWSTR name, ULONG& cell) {
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
  table[0].Name = name;
  table[0].EntryContext = &cell;
  table[0].DefaultType = REG_DWORD;
  table[0].DefaultData = &cell;
  table[0].DefaultLength = sizeof cell;
  return RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE | RTL_REGISTRY_OPTIONAL, path, table, nullptr, nullptr);
}

}  // namespace nt_test
