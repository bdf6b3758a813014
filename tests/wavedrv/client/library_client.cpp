// A program of the tests with the wave driver library linked in: it drives the
// library's own calls as a test tells it (the library's one copy in this process; no
// multimedia call is made, so winmm loads no module beside it).
//   proc MSG BUFFER                 DriverProc(0, 0, MSG, buffer, 0) -> "ok <result> [<bytes>]"
//   proc_args MSG L1 L2 | defproc MSG L1 L2   DriverProc or DefDriverProc(5, 7, MSG, L1, L2)
//   table                           NumCards, the control handle and the forty records
//   copy                            the library's configuration copy
//   report_none CODE | report_card CARD CODE | report_device CODE RECORDED ACTUAL NAME...
//                                   ReportError -> "ok <0|1>"
//   find DIRECTION ID               FindWaveDevice -> "ok none" or "ok in|out <index>"
//   reginf_card CARD                TRegInf: "ok <key at creation> <OpenCardDevicesKey> <key after>"
//   svc_manager                     the service link's manager opened, name "Zel44"
//   svc_install NAME CREATE DISPLAY...  -> "ok <result> <manager handle held>"
//   svc_running | svc_start | svc_stop | svc_delete   -> "ok <result>"
//   and the senders on a record (DIR is in or out):
//   name DIR I | devcaps DIR I SIZE | check DIR I TAG CH RATE BPS ALIGN | queue_empty DIR I
//   pos DIR I | pitch_get DIR I | pitch_set DIR I V | rate DIR I | format_get DIR I
//   format_set DIR I V | level_enable DIR I | level_get DIR I HANDLE | level_disable DIR I HANDLE
//   get WHAT DIR I | set WHAT DIR I V  (WHAT: out_volume, out_mute, out_routing, mon_volume,
//                                        mon_mute, inp_volume, inp_routing, inp_mute)
//   out_set_routing DIR I V
// A value a sender did not write is shown as the 0x55 bytes it was filled with.
#include <windows.h>

#include <cstring>
#include <map>

#include "shared/message_box_request.h"
#include "tests/wavedrv/client/scripted_client.h"
#include "wavedrv/device_io.h"
#include "wavedrv/driver_proc.h"
#include "wavedrv/kernel_link.h"
#include "wavedrv/kernel_service.h"
#include "wavedrv/reg_inf.h"

using namespace zel44;
using namespace zel44::wavedrv;
using wavedrv_client::hex;
using wavedrv_client::number;

namespace {

constexpr std::uint32_t kUnwritten = 0x55555555;

std::string yes(bool b) { return b ? "1" : "0"; }

TWaveDevice& record(std::istringstream& words) {
  std::string direction, index;
  words >> direction >> index;
  TWaveDevice* table = direction == "in" ? InputDevices : OutputDevices;
  return table[number(index) % kDeviceRecords];
}

std::string table() {
  std::string out = "ok " + std::to_string(NumCards) + " " + yes(ControlDeviceValid());
  for (const TWaveDevice* t : {InputDevices, OutputDevices}) {
    for (int i = 0; i < kDeviceRecords; ++i) {
      out += "|" + yes(IsValidHandle(t[i].handle)) + ":" + std::string(t[i].name.view());
    }
  }
  return out;
}

using Get = bool (*)(const TWaveDevice&, std::uint32_t&);
using Set = bool (*)(const TWaveDevice&, std::uint32_t);
const std::map<std::string, std::pair<Get, Set>>& mixer() {
  static const std::map<std::string, std::pair<Get, Set>> m = {
      {"out_volume", {out_get_volume, out_set_volume}}, {"out_mute", {out_get_mute, out_set_mute}},
      {"out_routing", {out_get_routing, nullptr}},      {"mon_volume", {mon_get_volume, mon_set_volume}},
      {"mon_mute", {mon_get_mute, mon_set_mute}},       {"inp_volume", {inp_get_volume, inp_set_volume}},
      {"inp_routing", {inp_get_routing, inp_set_routing}}, {"inp_mute", {inp_get_mute, inp_set_mute}},
  };
  return m;
}

std::string dword_answer(bool ok, std::uint32_t value) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", value);
  return "ok " + yes(ok) + " " + b;
}

