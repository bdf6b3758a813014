/*
 * Sends driver messages as text commands to a client and turns the replies into results, bytes and
 * words. Everything but the hex formatting goes through `message`, which leaves the result at -1
 * when the reply has no words.
 */
#include "tests/wavedrv/life_cycle.h"

#include <cstdio>

namespace wavedrv_test {

std::vector<std::uint32_t> Answer::dwords() const {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    out.push_back(static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
                  static_cast<std::uint32_t>(bytes[i + 2]) << 16 | static_cast<std::uint32_t>(bytes[i + 3]) << 24);
  }
  return out;
}

Answer message(Client& client, const std::string& verb, unsigned msg, const std::string& buffer) {
  const std::vector<std::string> w = words_of(client.ok(verb + " " + std::to_string(msg) + " " + buffer));
  Answer a;
  if (!w.empty()) a.result = std::stoll(w[0]);
  if (w.size() > 1) a.bytes = bytes_of(w[1]);
  return a;
}

long long proc(Client& client, unsigned msg) { return message(client, "proc", msg, "nil").result; }

long long load_and_enable(Client& library) {
  // Not fatal: the enable is sent even when the load gave another answer.
  EXPECT_EQ(proc(library, kDrvLoad), 1);
  return proc(library, kDrvEnable);
}

std::vector<std::uint32_t> status_words(Client& client, const std::string& verb) {
  // Twenty bytes make five status words.
  const Answer a = message(client, verb, kGetStatus, "buf 20");
  EXPECT_EQ(a.result, 1);
  return a.dwords();
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char b[3];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  // "-" keeps an empty buffer visible as a word of its own in a command split at blanks.
  return out.empty() ? "-" : out;
}

}  // namespace wavedrv_test
