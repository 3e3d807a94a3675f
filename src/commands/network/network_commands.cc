/*
 * Binds three network operations to named commands in the command table. Each handler builds a
 * settings object for its call, copies the context's stop token into it, reads its arguments by
 * position, and turns the outcome into either JSON or the operation's own error. The handlers
 * capture nothing and keep no state between calls.
 */
#include "commands/network/network_commands.h"

#include "commands/network/fetch.h"
#include "commands/network/font_cache.h"
#include "lib/dispatcher.h"

namespace wexa {

void register_network_commands(CommandTable& table) {
  table.network("fetch_url_b64", {{"url", ArgKind::Text}},
                [](const Args& args, CommandContext& ctx) -> Result<Json> {
                  net::FetchSettings settings;
                  // Without this the fetch would keep its default settings and not see the stop
                  // request of this command.
                  settings.stop = ctx.stop;
                  auto r = net::fetch_url_b64(args.text(0), settings);
                  if (!r) return std::move(r).take_error();
                  // The caller gets a two-element array and must read it by position: base64 text
                  // first, content type second.
                  return Json::array({std::move(r.value().base64), std::move(r.value().content_type)});
                });
  table.network("fetch_url_text", {{"url", ArgKind::Text}},
                [](const Args& args, CommandContext& ctx) -> Result<Json> {
                  net::FetchSettings settings;
                  settings.stop = ctx.stop;
                  auto r = net::fetch_url_text(args.text(0), settings);
                  if (!r) return std::move(r).take_error();
                  return Json(std::move(r.value()));
                });
  table.network("download_and_cache_font", {{"url", ArgKind::Text}, {"sha256", ArgKind::Text}},
                [](const Args& args, CommandContext& ctx) -> Result<Json> {
                  net::FontFetchSettings settings;
                  settings.stop = ctx.stop;
                  // Indexes follow the declaration above: 0 is the url, 1 the sha256.
                  auto r = net::download_and_cache_font(args.text(0), args.text(1),
                                                        net::font_cache_dir(), settings);
                  if (!r) return std::move(r).take_error();
                  return Json(std::move(r.value()));
                });
}

}  // namespace wexa
