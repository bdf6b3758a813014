#pragma once
// The life-cycle and driver messages as the tests send them, and what comes back.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/wavedrv/library_machine.h"

namespace wavedrv_test {

inline constexpr unsigned kDrvLoad = 1, kDrvEnable = 2, kDrvOpen = 3, kDrvClose = 4, kDrvDisable = 5, kDrvFree = 6,
                          kDrvConfigure = 7, kDrvQueryConfigure = 8, kDrvInstall = 9, kDrvRemove = 10,
                          kDrvExitSession = 11;
inline constexpr unsigned kGetVersion = 0x4000, kGetStatus = 0x4001, kReconfigurable = 0x4002, kGetConfig = 0x4003,
                          kSetConfig = 0x4004;
inline constexpr std::size_t kConfigBytes = 688;

// A driver message's answer: the result and the caller's buffer afterwards.
struct Answer {
  long long result = -1;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> dwords() const;
};

// `verb` is "proc" (DriverProc called directly) or "send" (through winmm's handle);
// `buffer` as the clients read it ("nil", "buf 20", "set <hex>").
Answer message(Client& client, const std::string& verb, unsigned msg, const std::string& buffer);
// DriverProc's answer to a message without buffer.
long long proc(Client& client, unsigned msg);
// DRV_LOAD, then DRV_ENABLE's answer.
long long load_and_enable(Client& library);
std::vector<std::uint32_t> status_words(Client& client, const std::string& verb = "proc");

std::string hex_of(const std::vector<std::uint8_t>& bytes);

}  // namespace wavedrv_test
