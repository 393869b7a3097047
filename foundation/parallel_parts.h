// Work cut into parts that run on threads of their own at once.
#pragma once

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace velmar {

// The parts a piece of work is cut into for the cores of this machine: as
// many as it has, at most most, and 1 where it has one (or does not tell).
inline size_t PartsForCores(size_t most) {
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t n = cores > 1 ? size_t(cores) : 1;
  return n < most ? n : most;
}

// Runs part(k) for k = 0 .. count - 1 at once and waits for all of them:
// part 0 on the calling thread, the others each on a thread of its own
// (those whose threads cannot be started on the calling thread too, after
// part 0). The parts must not share what they write. An exception a part
// throws is thrown again once all are done (the first part's that threw).
template <class Part>
void RunParts(size_t count, Part&& part) {
  std::vector<std::exception_ptr> failed(count);
  auto run = [&](size_t k) {
    try {
      part(k);
    } catch (...) {
      failed[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  size_t started = 1;
  try {
    threads.reserve(count > 0 ? count - 1 : 0);
    for (; started < count; ++started) threads.emplace_back(run, started);
  } catch (const std::system_error&) {
    // No more threads: this one runs the parts left.
  }
  if (count > 0) run(0);
  for (size_t k = started; k < count; ++k) run(k);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace velmar
