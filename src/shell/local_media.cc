/*
 * Serves local video and audio over HTTP on the loopback address, from a thread with its own GLib
 * main loop. A request passes the host, method and token checks, its path is decoded, and
 * `answer_local_media` opens the file and settles status, range and headers. The body then goes
 * out block by block, each written block triggering the next read. Startup waits until the thread
 * reports its port; the destructor stops the loop and joins the thread before the loop and context
 * are released.
 */
#include "shell/local_media.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <openssl/crypto.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

#include "shell/local_file.h"
#include "shell/mime.h"

namespace wexa::shell {
namespace {

// What one write hands the connection: a player's seek never waits for more
// than this to be read, and a long film never sits in memory.
constexpr uint64_t kBlock = 256 * 1024;

bool media_type(const std::string& type) { return type.rfind("video/", 0) == 0 || type.rfind("audio/", 0) == 0; }

MediaAnswer refusal(int status, std::string text) {
  MediaAnswer a;
  a.status = status;
  a.body = std::move(text);
  a.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  return a;
}

// A secret no other process or page can guess: 128 bits from the kernel.
std::optional<std::string> random_token() {
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on until all
  // 16 are there. Any other failure gives no token, and the server then does not start.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

}  // namespace

// On 200 and 206 the answer carries an open descriptor that the caller must close; the other
// answers have closed theirs or never opened one. A wrong type, a missing file and a non-regular
// file all get the same 404.
MediaAnswer answer_local_media(const std::string& path, const std::string& range_header) {
  const std::string type = mime_for_path(path);
  if (!media_type(type)) return refusal(404, "Not found");
  // Opened without blocking and checked afterwards, as the local-file scheme
  // does: a FIFO or a device under a video's name answers at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refusal(404, "Not found");
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refusal(404, "Not found");
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  MediaAnswer a;
  a.headers = {
      {"Content-Type", type},
      {"Accept-Ranges", "bytes"},
      {"Cache-Control", "no-cache"},
      {"X-Content-Type-Options", "nosniff"},
  };
  ByteRange range;
  // A missing, malformed or multiple range falls through to the whole file with 200.
  const auto parsed = range_header.empty() ? RangeParse::None : parse_range(range_header, size, range);
  if (parsed == RangeParse::Unsatisfiable) {
    ::close(fd);
    a.status = 416;
    a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    a.headers.emplace_back("Content-Length", "0");
    return a;
  }
  a.fd = fd;
  if (parsed == RangeParse::Ok) {
    a.status = 206;
    a.first = range.first;
    // `last` is inclusive, hence the + 1: 800..999 of 1000 bytes is 200 bytes, announced as "bytes
    // 800-999/1000".
    a.length = range.last - range.first + 1;
    a.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                std::to_string(range.last) + "/" + std::to_string(size));
  } else {
    a.status = 200;
    a.length = size;
  }
  a.headers.emplace_back("Content-Length", std::to_string(a.length));
  return a;
}

// --- the server --------------------------------------------------------------

struct LocalMediaServer::Running {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  // Created, used and released on `thread`, because its sources belong to the context that is the
  // default there.
  SoupServer* server = nullptr;
  std::thread thread;
  std::string token;
  std::string host;  // "127.0.0.1:PORT", the only Host answered
};

namespace {

// One answer going out: the file's next bytes are read as the last ones
// leave, so the connection holds at most one block.
struct Outgoing {
  int fd;
  uint64_t next;
  uint64_t end;
};

// Runs once by hand and then after each written chunk. A 600 KiB answer goes out as 256, 256 and
// 88 KiB, and the fourth call finds nothing left and completes the body.
void write_next_block(SoupServerMessage* msg, gpointer data) {
  auto* out = static_cast<Outgoing*>(data);
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (out->next >= out->end) {
    soup_message_body_complete(body);
    return;
  }
  const uint64_t want = std::min(kBlock, out->end - out->next);
  char* buf = static_cast<char*>(g_malloc(want));
  ssize_t got;
  do {
    got = ::pread(out->fd, buf, want, static_cast<off_t>(out->next));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // The file shrank or failed under the player: the answer ends short and
    // the player sees a broken load, never another file's bytes.
    g_free(buf);
    out->next = out->end;
    soup_message_body_complete(body);
    return;
  }
  // Advances by what was really read, so a short read is simply continued by the next call.
  out->next += static_cast<uint64_t>(got);
  // The body takes over `buf` and frees it with g_free, which is why it comes from g_malloc.
  soup_message_body_append_take(body, reinterpret_cast<guchar*>(buf), static_cast<gsize>(got));
}

// The end of the message, whether complete or broken off, is where the descriptor and the
// `Outgoing` are released; nothing may use `out` after it.
void finished(SoupServerMessage*, gpointer data) {
  auto* out = static_cast<Outgoing*>(data);
  ::close(out->fd);
  delete out;
}

void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* running = static_cast<LocalMediaServer::Running*>(data);
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  auto refuse = [&](int status) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC, "Not found", 9);
  };
  // Another name for the loopback address is how a web page elsewhere would
  // reach in (a name it controls, bound to 127.0.0.1).
  const char* host = soup_message_headers_get_one(request, "Host");
  if (!host || running->host != host) return refuse(403);
  if (g_strcmp0(soup_server_message_get_method(msg), "GET") != 0) return refuse(405);
  const std::string prefix = "/" + running->token + "/";
  const std::string target = path ? path : "";
  // The length test comes first so that the comparison never reads past `target`, and it also
  // demands at least one character of path. CRYPTO_memcmp takes the same time wherever the bytes
  // differ, so timing does not reveal how much of a guessed token was right.
  if (target.size() <= prefix.size() || CRYPTO_memcmp(target.data(), prefix.data(), prefix.size()) != 0)
    return refuse(404);
  auto file = local_path_from_escaped(target.substr(prefix.size()));
  if (!file) return refuse(404);
  const char* range = soup_message_headers_get_one(request, "Range");
  MediaAnswer a = answer_local_media(*file, range ? range : "");
  soup_server_message_set_status(msg, a.status, nullptr);
  for (const auto& [name, value] : a.headers) {
    // The length is left to libsoup: it follows from the body for short answers and is set
    // explicitly below for files.
    if (name != "Content-Length") soup_message_headers_replace(response, name.c_str(), value.c_str());
  }
  if (a.fd < 0) {
    soup_server_message_set_response(msg, a.body.empty() ? nullptr : "text/plain; charset=utf-8", SOUP_MEMORY_COPY,
                                     a.body.data(), a.body.size());
    return;
  }
  soup_message_headers_set_encoding(response, SOUP_ENCODING_CONTENT_LENGTH);
  soup_message_headers_set_content_length(response, static_cast<goffset>(a.length));
  // Without this libsoup would keep every chunk already sent, and a long film would pile up in
  // memory.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  auto* out = new Outgoing{a.fd, a.first, a.first + a.length};
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(write_next_block), out);
  g_signal_connect(msg, "finished", G_CALLBACK(finished), out);
  // "wrote-chunk" fires only after a chunk has gone out, so the first block has to be pushed here.
  // An empty file completes at once.
  write_next_block(msg, out);
}