std::optional<std::string> senders(const std::string& op, std::istringstream& words) {
  std::uint32_t value = kUnwritten;
  Status status = static_cast<Status>(kUnwritten);
  if (op == "name") {
    TWaveDevice& d = record(words);
    d.name = TShortString{};
    const bool ok = wio_get_name(d);
    return "ok " + yes(ok) + " " + std::string(d.name.view());
  }
  if (op == "devcaps") {
    TWaveDevice& d = record(words);
    std::string size;
    words >> size;
    unsigned char caps[100];
    std::memset(caps, 0x55, sizeof caps);
    const bool ok = wio_get_devcaps(d, caps, static_cast<DWORD>(number(size)));
    return "ok " + yes(ok) + " " + hex(caps, sizeof caps);
  }
  if (op == "check") {
    TWaveDevice& d = record(words);
    std::string tag, channels, rate, bps, align;
    words >> tag >> channels >> rate >> bps >> align;
    TWaveOpenFormat f{};
    f.FormatTag = static_cast<std::uint32_t>(number(tag));
    f.Channels = static_cast<std::uint32_t>(number(channels));
    f.Rate = static_cast<std::uint32_t>(number(rate));
    f.BytesPerSample = static_cast<std::uint32_t>(number(bps));
    f.BlockAlign = static_cast<std::uint32_t>(number(align));
    return "ok " + std::to_string(wio_check_format(d, f));
  }
  if (op == "queue_empty") { const bool ok = wio_queue_empty(record(words), value); return dword_answer(ok, value); }
  if (op == "pos") { const bool ok = wio_get_pos(record(words), value); return dword_answer(ok, value); }
  if (op == "pitch_get") { const bool ok = wio_get_pitch(record(words), value); return dword_answer(ok, value); }
  if (op == "rate") { const bool ok = wio_get_rate(record(words), value); return dword_answer(ok, value); }
  if (op == "format_get") { const bool ok = wio_get_format(record(words), value); return dword_answer(ok, value); }
  if (op == "pitch_set" || op == "format_set" || op == "out_set_routing") {
    TWaveDevice& d = record(words);
    std::string v;
    words >> v;
    const auto word = static_cast<std::uint32_t>(number(v));
    if (op == "format_set") return "ok " + yes(wio_set_format(d, word));
    const bool ok = op == "pitch_set" ? wio_set_pitch(d, word, status) : out_set_routing(d, word, status);
    return "ok " + yes(ok) + " " + std::to_string(status);
  }
  if (op == "level_enable") {
    Token32 handle = kUnwritten;
    const bool ok = wio_enable_level(record(words), handle, status);
    return "ok " + yes(ok) + " " + std::to_string(status) + " " + std::to_string(handle);
  }
  if (op == "level_get" || op == "level_disable") {
    TWaveDevice& d = record(words);
    std::string h;
    words >> h;
    Token32 handle = static_cast<Token32>(number(h));
    if (op == "level_disable") {
      const bool ok = wio_disable_level(d, handle);
      return "ok " + yes(ok) + " " + std::to_string(handle);
    }
    std::uint32_t peaks[2] = {kUnwritten, kUnwritten};
    const bool ok = wio_get_level(d, handle, peaks);
    return "ok " + yes(ok) + " " + hex(peaks, sizeof peaks);
  }
  if (op == "get" || op == "set") {
    std::string what;
    words >> what;
    const auto it = mixer().find(what);
    if (it == mixer().end()) return "fail unknown-mixer-request";
    TWaveDevice& d = record(words);
    if (op == "get") { const bool ok = it->second.first(d, value); return dword_answer(ok, value); }
    std::string v;
    words >> v;
    if (it->second.second == nullptr) return "fail no-such-set";
    return "ok " + yes(it->second.second(d, static_cast<std::uint32_t>(number(v))));
  }
  return std::nullopt;
}

