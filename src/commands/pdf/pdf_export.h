#pragma once
// The native PDF export: the page hands over one self-contained HTML
// document, the page engine prints it on the given paper with no margins.
#include <string>

#include <nlohmann/json.hpp>

#include "commands/app.h"
#include "commands/result.h"

namespace wexa {

using Json = nlohmann::json;
class CommandTable;

struct PdfExportRequest {
  std::string html_content;
  std::string output_path;
  double width_mm = 0;
  double height_mm = 0;
};

// How long each stage may take. The engine enforces the first three; the
// command's own wait adds `grace_ms`, so an engine that never answers cannot
// hold a worker forever.
struct PrintWaits {
  int load_ms = 30000;
  int ready_ms = 15000;
  int print_ms = 60000;
  int grace_ms = 10000;
  // How long a print dialog may stay open before the command stops waiting.
  int dialog_ms = 6 * 3600 * 1000;
};

// Runs on a worker thread and blocks it until the print has answered. The
// print page goes to the cache folder as "wexa-print-<ms>.html" (a "-<n>"
// suffix only when that name is taken) and is removed on every path; the
// engine prints into a scratch file beside the target, which replaces the
// target only after a complete print: with its pictures rewritten
// (pdf_images.h) against the page's own JPEG files, or as the engine wrote
// it when the rewrite fails or gains nothing.
Result<Json> export_pdf_native(App& app, const PdfExportRequest& request, const PrintWaits& waits = {});

// The answer of an export whose print ended after the user cancelled it:
// the target was not touched.
inline constexpr const char* kPdfExportCancelled = "PDF export cancelled";

// Every export running now writes nothing once its print has ended and
// answers kPdfExportCancelled (an export whose file is written already
// stays as it is).
void cancel_pdf_exports();

// The page printed through the print dialog over the main window, on paper
// of `width_mm` × `height_mm` (landscape when wider than high) with no
// margins. Answers {"printed": true} once the engine has printed,
// {"printed": false} when the dialog was cancelled.
Result<Json> print_with_dialog(App& app, const std::string& html, double width_mm, double height_mm,
                               const PrintWaits& waits = {});

// At most this many print dialogs wait at once, each with its page in the
// cache folder; one more is refused with kTooManyWaitingPrints, and so is a
// part staged meanwhile (what was staged is dropped).
inline constexpr int kMaxWaitingPrints = 2;
inline constexpr const char* kTooManyWaitingPrints =
    "Two prints are already waiting for their dialogs: finish or cancel one of them first";

// A print page too large to cross the bridge in one message without holding
// the page for a tenth of a second comes in parts, one call each, under a
// name the page chose; the parts are joined in the order of their indexes.
// One page is staged at a time: a part under another name drops what the
// last name had. Over `bound` bytes in all, everything staged is dropped
// and the part refused.
inline constexpr size_t kMaxStagedBytes = size_t(1) << 30;
Status stage_print_part(const std::string& name, uint32_t index, std::string part, size_t bound = kMaxStagedBytes);
// The page staged under `name`, joined, and no longer staged.
Result<std::string> take_staged_page(const std::string& name);

// print_slides_dialog, print_page_part, print_staged_dialog (the staged page through the dialog),
// prepare_pdf_export (the page is about to ask for a print: the engine may
// make the print's view now), export_pdf_native and cancel_pdf_export.
void register_pdf_commands(CommandTable& table);

}  // namespace wexa
