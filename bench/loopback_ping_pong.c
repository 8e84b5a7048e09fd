/* The floor under every remote call on this machine: two processes pass a 32-byte message back
 * and forth over a loopback TCP connection (no delay, blocking sends and receives, nothing else
 * done). Prints the time of one round trip, the median of five runs of 10,000. Run it beside
 * remote_bench, at the same time of load, to see how much of a remote call is the wire's.
 * With an argument N, both ends first look for the message with non-blocking receives for up to
 * N microseconds, yielding the processor between looks, as the server and client sockets do.
 * Two more arguments A B keep this end on processor A and the echoing end on processor B, as an
 * idle machine tends to place them, so the wake-up of a processor on the other side shows even
 * while the machine is busy. */
#define _GNU_SOURCE
#include <errno.h>
#include <netinet/in.h>
#include <sched.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMessage = 32, kTrips = 10000, kRuns = 5 };

static double Now(void);

/* Microseconds to look before blocking (0: block at once). */
static long gSpin = 0;

static ssize_t Receive(int fd, char* buffer, size_t count) {
  if (gSpin > 0) {
    const double end = Now() + (double)gSpin * 1e-6;
    do {
      const ssize_t got = recv(fd, buffer, count, MSG_DONTWAIT);
      if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return got;
      sched_yield();
    } while (Now() < end);
  }
  return recv(fd, buffer, count, 0);
}

static int Exchange(int fd, char* buffer, int sendFirst) {
  size_t done = 0;
  if (sendFirst && send(fd, buffer, kMessage, 0) != kMessage) return 0;
  while (done < kMessage) {
    const ssize_t got = Receive(fd, buffer + done, kMessage - done);
    if (got <= 0) return 0;
    done += (size_t)got;
  }
  if (!sendFirst && send(fd, buffer, kMessage, 0) != kMessage) return 0;
  return 1;
}

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* Keeps the calling process on one processor; a negative number leaves it free. */
static void StayOn(int processor) {
  if (processor < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) perror("sched_setaffinity");
}

int main(int argc, char** argv) {
  if (argc > 1) gSpin = atol(argv[1]);
  const int here = argc > 3 ? atoi(argv[2]) : -1;
  const int there = argc > 3 ? atoi(argv[3]) : -1;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
    perror("listen");
    return 1;
  }
  const int one = 1;
  char buffer[kMessage] = {0};
  const pid_t child = fork();
  if (child == 0) {
    /* The echoing peer: answers every message until the connection ends. */
    StayOn(there);
    const int fd = accept(listener, NULL, NULL);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    while (Exchange(fd, buffer, 0)) {
    }
    _exit(0);
  }
  close(listener);
  StayOn(here);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    perror("connect");
    return 1;
  }
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (int i = 0; i < 1000; ++i) Exchange(fd, buffer, 1);
  double runs[kRuns];
  for (int run = 0; run < kRuns; ++run) {
    const double start = Now();
    for (int i = 0; i < kTrips; ++i) {
      if (!Exchange(fd, buffer, 1)) {
        fprintf(stderr, "the peer went away\n");
        return 1;
      }
    }
    runs[run] = (Now() - start) * 1e6 / kTrips;
  }
  close(fd);
  waitpid(child, NULL, 0);
  qsort(runs, kRuns, sizeof runs[0], CompareDoubles);
  printf(
      "Loopback ping-pong of %d bytes, spin %ld us: %.2f us a round trip (median of %d runs of "
      "%d; fastest %.2f, slowest %.2f)\n",
      kMessage, gSpin, runs[kRuns / 2], kRuns, kTrips, runs[0], runs[kRuns - 1]);
  return 0;
}
