#pragma once
// The frame of the library tests' client programs: a program of the machine that takes
// one command a line on standard input and answers each with one line ("ok ..." or
// "fail ..."), as the machine tests' scripted client does. Before it reads a command it
// waits on its command event ("zel44-test-cmd-" + its process id), which the test sets
// through the machine once the line is written, so that on the manual clock it waits
// in the machine and counts as idle.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace wavedrv_client {

// Runs the loop; `run` answers a command, or gives nothing for one it does not know,
// which the frame then tries among the common commands below:
//   fault FUNCTION ARG|- NTH ERROR      Zel44InjectFault
//   ioctl_answer CODE NTH OFFSET HEX    Zel44InjectIoctlAnswer, in place of the request
//   clear_faults                        Zel44ClearFaults
//   tasks                               the threads of this process (/proc/self/task)
//   stream_open DEVICE                  a streaming open of "\\.\DEVICE" made through the kernel
//                                       as the library makes one -> "ok pending|done <result>"
//   stream_close                        its device handle closed
//   reg_create_key PATH                 an empty key (HKEY_LOCAL_MACHINE), kept
//   reg_delete_value PATH NAME
//   exit [CODE]
int run(const std::function<std::optional<std::string>(const std::string& line, std::istringstream& words)>& run);

std::string hex(const void* data, std::size_t size);
std::vector<unsigned char> unhex(const std::string& text);
unsigned long long number(const std::string& text);
// The rest of the line after `n` words.
std::string rest(const std::string& line, int n);

// A driver message's buffer, as a command gives it:
//   nil          no buffer (lParam1 0)
//   buf N        N bytes of 0x55
//   set HEX      the bytes given
struct MessageBuffer {
  bool nil = true;
  std::vector<unsigned char> bytes;
  LPARAM param() { return nil ? 0 : reinterpret_cast<LPARAM>(bytes.data()); }
  // "<result>" for nil, else "<result> <the buffer's bytes afterwards>".
  std::string answer(LRESULT result) const;
};
MessageBuffer message_buffer(std::istringstream& words);

}  // namespace wavedrv_client
