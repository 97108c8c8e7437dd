/*
 * Drives client sockets through non-blocking steps that wait in poll, and runs the threads that
 * serve them. A pool thread calls process_and_close_socket, which wraps the socket in a
 * Connection, does the handshake and loops over requests; awaitRequest must come before each one,
 * since it resets the deadline and byte count that read relies on. Handshake, read and write share
 * one path: io runs the step, retryOn judges its result, and wait blocks for the event it needs. A
 * failed handshake, read or wait for a request sets `broken_`, which ends the loop.
 */
#include "sandbox/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>

namespace korvath::sandbox {

namespace {

// The handler runs on the thread that loops over its connection, so a flag per thread reaches the
// right loop; it is reset before each request.
thread_local bool tlCloseAfterAnswer = false;

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  // A failed lookup leaves `ip` and `port` as the caller passed them.
  if ((peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) != 0) return;
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

}  // namespace

void closeAfterAnswer() { tlCloseAfterAnswer = true; }

Connection::Connection(int fd, SSL* ssl, int stopFd)
    : fd_(fd), ssl_(ssl), stopFd_(stopFd), deadline_(Clock::now() + kRequestTime) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  if (ssl_ != nullptr) SSL_set_fd(ssl_, fd_);
}

Connection::~Connection() {
  if (ssl_ != nullptr) {
    // After a failed handshake or read the TLS session is in no state for an orderly close, so the
    // alert is skipped.
    if (!broken_) SSL_shutdown(ssl_);  // one try: the close_notify alert, no waiting for the answer
    SSL_free(ssl_);
  }
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
}

bool Connection::wait(short events, Clock::time_point deadline) const {
  for (;;) {
    // Recomputed on each pass, so repeated signals cannot stretch the wait. Less than a
    // millisecond left rounds down to 0 and counts as expired.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents != 0) return false;
    return fds[0].revents != 0;  // an error or a hang-up is for the next call to report
  }
}

// What a step that made no progress waits for: POLLIN or POLLOUT; 0 when it reached the end
// of the stream (a `result` of 0 stands), -1 when it failed for good, -2 to try again at once.
int Connection::retryOn(ssize_t result, short plainEvents) const {
  if (ssl_ == nullptr) {
    // recv returns 0 at the end of the stream without setting errno, so this test must come before
    // errno is read.
    if (result == 0) return 0;
    if (errno == EINTR) return -2;
    return errno == EAGAIN || errno == EWOULDBLOCK ? plainEvents : -1;
  }
  switch (SSL_get_error(ssl_, static_cast<int>(result))) {
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_WANT_READ:
      return POLLIN;
    case SSL_ERROR_WANT_WRITE:
      return POLLOUT;
    default:
      return -1;
  }
}

ssize_t Connection::io(const std::function<ssize_t()>& step, short plainEvents,
                       Clock::time_point deadline) {
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call
    // would make a mere wait look like a failure.
    ERR_clear_error();
    const ssize_t n = step();
    if (n > 0) return n;
    const int next = retryOn(n, plainEvents);
    if (next == 0) return 0;
    if (next == -2) continue;
    if (next < 0 || !wait(static_cast<short>(next), deadline)) return -1;
  }
}

bool Connection::handshake() {
  if (ssl_ == nullptr) return true;
  const bool ok = io([this] { return static_cast<ssize_t>(SSL_accept(ssl_)); }, 0, deadline_) > 0;
  broken_ = !ok;
  return ok;
}

bool Connection::awaitRequest() {
  deadline_ = Clock::now() + kRequestTime;
  readBytes_ = 0;
  // Bytes that OpenSSL has already decrypted no longer show up in poll; without this check, a
  // request already buffered there could sit until the deadline.
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  if (!wait(POLLIN, deadline_)) broken_ = true;
  return !broken_;
}

bool Connection::is_readable() const {
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  return !broken_ && wait(POLLIN, deadline_);
}

bool Connection::is_writable() const { return wait(POLLOUT, Clock::now() + kAnswerTime); }

ssize_t Connection::read(char* ptr, size_t size) {
  if (broken_) return -1;
  // Never past the budget of a request, whatever the parser asks for.
  if (readBytes_ >= kMaxRequestBytes) {
    broken_ = true;
    return -1;
  }
  // With 33,554,000 of the 33,554,432 bytes used, a request for 4,096 is cut to 432, and the read
  // after that fails.
  size = std::min(size, kMaxRequestBytes - readBytes_);
  const ssize_t n = io(
      [&]() -> ssize_t {
        if (ssl_ != nullptr)
          return SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        return ::recv(fd_, ptr, size, 0);
      },
      POLLIN, deadline_);
  if (n < 0) broken_ = true;
  if (n > 0) readBytes_ += static_cast<size_t>(n);
  return n;
}

ssize_t Connection::write(const char* ptr, size_t size) {
  // A retry passes the same pointer and size, as SSL_write expects after it asked to wait.
  return io(
      [&]() -> ssize_t {
        if (ssl_ != nullptr)
          return SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        return ::send(fd_, ptr, size, MSG_NOSIGNAL);
      },
      POLLOUT, Clock::now() + kAnswerTime);
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  addressOf(fd_, true, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  addressOf(fd_, false, ip, port);
}

template <class Base>
bool BoundedServer<Base>::process_and_close_socket(int sock) {
  SSL* ssl = nullptr;
  if constexpr (std::is_same_v<Base, httplib::SSLServer>) {
    ssl = SSL_new(this->ssl_context());
    // No Connection owns the socket yet, so it is closed by hand; later exits leave that to the
    // destructor.
    if (ssl == nullptr) {
      ::close(sock);
      return false;
    }
  }
  Connection conn(sock, ssl, stopFd_);
  if (!conn.handshake()) return false;
  bool ok = true;
  for (int left = kRequestsPerConnection; ok && left > 0; --left) {
    if (!conn.awaitRequest()) break;
    tlCloseAfterAnswer = false;
    bool closed = false;
    ok = this->process_request(conn, left == 1, closed, [](httplib::Request&) {});
    if (closed || tlCloseAfterAnswer || conn.broken()) break;
  }
  return ok;
}

template class BoundedServer<httplib::Server>;
template class BoundedServer<httplib::SSLServer>;

void ConnectionThreads::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  waiting_.push_back(std::move(fn));
  // A woken thread stays in `free_`, and its task in `waiting_`, until it holds the lock again.
  // With one free thread and one task still queued, a new task makes 1 >= 2 false, so that thread
  // is not counted on twice.
  if (free_ >= waiting_.size()) {
    cv_.notify_one();
  } else if (threads_.size() < kMaxConnections) {
    threads_.emplace_back([this] { work(true); });
  }
}

void ConnectionThreads::shutdown() {
  {
    std::lock_guard lock(mu_);
    shutdown_ = true;
  }
  cv_.notify_all();
  // Joined without holding the lock, because the threads need it to drain the queue and leave.
  for (auto& t : threads_) t.join();
}

void ConnectionThreads::work(bool fresh) {
  std::unique_lock lock(mu_);
  for (;; fresh = false) {
    if (!fresh) ++free_;
    cv_.wait(lock, [this] { return shutdown_ || !waiting_.empty(); });
    if (!fresh) --free_;
    if (waiting_.empty()) return;  // shut down, and nothing left to serve
    std::function<void()> fn = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
}

}  // namespace korvath::sandbox
