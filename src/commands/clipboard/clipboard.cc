#include "commands/clipboard/clipboard.h"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/assets/media_store.h"
#include "commands/base64.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

// The sending end of a one-answer channel. It answers at most once; when the
// last copy goes away unanswered (the main thread dropped the request) the
// waiting side learns that the channel closed instead of waiting for ever.
class AnswerSender {
 public:
  explicit AnswerSender(std::promise<ClipboardRead> promise) : promise_(std::move(promise)) {}
  AnswerSender(const AnswerSender&) = delete;
  AnswerSender& operator=(const AnswerSender&) = delete;
  ~AnswerSender() { send(fail(kClipboardClosed)); }

  void send(ClipboardRead answer) {
    std::lock_guard lock(mutex_);
    if (sent_) return;
    sent_ = true;
    promise_.set_value(std::move(answer));
  }

 private:
  std::mutex mutex_;
  std::promise<ClipboardRead> promise_;
  bool sent_ = false;
};

using Read = void (App::*)(std::function<void(ClipboardRead)>);

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// What is answered or stored as a picture becomes a .png file, so bytes that
// are not a PNG (an owner that answered with something else) count as no image.
bool is_png(const std::string& bytes) { return std::string_view(bytes).starts_with(kPngSignature); }

ClipboardRead read_on_main(App& app, Read read) {
  std::promise<ClipboardRead> promise;
  auto answer = promise.get_future();
  auto sender = std::make_shared<AnswerSender>(std::move(promise));
  app.post_to_main([&app, read, sender]() { (app.*read)([sender](ClipboardRead got) { sender->send(std::move(got)); }); });
  sender.reset();  // only the main thread's closures keep the channel open
  return answer.get();
}

// The clipboard's content as `shown` makes it, or null when it holds nothing of the kind.
template <typename Show>
Result<Json> answer_with(ClipboardRead got, Show shown) {
  if (!got) return std::move(got).take_error();
  if (!got.value()) return Json(nullptr);
  return shown(*got.value());
}

// A picture read: bytes without the PNG signature are no picture.
ClipboardRead read_png_on_main(App& app) {
  ClipboardRead got = read_on_main(app, &App::read_clipboard_png);
  if (got && got.value() && !is_png(*got.value())) return std::optional<std::string>();
  return got;
}

}  // namespace

Result<Json> read_clipboard_text(App& app) {
  return answer_with(read_on_main(app, &App::read_clipboard_text), [](const std::string& text) -> Result<Json> { return Json(text); });
}

Result<Json> read_clipboard_image(App& app) {
  return answer_with(read_png_on_main(app),
                     [](const std::string& png) -> Result<Json> { return Json(base64_encode(png)); });
}

Result<Json> store_clipboard_image(App& app, const std::string& filename, const std::string& dest_dir) {
  return answer_with(read_png_on_main(app), [&](const std::string& png) -> Result<Json> {
    auto stored = store_asset_bytes(png, filename, dest_dir);
    if (!stored) return std::move(stored).take_error();
    return Json(std::move(stored.value()));
  });
}

void register_clipboard_commands(CommandTable& table) {
  table.async("read_clipboard_text", {}, [](const Args&, CommandContext& ctx) -> Result<Json> {
    return read_clipboard_text(ctx.app);
  });
  table.async("read_clipboard_image", {}, [](const Args&, CommandContext& ctx) -> Result<Json> {
    return read_clipboard_image(ctx.app);
  });
  table.async("store_clipboard_image", {{"filename", ArgKind::Text}, {"destDir", ArgKind::Text}},
              [](const Args& args, CommandContext& ctx) -> Result<Json> {
                return store_clipboard_image(ctx.app, args.text(0), args.text(1));
              });
}

}  // namespace wexa
