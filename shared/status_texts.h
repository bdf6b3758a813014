#pragma once
// The status-code table: for every code its caption, icon and German text, and
// the four ways of composing the text of a box. Compiled into the wave driver
// library and the manager, which differ only in how they show the box.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/status.h"

namespace zel44 {

enum class MessageClass { Fehler, Init, Warnung, Default, None };
enum class TextBuilder { Fixed, Card, Device, Format };

// Icon styles, the values of the message-box icon flags.
inline constexpr std::uint32_t kIconStop = 0x10;         // MB_ICONHAND
inline constexpr std::uint32_t kIconInformation = 0x40;  // MB_ICONASTERISK

struct StatusRow {
  Status code;
  MessageClass cls;
  TextBuilder builder;
  std::string_view text;  // UTF-8; "\r\n" ends a line
};

// The row of a code; codes the table does not list get the default row
// ("Undefined ErrId", "Internal Error").
const StatusRow& find_status_row(Status code);

std::string_view caption_of(MessageClass cls);
std::uint32_t icon_of(MessageClass cls);

// What the report of a code is about; the code's builder decides what it uses.
struct CardContext {
  std::int32_t number;  // shown as given
};
struct DeviceContext {
  std::string name;             // the device's name, at most 63 characters
  std::int32_t recorded_rate;   // rate of the device's recorded format, Hz
  std::int32_t actual_rate;     // rate the kernel reported, Hz
};
using ReportContext = std::variant<std::monostate, CardContext, DeviceContext>;

struct StatusMessage {
  std::string text;
  std::string caption;
  std::uint32_t icon;
};

// The box a report of this code shows, or nothing for 1, 0 and -50.
std::optional<StatusMessage> compose_status_message(Status code, const ReportContext& context);

}  // namespace zel44
