// The child of the registry's kill test: a machine that writes registry values
// one by one and reports each value on stdout once its write has returned
// (that is, committed), until it is killed.
#include <cstdio>
#include <string>

#include "platform/nt/kernel.h"
#include "platform/nt/kernel_api.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HIVE KEY\n", argv[0]);
    return 2;
  }
  nt::KernelOptions options;
  options.hive_path = argv[1];
  nt::Kernel kernel(options);
  std::u16string key;
  for (const char* p = argv[2]; *p; ++p) key += static_cast<char16_t>(*p);
  if (!NT_SUCCESS(RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, key.c_str()))) return 1;

  // A volatile key with a value, which must be gone after the kill.
  UNICODE_STRING name;
  const std::u16string devices = key + u"\\Devices";
  RtlInitUnicodeString(&name, devices.c_str());
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE volatile_key = nullptr;
  if (!NT_SUCCESS(ZwCreateKey(&volatile_key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_VOLATILE, nullptr))) {
    return 1;
  }
  ULONG kind = 0;
  UNICODE_STRING value_name;
  RtlInitUnicodeString(&value_name, u"Zel44Sys000");
  ZwSetValueKey(volatile_key, &value_name, 0, REG_DWORD, &kind, sizeof kind);
  std::printf("ready\n");
  std::fflush(stdout);

  for (ULONG i = 0;; ++i) {
    const std::string text = "Value" + std::to_string(i);
    const std::u16string value(text.begin(), text.end());
    ULONG data = i * 7 + 1;
    if (!NT_SUCCESS(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, key.c_str(), value.c_str(), REG_DWORD, &data,
                                          sizeof data))) {
      return 1;
    }
    std::printf("%u\n", i);
    std::fflush(stdout);
  }
}
