#pragma once
// The page engine writes every picture of a printed page as its decoded
// pixels, once per use, at the picture's own size: a camera photo shown on
// three slides comes out as three lossless copies of tens of megabytes.
// This pass rewrites such a PDF so that each picture is stored once, no
// larger than its size on the page needs, and as JPEG where it is a
// photograph. Text, drawings and everything else stay as the engine wrote
// them.
#include <string>
#include <string_view>
#include <vector>

#include "commands/result.h"

namespace wexa {

struct PdfImageLimits {
  // Pixels per inch of a picture's largest size on any page.
  double dpi = 300;
  // A picture is made smaller only when it is larger than needed by more
  // than this share; a few per cent more is not worth a new encoding.
  double slack = 0.05;
  int jpeg_quality = 88;
};

struct PdfImageReport {
  int images = 0;       // picture objects in the engine's file
  int merged = 0;       // copies that became one with an identical picture
  int to_jpeg = 0;      // lossless pictures stored as JPEG now
  int as_sent = 0;      // of those, stored as the very JPEG file the page carried
  int downsampled = 0;  // pictures made smaller for their size on the page
};

struct SlimPdf {
  // The rewritten file; empty when nothing was worth rewriting (the
  // engine's file is then the best one).
  std::string bytes;
  PdfImageReport report;
};

// The JPEG files a print page carries inline (as data: addresses), in the
// order they first appear, each once. The engine decodes them; a picture in
// its PDF with the same pixels came as one of these.
std::vector<std::string> jpegs_in_page(std::string_view html);

// Fails on a file it cannot read or write; the caller then keeps the
// engine's file as it is. A picture that shows one of `jpegs` at its own
// size is stored as that file's bytes.
Result<SlimPdf> slim_pdf_images(const std::string& pdf, const PdfImageLimits& limits = {},
                                const std::vector<std::string>& jpegs = {});

}  // namespace wexa
