#pragma once
// What the wave driver library's tests know of their own kernel driver (test_driver.cpp),
// which stands in for Zel44.SYS where no working kernel does what a test needs.
//
// It serves the control device under the kernel's name, "\Device\Zel44Sys000" with
// its DOS link, and lists it in its service's volatile "Parameters\Devices" key. It
// answers the version with 0x020B, the card status with one working card, the
// reconfigurable request with 1 and keeps the configuration it is sent. Values of the
// tests' own, outside its service key (which an enable may be about to create):
//   kTestKey "ListNoDevice" non-zero: it loads and makes no device and no list at all;
//   kTestKey "Version": the version it answers in place of 0x020B.
// It records the code of every device-control request it receives; the test reads
// them through the exported calls below, from the machine it hosts.
#include <cstddef>
#include <cstdint>

namespace wavedrv_test_driver {

// Below HKEY_LOCAL_MACHINE, as the machine's control interface names keys.
inline constexpr const char* kTestKey = "SOFTWARE\\Zel44Tests";
inline constexpr std::uint16_t kDefaultVersion = 0x020B;

// The exported calls: the codes received since the load or the last clear, oldest
// first (how many there were is returned, at most `capacity` are copied), and the clear.
inline constexpr const char* kCodesEntry = "WavedrvTestDriverCodes";
inline constexpr const char* kClearEntry = "WavedrvTestDriverClearCodes";
using CodesEntry = std::size_t (*)(std::uint32_t* codes, std::size_t capacity);
using ClearEntry = void (*)();

}  // namespace wavedrv_test_driver

extern "C" std::size_t WavedrvTestDriverCodes(std::uint32_t* codes, std::size_t capacity);
extern "C" void WavedrvTestDriverClearCodes();