gboolean quit_loop(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<LocalMediaServer> LocalMediaServer::start() {
  auto token = random_token();
  if (!token) return nullptr;
  auto running = std::make_unique<Running>();
  running->token = *token;
  running->context = g_main_context_new();
  running->loop = g_main_loop_new(running->context, FALSE);
  std::promise<int> port;
  auto bound = port.get_future();
  Running* r = running.get();
  running->thread = std::thread([r, &port] {
    // Must come before the server is created: libsoup attaches its sources to the thread's default
    // context, and this loop runs only that one.
    g_main_context_push_thread_default(r->context);
    r->server = soup_server_new("server-header", nullptr, nullptr);
    soup_server_add_handler(r->server, "/", handle, r, nullptr);
    GError* error = nullptr;
    int listening = 0;
    // Port 0 lets the system choose a free port, which is read back from the server's own address.
    if (soup_server_listen_local(r->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      GSList* uris = soup_server_get_uris(r->server);
      if (uris) listening = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      // Set before the first request can be read, on the thread that reads it.
      r->host = "127.0.0.1:" + std::to_string(listening);
    } else {
      g_warning("the local media server could not listen: %s", error ? error->message : "unknown error");
      g_clear_error(&error);
    }
    port.set_value(listening);
    if (listening > 0) g_main_loop_run(r->loop);
    soup_server_disconnect(r->server);
    g_object_unref(r->server);
    r->server = nullptr;
    g_main_context_pop_thread_default(r->context);
  });
  // Waits until the thread has bound its port or failed; 0 means failure.
  const int p = bound.get();
  std::unique_ptr<LocalMediaServer> server(new LocalMediaServer());
  // Handed over before the port is checked, so the early return also goes through the destructor.
  // Destroying a thread that is still joinable would end the program.
  server->running_ = std::move(running);
  if (p <= 0) return nullptr;  // the destructor joins the thread
  server->origin_ = "http://127.0.0.1:" + std::to_string(p);
  server->base_ = server->origin_ + "/" + *token + "/";
  return server;
}

// Must not run on the server's own thread, which would then wait for itself.
LocalMediaServer::~LocalMediaServer() {
  if (!running_) return;
  if (running_->thread.joinable()) {
    // The quit is queued on the server's context instead of called directly: a direct quit
    // arriving before g_main_loop_run has started would be lost, and the join would never return.
    g_main_context_invoke(running_->context, quit_loop, running_->loop);
    running_->thread.join();
  }
  g_main_loop_unref(running_->loop);
  g_main_context_unref(running_->context);
}

}  // namespace wexa::shell
