/*
 * Serves HTTP/1.1 on the loopback address from threads inside the test process, over plain sockets
 * or TLS with certificates made on the spot. Starting opens the socket and launches an acceptor,
 * which gives each accepted socket a worker thread. The worker reads and parses one request head,
 * records it and lets the handler write raw bytes back. The stop flag is shared by these threads
 * and checked between short waits, so the destructor sets it, joins the acceptor, then the
 * workers, and closes the listening socket last.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace wexa::testing {
namespace {

using namespace std::chrono_literals;

// Owning handles free themselves when check throws halfway through a set-up.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Turns a failed set-up step into an exception, so a half-built certificate or server never
// reaches a test.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names issuer and subject because some values are computed from them: "hash" from
  // the subject's public key, "keyid:always" from the issuer's key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // The certificate keeps its own copy of the extension, so this one has to be freed here.
  X509_EXTENSION_free(ext);
}

// Without an issuer the certificate is its own signer and is signed with its own key, which makes
// a root. Otherwise issuer and issuer_key must belong together, or the signature will not verify
// against the issuer.
Cert make_cert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuer_key,
               bool is_ca) {
  Cert cert(X509_new());
  X509* x = cert.get();
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Validity starts an hour ago, so a clock slightly behind still accepts the certificate; it ends
  // in seven days.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  // Needs the public key set above. It must also come before the authority key identifier, since a
  // root looks up that value in itself.
  add_ext(x, signer, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_ext(x, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(x, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(x, signer, NID_key_usage, "critical,digitalSignature");
    add_ext(x, signer, NID_ext_key_usage, "serverAuth");
    // Clients connect by address, and an address is matched against this entry.
    add_ext(x, signer, NID_subject_alt_name, "IP:127.0.0.1");
  }
  add_ext(x, signer, NID_authority_key_identifier, "keyid:always");
  // Signing comes last because the signature covers all the fields and extensions set before it.
  check(X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The data pointer belongs to the BIO, so the text is copied out before the BIO is freed.
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

std::string to_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no password: the key is written unencrypted, and the TLS constructor can read it
  // back without one.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 0x7F may have, hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Waits for the socket to become readable, in short slices so a stopping
// server is noticed; false on time-out or stop.
bool wait_readable(int fd, const std::atomic<bool>& stopping, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!stopping.load()) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 20);
    // Hang-ups and socket errors also count as readable; the read that follows reports them.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
    // Tested after the poll, so even a zero limit polls once, and a wait may overrun by about one
    // 20 ms slice.
    if (std::chrono::steady_clock::now() >= end) return false;
  }
  return false;
}

// Borrows the descriptor; serve closes it once the handler has returned.
class PlainConnection : public Connection {
 public:
  PlainConnection(int fd, const std::atomic<bool>& stopping) : Connection(stopping), fd_(fd) {}

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (stopping_.load()) return false;
      pollfd p{fd_, POLLOUT, 0};
      int r = ::poll(&p, 1, 20);
      if (r < 0 && errno != EINTR) return false;
      if (r <= 0) continue;
      // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE. A partial
      // send is normal, and the loop goes on with the rest.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  void wait_for_close(std::chrono::milliseconds limit) override {
    auto end = std::chrono::steady_clock::now() + limit;
    char buf[512];
    while (std::chrono::steady_clock::now() < end) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (!wait_readable(fd_, stopping_, left)) return;
      // Incoming bytes are thrown away; zero means the peer closed and a negative result means an
      // error, and both end the wait.
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) return;
    }
  }

  // Reads up to the end of the request head.
  bool read_head(std::string& head) {
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      // The size is checked before each read, so the head can pass 65536 by at most one 4096-byte
      // buffer. The five seconds apply to each wait, not to the whole head.
      if (head.size() > 65536 || !wait_readable(fd_, stopping_, 5s)) return false;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      head.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

// Borrows both the SSL object and the descriptor; serve releases them after the handler.
class TlsConnection : public Connection {
 public:
  TlsConnection(SSL* ssl, int fd, const std::atomic<bool>& stopping)
      : Connection(stopping), ssl_(ssl), fd_(fd) {}

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (stopping_.load()) return false;
      // SSL_write takes an int length, so a large body goes out in pieces of at most 1 MiB.
      int n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  void wait_for_close(std::chrono::milliseconds limit) override {
    auto end = std::chrono::steady_clock::now() + limit;
    char buf[512];
    while (std::chrono::steady_clock::now() < end) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      // Bytes OpenSSL has already decrypted no longer show on the socket, so polling before
      // checking them could wait for data that is already here. The same test guards read_head.
      if (SSL_pending(ssl_) == 0 && !wait_readable(fd_, stopping_, left)) return;
      if (SSL_read(ssl_, buf, sizeof buf) <= 0) return;
    }
  }

  bool read_head(std::string& head) {
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (head.size() > 65536) return false;
      if (SSL_pending(ssl_) == 0 && !wait_readable(fd_, stopping_, 5s)) return false;
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) return false;
      head.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

 private:
  SSL* ssl_;
  int fd_;
};

// Expects a head that holds at least one CRLF, which read_head guarantees. In "GET /a HTTP/1.1"
// the first and last spaces are at 3 and 6, so the target is the two characters from 4, "/a". A
// first line with fewer than two spaces is refused.
bool parse_request(const std::string& head, HttpRequest& req) {
  size_t line_end = head.find("\r\n");
  std::string_view first(head.data(), line_end);
  size_t a = first.find(' '), b = first.rfind(' ');
  if (a == std::string_view::npos || a == b) return false;
  req.method = std::string(first.substr(0, a));
  req.target = std::string(first.substr(a + 1, b - a - 1));
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    // An empty line ends the headers; body bytes read along with the head are ignored.
    if (end == std::string::npos || end == pos) break;
    std::string_view line(head.data() + pos, end - pos);
    size_t colon = line.find(':');
    // A line without a colon is skipped. Names keep their case as sent, and values lose their
    // leading spaces.
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    pos = end + 2;
  }
  return true;
}

}  // namespace

TestPki make_test_pki(const std::string& root_name) {
  Key root_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Key server_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(root_key && server_key, "keygen");
  // The root comes first because its key signs the server certificate. That key is not returned,
  // so nothing further can be signed by this root.
  Cert root = make_cert(root_key.get(), root_name.c_str(), 1, nullptr, nullptr, true);
  Cert server = make_cert(server_key.get(), "127.0.0.1", 2, root.get(), root_key.get(), false);
  return {to_pem(root.get()), to_pem(server.get()), to_pem(server_key.get())};
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // Names match in any case, and the first of several equal headers wins.
    if (lower(k) == lower(name)) return v;
  }
  return "";
}

bool Connection::pause(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    if (stopping_.load()) return false;
    // Sleeps of at most 10 ms let a stop be noticed soon. The step comes from the whole duration,
    // not the time left, so 25 ms takes three steps of 10.
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(d, 10ms));
  }
  return !stopping_.load();
}

struct TestServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

// The handler is stored before start, since a worker may call it as soon as the acceptor runs.
TestServer::TestServer(Handler handler) : handler_(std::move(handler)) { start(); }

TestServer::TestServer(Handler handler, const TestPki& pki)
    : handler_(std::move(handler)), tls_(std::make_unique<Tls>()) {
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  check(tls_->ctx != nullptr, "SSL_CTX_new");
  BIO* cb = BIO_new_mem_buf(pki.server_cert_pem.data(), static_cast<int>(pki.server_cert_pem.size()));
  Cert cert(PEM_read_bio_X509(cb, nullptr, nullptr, nullptr));
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(pki.server_key_pem.data(), static_cast<int>(pki.server_key_pem.size()));
  Key key(PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr));
  BIO_free(kb);
  check(cert && key, "read server identity");
  // The SSL context takes its own references, so cert and key can be released when the constructor
  // ends.
  check(SSL_CTX_use_certificate(tls_->ctx, cert.get()) == 1, "use certificate");
  // This also fails when the key does not match the certificate loaded just before, so the order
  // matters.
  check(SSL_CTX_use_PrivateKey(tls_->ctx, key.get()) == 1, "use key");
  // Workers read the SSL context without a lock, so it must be complete before the acceptor
  // starts.
  start();
}

void TestServer::start() {
  // A client hanging up mid-write must not end the test binary.
  ::signal(SIGPIPE, SIG_IGN);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(listen_fd_ >= 0, "socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so servers running side by side do not clash; the
  // chosen number is read back below.
  addr.sin_port = 0;
  check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listen_fd_, 64) == 0, "listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  stopping_.store(true);
  // The acceptor adds to workers_ without a lock, so it must have ended before the list is walked.
  if (acceptor_.joinable()) acceptor_.join();
  // Joining waits for running handlers; one that ignores a false from write or pause delays the
  // destructor.
  for (auto& w : workers_) w.join();
  ::close(listen_fd_);
}

std::string TestServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

std::vector<HttpRequest> TestServer::received() const {
  // Returns a copy made under the lock, so a test can inspect it while workers still add requests.
  std::lock_guard lock(mutex_);
  return received_;
}

void TestServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Time-outs and interruptions both go round again, where the stop flag is checked.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  std::string head;
  auto handle = [&](Connection& conn) {
    HttpRequest req;
    // A malformed request is neither recorded nor answered; the connection just closes.
    if (!parse_request(head, req)) return;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the count rises and the handler runs, so a client holding its response
      // finds its request in received().
      received_.push_back(req);
    }
    requests_.fetch_add(1);
    handler_(req, conn);
  };
  if (tls_) {
    SSL* ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    timeval tv{5, 0};  // bounds the handshake and blocking TLS writes
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // A client that rejects the certificate fails here and leaves no trace in the request count.
    if (SSL_accept(ssl) == 1) {
      TlsConnection conn(ssl, fd, stopping_);
      if (conn.read_head(head)) handle(conn);
      // Sends the TLS closing alert, by which a client tells a finished stream from a cut one.
      SSL_shutdown(ssl);
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not close
    // it and the close below is the only one.
    SSL_free(ssl);
  } else {
    PlainConnection conn(fd, stopping_);
    if (conn.read_head(head)) handle(conn);
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Adds the length and "Connection: close" itself, so callers should leave both out of headers.
std::string http_response(int status, std::string_view reason,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out.append(body);
  return out;
}

std::string chunked_response(const std::vector<std::pair<std::string, std::string>>& headers,
                             std::string_view body) {
  std::string out = "HTTP/1.1 200 OK\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  constexpr size_t kChunk = 64 * 1024;
  char size_line[32];
  // A body of 100000 bytes becomes chunks of 65536 and 34464 bytes, announced in hex as "10000"
  // and "86a0". An empty body skips the loop and leaves just the final chunk.
  for (size_t pos = 0; pos < body.size(); pos += kChunk) {
    auto piece = body.substr(pos, kChunk);
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    out += size_line;
    out.append(piece);
    out += "\r\n";
  }
  // A chunk of size zero marks the end of the body.
  out += "0\r\n\r\n";
  return out;
}

}  // namespace wexa::testing
