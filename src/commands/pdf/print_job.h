#pragma once
// One request to the page engine to print a local HTML page to a PDF file.
#include <string>

namespace wexa {

struct PrintJob {
  // Names the hidden print view ("wexa-print-" and the run's stamp).
  std::string label;
  // The one file:// page the view may load; nothing else, and none of its
  // scripts run.
  std::string page_url;
  // Where the engine writes the PDF (a scratch file the caller then moves
  // into place).
  std::string output_path;
  // The paper, in millimetres; margins are always zero.
  double width_mm = 0;
  double height_mm = 0;
  // Longest wait for the page to finish loading; printing goes ahead anyway.
  int load_timeout_ms = 30000;
  // Longest wait, once the page has loaded, for the font faces, images and
  // background pictures it needs to arrive; printing goes ahead anyway.
  int ready_timeout_ms = 15000;
  // Longest wait for the print to complete once it has started.
  int print_timeout_ms = 60000;
  // Shown to the user in the print dialog over the main window instead of
  // printed to `output_path`: the dialog's printer and file are theirs, the
  // page set-up (paper, orientation, no margins) is the job's. A dialog the
  // user cancels ends the job with `kPrintCancelled`.
  bool with_dialog = false;
};

// The failure text of a print whose dialog was cancelled: nothing printed.
inline constexpr const char* kPrintCancelled = "PrintDialog cancelled";

}  // namespace wexa