std::optional<std::string> services(const std::string& line, const std::string& op, std::istringstream& words) {
  if (op == "svc_manager") {
    ServiceLink.name = kServiceName;
    if (ServiceLink.manager == nullptr) ServiceLink.manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    return ServiceLink.manager != nullptr ? "ok" : "fail " + std::to_string(GetLastError());
  }
  if (op == "svc_install") {
    std::string name, create;
    words >> name >> create;
    const bool ok = InstallKernelService(name, wavedrv_client::rest(line, 3), ServiceLink, create == "1");
    return "ok " + yes(ok) + " " + yes(ServiceLink.manager != nullptr);
  }
  if (op == "svc_running") return "ok " + yes(ServiceIsRunning(ServiceLink));
  if (op == "svc_start") return "ok " + yes(StartKernelService(ServiceLink));
  if (op == "svc_stop") return "ok " + yes(StopKernelService(ServiceLink));
  if (op == "svc_delete") return "ok " + yes(DeleteKernelService(ServiceLink));
  return std::nullopt;
}

std::optional<std::string> handle(const std::string& line, std::istringstream& words) {
  std::string op;
  words >> op;
  if (op == "proc") {
    std::string msg;
    words >> msg;
    wavedrv_client::MessageBuffer buffer = wavedrv_client::message_buffer(words);
    const LRESULT r = DriverProc(0, 0, static_cast<UINT>(number(msg)), buffer.param(), 0);
    return "ok " + buffer.answer(r);
  }
  if (op == "table") return table();
  if (op == "copy") return "ok " + hex(&ConfigCopy, sizeof ConfigCopy);
  if (op == "proc_args" || op == "defproc") {
    std::string msg, l1, l2;
    words >> msg >> l1 >> l2;
    const auto m = static_cast<UINT>(number(msg));
    const auto p1 = static_cast<LPARAM>(number(l1));
    const auto p2 = static_cast<LPARAM>(number(l2));
    const LRESULT r = op == "defproc" ? DefDriverProc(5, reinterpret_cast<HDRVR>(7), m, p1, p2)
                                      : DriverProc(5, reinterpret_cast<HDRVR>(7), m, p1, p2);
    return "ok " + std::to_string(static_cast<long long>(r));
  }
  if (op == "report_none" || op == "report_card" || op == "report_device") {
    ReportContext context;
    std::string code;
    if (op == "report_card") {
      std::string card;
      words >> card >> code;
      context = CardContext{static_cast<std::int32_t>(std::stoll(card))};
    } else if (op == "report_device") {
      std::string recorded, actual;
      words >> code >> recorded >> actual;
      context = DeviceContext{wavedrv_client::rest(line, 4), static_cast<std::int32_t>(number(recorded)),
                              static_cast<std::int32_t>(number(actual))};
    } else {
      words >> code;
    }
    return "ok " + yes(ReportError(context, static_cast<Status>(std::stoll(code))));
  }
  if (op == "find") {
    std::string direction, id;
    words >> direction >> id;
    const TWaveDevice* d = FindWaveDevice(static_cast<std::uint32_t>(number(direction)),
                                          static_cast<std::uint32_t>(number(id)));
    if (d == nullptr) return "ok none";
    const bool input = d >= InputDevices && d < InputDevices + kDeviceRecords;
    return std::string("ok ") + (input ? "in " : "out ") + std::to_string(d->index);
  }
  if (op == "reginf_card") {
    std::string card;
    words >> card;
    TRegInf registry;
    const bool had_key = registry.HasKey();
    const bool opened = registry.OpenCardDevicesKey(static_cast<int>(number(card)));
    std::vector<std::u16string> names;
    const bool read = registry.ReadValueNames(names);
    return "ok " + yes(had_key) + " " + yes(opened) + " " + yes(registry.HasKey()) + " " + yes(read);
  }
  if (auto answer = services(line, op, words)) return answer;
  return senders(op, words);
}

}  // namespace

int main() { return wavedrv_client::run(handle); }
