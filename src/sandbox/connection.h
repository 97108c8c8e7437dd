// How the sandbox holds its connections: each on a thread of its own, reading one request at a
// time under a deadline, so that slow or endless clients hold up nobody but themselves.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// cpp-httplib's server pieces; the sandbox builds on its request parser and routing.
#include <httplib.h>

namespace korvath::sandbox {

// The time one request may take to arrive whole, head and body, counted from when the
// connection is ready for it (so a kept-alive connection that stays idle that long is closed).
inline constexpr std::chrono::seconds kRequestTime{10};
// The time an answer may take to go out.
inline constexpr std::chrono::seconds kAnswerTime{10};
// The most bytes read for one request, whatever the framing: a bound for every body that the
// handlers do not read themselves.
inline constexpr size_t kMaxRequestBytes = size_t{32} << 20;
// Connections served at once; more wait for a free thread.
inline constexpr size_t kMaxConnections = 256;
// Requests on one connection before it is closed.
inline constexpr int kRequestsPerConnection = 100;

// One client connection, plain or TLS, as cpp-httplib's parser reads and writes it. Every wait
// ends at the deadline of the current request, or at once when `stopFd` becomes readable.
class Connection final : public httplib::Stream {
 public:
  // Takes `fd` (made non-blocking) and `ssl`, which may be nullptr for plain HTTP.
  Connection(int fd, SSL* ssl, int stopFd);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The TLS handshake, under the deadline of a request; true at once for plain HTTP.
  bool handshake();
  // Starts the clock of the next request and waits for its first byte.
  bool awaitRequest();
  // Whether reading failed for good (a deadline, the byte budget, an error): close it.
  bool broken() const { return broken_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return fd_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Waits until the socket is ready for `events`; false at `deadline` or when stopping.
  bool wait(short events, Clock::time_point deadline) const;
  // Runs one read, write or handshake step until it makes progress. `step` returns what the
  // underlying call returned; errors are read from errno or from OpenSSL.
  ssize_t io(const std::function<ssize_t()>& step, short plainEvents, Clock::time_point deadline);
  int retryOn(ssize_t result, short plainEvents) const;

  int fd_;
  SSL* ssl_;
  int stopFd_;
  Clock::time_point deadline_;
  size_t readBytes_ = 0;
  bool broken_ = false;
};

// Serves each connection of `server` (cpp-httplib's Server or SSLServer) with Connection.
template <class Base>
class BoundedServer final : public Base {
 public:
  template <class... Args>
  explicit BoundedServer(int stopFd, Args&&... args)
      : Base(std::forward<Args>(args)...), stopFd_(stopFd) {}

 private:
  bool process_and_close_socket(int sock) override;

  int stopFd_;
};

// A task queue for cpp-httplib that runs every connection on a thread of its own, up to
// kMaxConnections threads; further connections wait for one to finish.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void work(bool fresh);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> waiting_;
  std::vector<std::thread> threads_;
  size_t free_ = 0;  // threads waiting for a connection
  bool shutdown_ = false;
};

// Marks the connection that the calling handler answers to be closed after the answer: its
// request was not read whole.
void closeAfterAnswer();

}  // namespace korvath::sandbox
