#include "commands/clipboard/clipboard.h"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/base64.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

// The sending end of a one-answer channel. It answers at most once; when the
// last copy goes away unanswered (the main thread dropped the request) the
// waiting side learns that the channel closed instead of waiting for ever.
class AnswerSender {
 public:
  explicit AnswerSender(std::promise<Result<Json>> promise) : promise_(std::move(promise)) {}
  AnswerSender(const AnswerSender&) = delete;
  AnswerSender& operator=(const AnswerSender&) = delete;
  ~AnswerSender() { send(fail(kClipboardClosed)); }

  void send(Result<Json> answer) {
    std::lock_guard lock(mutex_);
    if (sent_) return;
    sent_ = true;
    promise_.set_value(std::move(answer));
  }

 private:
  std::mutex mutex_;
  std::promise<Result<Json>> promise_;
  bool sent_ = false;
};

using Read = void (App::*)(std::function<void(ClipboardRead)>);

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The page stores whatever this answers as a .png file, so bytes that are
// not a PNG (an owner that answered with something else) count as no image.
bool is_png(const std::string& bytes) { return std::string_view(bytes).starts_with(kPngSignature); }

Result<Json> read_on_main(App& app, Read read, bool as_base64) {
  std::promise<Result<Json>> promise;
  auto answer = promise.get_future();
  auto sender = std::make_shared<AnswerSender>(std::move(promise));
  app.post_to_main([&app, read, as_base64, sender]() {
    (app.*read)([sender, as_base64](ClipboardRead got) {
      if (!got) return sender->send(std::move(got).take_error());
      if (!got.value()) return sender->send(Json(nullptr));
      if (!as_base64) return sender->send(Json(*got.value()));
      if (!is_png(*got.value())) return sender->send(Json(nullptr));
      sender->send(Json(base64_encode(*got.value())));
    });
  });
  sender.reset();  // only the main thread's closures keep the channel open
  return answer.get();
}

}  // namespace

Result<Json> read_clipboard_text(App& app) { return read_on_main(app, &App::read_clipboard_text, false); }

Result<Json> read_clipboard_image(App& app) { return read_on_main(app, &App::read_clipboard_png, true); }

void register_clipboard_commands(CommandTable& table) {
  table.async("read_clipboard_text", {}, [](const Args&, CommandContext& ctx) -> Result<Json> {
    return read_clipboard_text(ctx.app);
  });
  table.async("read_clipboard_image", {}, [](const Args&, CommandContext& ctx) -> Result<Json> {
    return read_clipboard_image(ctx.app);
  });
}

}  // namespace wexa
