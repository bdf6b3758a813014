// A program of the tests that uses installable drivers as a test tells it, one command
// per line on its standard input, each answered with one line on its output:
//   load                -> "loaded <outputs> <inputs>"   (the first wave call)
//   open NAME           -> "opened <1 or 0>"             (OpenDriver(NAME, NULL, 0))
//   send MSG L1 L2      -> "sent <result>"               (SendDriverMessage, numbers in hex)
//   close               -> "closed <result>"
//   exit                -> returns from main
// The end of its input ends it as "exit" does.
#include <mmsystem.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Waiting for the test's next line is no work: on the manual clock it must not hold
// the machine's time still.
bool next_line(std::string& line) {
  Zel44SetThreadIdle(TRUE);
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  Zel44SetThreadIdle(FALSE);
  return got;
}

}  // namespace

int main() {
  HDRVR driver = nullptr;
  for (std::string line; next_line(line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "load") {
      const UINT outputs = waveOutGetNumDevs();
      const UINT inputs = waveInGetNumDevs();
      std::printf("loaded %u %u\n", outputs, inputs);
    } else if (command == "open") {
      std::string name;
      words >> name;
      const std::u16string wide(name.begin(), name.end());
      driver = OpenDriver(wide.c_str(), nullptr, 0);
      std::printf("opened %d\n", driver != nullptr ? 1 : 0);
    } else if (command == "send") {
      unsigned long msg = 0, l1 = 0, l2 = 0;
      words >> std::hex >> msg >> l1 >> l2;
      const LRESULT result =
          SendDriverMessage(driver, static_cast<UINT>(msg), static_cast<LPARAM>(l1), static_cast<LPARAM>(l2));
      std::printf("sent %lx\n", static_cast<unsigned long>(result));
    } else if (command == "close") {
      const LRESULT result = CloseDriver(driver, 0, 0);
      driver = nullptr;
      std::printf("closed %lx\n", static_cast<unsigned long>(result));
    } else if (command == "exit") {
      break;
    }
    std::fflush(stdout);
  }
  return 0;
}
