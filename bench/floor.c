/* The benchmark's floor: the cheapest program that, like the door, sleeps until a key comes.
 * It blocks in read on its line and answers each key with bytes given to it (the door's own
 * answer to that key, taken from the door in the same run), in one write. A second form writes
 * one byte as soon as it runs: the floor of the start-up figure.
 *
 *   voltari_floor echo FD KEY=FILE...   answer KEY (one byte) with FILE's bytes on descriptor FD
 *   voltari_floor byte FD               write one byte on FD, then wait for the hang-up
 *
 * Both end when the line hangs up (read returns 0 or fails). */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_ANSWER 65536

static char *answers[256];
static size_t answerSizes[256];

static int WriteAll(int fd, const char *bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    bytes += w;
    n -= (size_t)w;
  }
  return 0;
}

/* Reads FILE for the KEY=FILE argument; the answer is kept for the key's byte. */
static int LoadAnswer(const char *arg) {
  if (arg[0] == '\0' || arg[1] != '=') return -1;
  FILE *f = fopen(arg + 2, "rb");
  if (!f) return -1;
  char *buf = (char *)malloc(MAX_ANSWER);
  const size_t n = buf ? fread(buf, 1, MAX_ANSWER, f) : 0;
  fclose(f);
  if (!buf) return -1;
  answers[(unsigned char)arg[0]] = buf;
  answerSizes[(unsigned char)arg[0]] = n;
  return 0;
}

/* Blocks until the line hangs up. */
static void AwaitHangup(int fd) {
  char buf[256];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s echo FD KEY=FILE... | byte FD\n", argv[0]);
    return 2;
  }
  const int fd = atoi(argv[2]);
  if (strcmp(argv[1], "byte") == 0) {
    if (WriteAll(fd, "*", 1) != 0) return 1;
    AwaitHangup(fd);
    return 0;
  }
  if (strcmp(argv[1], "echo") != 0) return 2;
  for (int i = 3; i < argc; ++i) {
    if (LoadAnswer(argv[i]) != 0) {
      fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[i]);
      return 1;
    }
  }
  char keys[256];
  for (;;) {
    const ssize_t n = read(fd, keys, sizeof keys);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char k = (unsigned char)keys[i];
      if (answers[k] && WriteAll(fd, answers[k], answerSizes[k]) != 0) return 0;
    }
  }
}
