// The job server when accept fails. This test program replaces accept:
// before every connection it really takes, it fails a set number of times
// with a set error (or, for a while, with a set error), so that the server
// meets each kind of failure between real workers' connections. The server
// runs in a forked process of its own, printing into a pipe; one forked
// worker takes jobs until the server has none.

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/job_server.h"
#include "support/temp_dir.h"

namespace {

// The failures to inject; set before the server's process is forked.
int injectedError = 0;
int failuresPerConnection = 0;  // failures before each real accept
int64_t failForNanoseconds = 0;  // or: failures from the first call on, this long
// Bookkeeping of the server's process.
int failuresLeft = -1;
int64_t failingSince = -1;
int acceptCalls = 0;

int64_t Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool InjectFailure() {
  if (failForNanoseconds > 0) {
    if (failingSince < 0) failingSince = Now();
    return Now() - failingSince < failForNanoseconds;
  }
  if (failuresLeft < 0) failuresLeft = failuresPerConnection;
  if (failuresLeft == 0) {
    failuresLeft = -1;  // this call takes a connection; the next fail again
    return false;
  }
  --failuresLeft;
  return true;
}

}  // namespace

extern "C" int accept(int fd, sockaddr* addr, socklen_t* len) {
  ++acceptCalls;
  if (injectedError != 0 && InjectFailure()) {
    errno = injectedError;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_accept4, fd, addr, len, 0));
}

namespace velmar {
namespace {

using Job = std::vector<int32_t>;  // cell id, x1, y1, x2, y2

struct Served {
  int serverStatus = -1;  // exit status of the server's process
  std::string printed;    // what the server printed
  std::vector<Job> jobs;  // what the worker received, sorted
  int acceptCalls = -1;   // calls of accept in the server's process
};

// Reads fd to its end.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return text;
    }
  }
}

// Serves the jobs with the failures set above to one worker.
Served Serve(const std::vector<Job>& jobs) {
  test::TempDir dir;
  std::string text;
  for (const Job& j : jobs)
    for (int32_t v : j) text += std::to_string(v) + " ";
  dir.Write("jobs", text + "\n");
  Served run;
  dpm server(0);
  const int port = server.Port();
  EXPECT_GT(port, 0);
  int out[2], calls[2], received[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(calls), 0);
  const pid_t serverPid = ::fork();
  if (serverPid == 0) {
    ::close(out[0]);
    ::close(calls[0]);
    ::dup2(out[1], STDOUT_FILENO);
    const int result = server.ServeJobs(dir.File("jobs").c_str());
    std::fflush(stdout);
    ::write(calls[1], &acceptCalls, sizeof acceptCalls);
    ::_exit(result == 0 ? 0 : 5);
  }
  ::close(out[1]);
  ::close(calls[1]);
  ::close(server.sock);
  server.sock = -1;
  EXPECT_EQ(::pipe(received), 0);
  const pid_t workerPid = ::fork();
  if (workerPid == 0) {
    ::close(received[0]);
    ::close(out[0]);
    ::close(calls[0]);
    dpc client;
    int32_t v[5];
    while (client.GetArea("127.0.0.1", v[0], v[1], v[2], v[3], v[4], port))
      if (::write(received[1], v, sizeof v) != ssize_t(sizeof v)) ::_exit(3);
    ::_exit(0);
  }
  ::close(received[1]);
  run.printed = ReadAll(out[0]);
  ::close(out[0]);
  if (::read(calls[0], &run.acceptCalls, sizeof(int)) != ssize_t(sizeof(int)))
    run.acceptCalls = -1;
  ::close(calls[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(serverPid, &status, 0), serverPid);
  run.serverStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_EQ(::waitpid(workerPid, &status, 0), workerPid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  int32_t v[5];
  while (::read(received[0], v, sizeof v) == ssize_t(sizeof v))
    run.jobs.push_back(Job(v, v + 5));
  ::close(received[0]);
  std::sort(run.jobs.begin(), run.jobs.end());
  return run;
}

class AcceptFailures : public ::testing::Test {
 protected:
  void TearDown() override {
    injectedError = 0;
    failuresPerConnection = 0;
    failForNanoseconds = 0;
  }
};

const std::vector<Job> kJobs = {{1, 0, 0, 10, 10}, {2, 10, 0, 20, 10}, {3, -5, -5, 0, 0}};

// A failure of one connection or a shortage that clears costs no job: every
// job reaches the worker once and the server ends well. An error that
// means the listening socket is unusable still ends the server at once,
// as before, with its message.
TEST_F(AcceptFailures, OnlyAnUnusableListeningSocketEndsTheServer) {
  const std::string retrying = "dpm: accept error %d, retrying\n";
  struct Case {
    int error;
    int failures;     // before each connection taken
    bool shortage;    // reported once per connection, after a pause
    bool ends;        // the server ends with status 1, serving nothing
  } cases[] = {
      {ENETDOWN, 2, false, false},   {EPROTO, 2, false, false},
      {ENOPROTOOPT, 2, false, false}, {EHOSTDOWN, 2, false, false},
      {ENONET, 2, false, false},     {EHOSTUNREACH, 2, false, false},
      {EOPNOTSUPP, 2, false, false}, {ENETUNREACH, 2, false, false},
      {ECONNABORTED, 2, false, false}, {EINTR, 2, false, false},
      {EMFILE, 2, true, false},      {ENFILE, 1, true, false},
      {ENOBUFS, 1, true, false},     {ENOMEM, 1, true, false},
      {EBADF, 1, false, true},       {EINVAL, 1, false, true},
      {ENOTSOCK, 1, false, true},    {EFAULT, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("errno " + std::to_string(c.error));
    injectedError = c.error;
    failuresPerConnection = c.failures;
    const Served run = Serve(kJobs);
    char line[64];
    if (c.ends) {
      std::snprintf(line, sizeof line, "dpm: accept error %d\n", c.error);
      EXPECT_EQ(run.serverStatus, 1);
      EXPECT_EQ(run.printed, line);
      EXPECT_TRUE(run.jobs.empty());
      continue;
    }
    EXPECT_EQ(run.serverStatus, 0) << run.printed;
    EXPECT_EQ(run.jobs, kJobs);
    // Each job: the failures, then the connection taken.
    EXPECT_EQ(run.acceptCalls, int(kJobs.size()) * (c.failures + 1));
    std::string expected;
    if (c.shortage) {
      std::snprintf(line, sizeof line, retrying.c_str(), c.error);
      for (size_t i = 0; i < kJobs.size(); ++i) expected += line;
    }
    EXPECT_EQ(run.printed, expected);
  }
}

// A shortage that lasts a while is waited out in pauses, not by calling
// accept as fast as it fails, and is reported once.
TEST_F(AcceptFailures, ALastingShortageIsWaitedOutInPauses) {
  injectedError = EMFILE;
  failForNanoseconds = 350 * 1000 * 1000;
  const Served run = Serve(kJobs);
  EXPECT_EQ(run.serverStatus, 0) << run.printed;
  EXPECT_EQ(run.jobs, kJobs);
  char line[64];
  std::snprintf(line, sizeof line, "dpm: accept error %d, retrying\n", EMFILE);
  EXPECT_EQ(run.printed, line);
  // About one call per pause of 100 ms, and one per job.
  EXPECT_LE(run.acceptCalls, 20);
}

}  // namespace
}  // namespace velmar
