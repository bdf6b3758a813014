// The request codes are computed from device type, access, function and method;
// each must come out as the number the library and the kernel both send.
#include <gtest/gtest.h>

#include <cstdint>

#include "shared/ioctl_codes.h"

namespace zel44 {
namespace {

// Checks a table of request codes against a second, independent statement of what each should be.
// Each row pairs a constant from the shared header with its function, method and final number
// written out by hand, so a change in the header or in the helper functions shows up as a
// mismatch. The tests walk the same table to compare the numbers, to check the transfer method and
// to rule out duplicates. A new request is covered only once it has a row here.
struct CodeCase {
  // Appears only in failure messages, to show which row went wrong.
  const char* name;
  std::uint32_t code;
  std::uint32_t function;
  std::uint32_t method;
  // A literal rather than a computed value, so an error in ctl_code cannot hide by affecting both
  // sides.
  std::uint32_t expected;
};

// Worked through for IOCTL_WIO_OPEN: device type 0x1D << 16 is 0x1D0000, access 3 << 14 is 0xC000,
// function 0x810 << 2 is 0x2040 and the method adds 2, which makes 0x1DE042. Consecutive functions
// therefore lie 4 apart.
constexpr CodeCase kCodes[] = {
    {"IOCTL_SYS_GET_VERSION", IOCTL_SYS_GET_VERSION, 0x800, 0, 0x1DE000},
    {"IOCTL_SYS_GET_CARD_STATUS", IOCTL_SYS_GET_CARD_STATUS, 0x801, 0, 0x1DE004},
    {"IOCTL_SYS_RECONFIGURABLE", IOCTL_SYS_RECONFIGURABLE, 0x802, 0, 0x1DE008},
    {"IOCTL_SYS_GET_CONFIG", IOCTL_SYS_GET_CONFIG, 0x803, 0, 0x1DE00C},
    {"IOCTL_SYS_SET_CONFIG", IOCTL_SYS_SET_CONFIG, 0x804, 0, 0x1DE010},
    {"IOCTL_WIO_OPEN", IOCTL_WIO_OPEN, 0x810, 2, 0x1DE042},
    {"IOCTL_WIO_CLOSE", IOCTL_WIO_CLOSE, 0x811, 0, 0x1DE044},
    {"IOCTL_WIO_CHECK_FORMAT", IOCTL_WIO_CHECK_FORMAT, 0x812, 0, 0x1DE048},
    {"IOCTL_WIO_GET_NAME", IOCTL_WIO_GET_NAME, 0x813, 0, 0x1DE04C},
    {"IOCTL_WIO_GET_DEVCAPS", IOCTL_WIO_GET_DEVCAPS, 0x814, 0, 0x1DE050},
    {"IOCTL_WIO_QUEUE_EMPTY", IOCTL_WIO_QUEUE_EMPTY, 0x815, 0, 0x1DE054},
    {"IOCTL_WIO_PREPARE", IOCTL_WIO_PREPARE, 0x816, 0, 0x1DE058},
    {"IOCTL_WIO_UNPREPARE", IOCTL_WIO_UNPREPARE, 0x817, 0, 0x1DE05C},
    {"IOCTL_WIO_ADD_BUFFER", IOCTL_WIO_ADD_BUFFER, 0x818, 2, 0x1DE062},
    {"IOCTL_WIO_REMOVE_BUFFER", IOCTL_WIO_REMOVE_BUFFER, 0x819, 0, 0x1DE064},
    {"IOCTL_WIO_CLEAR_QUEUE", IOCTL_WIO_CLEAR_QUEUE, 0x81A, 0, 0x1DE068},
    {"IOCTL_WIO_GET_POS", IOCTL_WIO_GET_POS, 0x820, 0, 0x1DE080},
    {"IOCTL_WIO_GET_PITCH", IOCTL_WIO_GET_PITCH, 0x821, 0, 0x1DE084},
    {"IOCTL_WIO_SET_PITCH", IOCTL_WIO_SET_PITCH, 0x822, 0, 0x1DE088},
    {"IOCTL_WIO_GET_LEVEL", IOCTL_WIO_GET_LEVEL, 0x823, 0, 0x1DE08C},
    {"IOCTL_WIO_ENABLE_LEVEL", IOCTL_WIO_ENABLE_LEVEL, 0x824, 0, 0x1DE090},
    {"IOCTL_WIO_DISABLE_LEVEL", IOCTL_WIO_DISABLE_LEVEL, 0x825, 0, 0x1DE094},
    {"IOCTL_WIO_GET_RATE", IOCTL_WIO_GET_RATE, 0x826, 0, 0x1DE098},
    {"IOCTL_WIO_GET_FORMAT", IOCTL_WIO_GET_FORMAT, 0x827, 0, 0x1DE09C},
    {"IOCTL_WIO_SET_FORMAT", IOCTL_WIO_SET_FORMAT, 0x828, 0, 0x1DE0A0},
    {"IOCTL_WO_WRITE", IOCTL_WO_WRITE, 0x830, 0, 0x1DE0C0},
    {"IOCTL_WO_PAUSE", IOCTL_WO_PAUSE, 0x831, 0, 0x1DE0C4},
    {"IOCTL_WO_RESTART", IOCTL_WO_RESTART, 0x832, 0, 0x1DE0C8},
    {"IOCTL_WO_RESET", IOCTL_WO_RESET, 0x833, 0, 0x1DE0CC},
    {"IOCTL_OUT_GET_VOLUME", IOCTL_OUT_GET_VOLUME, 0x834, 0, 0x1DE0D0},
    {"IOCTL_OUT_SET_VOLUME", IOCTL_OUT_SET_VOLUME, 0x835, 0, 0x1DE0D4},
    {"IOCTL_OUT_GET_MUTE", IOCTL_OUT_GET_MUTE, 0x836, 0, 0x1DE0D8},
    {"IOCTL_OUT_SET_MUTE", IOCTL_OUT_SET_MUTE, 0x837, 0, 0x1DE0DC},
    {"IOCTL_OUT_GET_ROUTING", IOCTL_OUT_GET_ROUTING, 0x838, 0, 0x1DE0E0},
    {"IOCTL_OUT_SET_ROUTING", IOCTL_OUT_SET_ROUTING, 0x839, 0, 0x1DE0E4},
    {"IOCTL_MON_GET_VOLUME", IOCTL_MON_GET_VOLUME, 0x840, 0, 0x1DE100},
    {"IOCTL_MON_SET_VOLUME", IOCTL_MON_SET_VOLUME, 0x841, 0, 0x1DE104},
    {"IOCTL_MON_GET_MUTE", IOCTL_MON_GET_MUTE, 0x842, 0, 0x1DE108},
    {"IOCTL_MON_SET_MUTE", IOCTL_MON_SET_MUTE, 0x843, 0, 0x1DE10C},
    {"IOCTL_WI_ADD", IOCTL_WI_ADD, 0x850, 0, 0x1DE140},
    {"IOCTL_WI_START", IOCTL_WI_START, 0x851, 0, 0x1DE144},
    {"IOCTL_WI_STOP", IOCTL_WI_STOP, 0x852, 0, 0x1DE148},
    {"IOCTL_WI_RESET", IOCTL_WI_RESET, 0x853, 0, 0x1DE14C},
    {"IOCTL_INP_GET_VOLUME", IOCTL_INP_GET_VOLUME, 0x854, 0, 0x1DE150},
    {"IOCTL_INP_SET_VOLUME", IOCTL_INP_SET_VOLUME, 0x855, 0, 0x1DE154},
    {"IOCTL_INP_GET_ROUTING", IOCTL_INP_GET_ROUTING, 0x856, 0, 0x1DE158},
    {"IOCTL_INP_SET_ROUTING", IOCTL_INP_SET_ROUTING, 0x857, 0, 0x1DE15C},
    {"IOCTL_INP_GET_MUTE", IOCTL_INP_GET_MUTE, 0x858, 0, 0x1DE160},
    {"IOCTL_INP_SET_MUTE", IOCTL_INP_SET_MUTE, 0x859, 0, 0x1DE164},
};

TEST(IoctlCodes, ComputedFromTypeAccessFunctionAndMethod) {
  for (const auto& c : kCodes) {
    EXPECT_EQ(c.code, c.expected) << c.name;
    // Rebuilds the code from its parts; 3 is read and write access together.
    EXPECT_EQ(c.code, ctl_code(0x1D, c.function, c.method, 3)) << c.name;
    // Goes the other way and takes the code apart: 0x1DE042 >> 2 is 0x77810, whose low 12 bits are
    // 0x810.
    EXPECT_EQ(ioctl_function(c.code), c.function) << c.name;
    EXPECT_EQ(ioctl_method(c.code), c.method) << c.name;
    EXPECT_EQ(c.code >> 16, 0x1Du) << c.name << ": every request is of the sound device type";
  }
}

TEST(IoctlCodes, OnlyOpenAndAddBufferUseDirectOutput) {
  for (const auto& c : kCodes) {
    const bool direct = c.code == IOCTL_WIO_OPEN || c.code == IOCTL_WIO_ADD_BUFFER;
    // The method is the low two bits: 0x1DE062 ends in 2, direct output, and 0x1DE064 in 0,
    // buffered. It decides whether the driver gets an MDL or a system buffer, so a wrong one
    // breaks the transfer even if the function number is right.
    EXPECT_EQ(ioctl_method(c.code), direct ? kMethodOutDirect : kMethodBuffered) << c.name;
  }
}

TEST(IoctlCodes, NoTwoRequestsShareACode) {
  for (std::size_t i = 0; i < std::size(kCodes); ++i) {
    // Starting at i + 1 compares each pair once and no row with itself. A row entered twice fails
    // here too.
    for (std::size_t j = i + 1; j < std::size(kCodes); ++j) {
      EXPECT_NE(kCodes[i].code, kCodes[j].code) << kCodes[i].name << " and " << kCodes[j].name;
    }
  }
}

}  // namespace
}  // namespace zel44
