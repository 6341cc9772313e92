// Stands in for the remote shell and the server in the reply fuzz target: sends
// the file named by its last argument as the replies, while it takes in and
// drops every request, so that the client never meets a closed pipe early.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  signal(SIGPIPE, SIG_IGN);
  int replies = open(argv[argc - 1], O_RDONLY);
  if (replies < 0) return 2;
  char out[4096];
  ssize_t pending = 0, sent = 0;
  bool more_replies = true, more_requests = true;
  while (more_requests || more_replies) {
    if (more_replies && sent == pending) {
      pending = read(replies, out, sizeof out);
      sent = 0;
      if (pending <= 0) {
        more_replies = false;
        pending = 0;
        close(1);
        continue;
      }
    }
    struct pollfd fds[2] = {{more_requests ? 0 : -1, POLLIN, 0}, {1, POLLOUT, 0}};
    int n = poll(fds, more_replies ? 2 : 1, -1);
    if (n < 0 && errno != EINTR) return 2;
    if (fds[0].revents) {
      char in[4096];
      if (read(0, in, sizeof in) <= 0) more_requests = false;
    }
    if (more_replies && fds[1].revents) {
      ssize_t w = write(1, out + sent, pending - sent);
      if (w < 0) {
        more_replies = false;
        close(1);
      } else {
        sent += w;
      }
    }
  }
  return 0;
}
