// Ending the process on a failure a command cannot recover from.

#include "command/fatal.h"

#include <cstdarg>
#include <cstdlib>

#include "foundation/error.h"

namespace velmar {

void ExitWithMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintMessageV(format, args);
  va_end(args);
  std::exit(1);
}

void ExitOnError(const Error& e) {
  ExitWithMessage("ERROR: %s: %s\n", e.Unit() != nullptr ? e.Unit() : "",
                  e.Message());
}

}  // namespace velmar
