#pragma once
// A small threaded HTTP/1.1 server on 127.0.0.1 for the network tests, plain
// or TLS. One request per connection; the handler writes the raw response.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wexa::testing {

// A throw-away root and a server certificate for 127.0.0.1 signed by it.
struct TestPki {
  std::string root_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};
TestPki make_test_pki(const std::string& root_name);

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: a path, or a full URL when sent to a proxy
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(std::string_view name) const;  // "" when absent
};

class Connection {
 public:
  virtual ~Connection() = default;
  // false once the peer has gone or the server is stopping.
  virtual bool write(std::string_view bytes) = 0;
  // Returns when the peer hangs up, the server stops or `limit` passes.
  virtual void wait_for_close(std::chrono::milliseconds limit) = 0;
  // Sleeps, cut short when the server stops; false when it stopped.
  bool pause(std::chrono::milliseconds d);

 protected:
  explicit Connection(const std::atomic<bool>& stopping) : stopping_(stopping) {}
  const std::atomic<bool>& stopping_;
};

using Handler = std::function<void(const HttpRequest&, Connection&)>;

class TestServer {
 public:
  explicit TestServer(Handler handler);                       // plain HTTP
  TestServer(Handler handler, const TestPki& pki);            // HTTPS
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (https for a TLS server).
  std::string url(std::string_view path) const;
  int request_count() const { return requests_.load(); }
  std::vector<HttpRequest> received() const;

 private:
  void start();
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  struct Tls;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::vector<HttpRequest> received_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A complete response with a Content-Length.
std::string http_response(int status, std::string_view reason,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body);
// A complete chunked response without a Content-Length.
std::string chunked_response(const std::vector<std::pair<std::string, std::string>>& headers,
                             std::string_view body);

}  // namespace wexa::testing
