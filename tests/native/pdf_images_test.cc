#include "commands/pdf/pdf_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "commands/base64.h"
#include "pdf_fixture.h"

namespace wexa {
namespace {

using testing::cut_out;
using testing::diagram;
using testing::engine_pdf;
using testing::photo;
using testing::Picture;
using testing::pictures_on_pages;
using testing::Use;

// The pixels a side keeps at 300 dots per inch of its largest drawing.
int bounded(int have, double inches) {
  const int need = int(std::ceil(inches * 300));
  return have > need * 1.05 ? need : have;
}

// Pictures that came as JPEG come out as JPEG, those that came as PNG
// (flat diagrams, and anything with transparency) stay lossless; each is
// stored once however often it is drawn, and no larger than its largest
// drawing needs. A JPEG the page carried, drawn at no more than its size
// needs, is stored as that very file; one the page did not carry (or one
// that must shrink) is judged by its pixels.
TEST(PdfImages, StoresEachPictureOnceAsItCameAtTheSizeItIsDrawn) {
  const struct {
    const char* what;
    Picture picture;
    std::vector<double> widths_in;  // one page per drawing
    double form_scale;
    bool jpeg;
    bool carried;  // the page holds the JPEG file
  } cases[] = {
      {"large JPEG photo drawn twice, the larger counts", photo(1500, 1000, 1), {2.0, 1.0}, 1, true, true},
      {"small JPEG photo drawn once", photo(300, 200, 2), {2.0}, 1, true, true},
      {"small JPEG photo drawn twice, not carried", photo(240, 160, 3), {1.0, 1.0}, 1, true, false},
      {"JPEG photo drawn through a form at half size", photo(900, 600, 4), {2.0}, 0.5, true, true},
      {"large PNG diagram drawn twice", diagram(1600, 1000), {2.0, 2.0}, 1, false, false},
      {"small PNG diagram drawn once", diagram(120, 80), {2.0}, 1, false, false},
      {"PNG photo with transparency drawn once", cut_out(photo(1000, 500, 5)), {2.0}, 1, false, false},
  };
  std::vector<Picture> pictures;
  std::vector<Use> uses;
  std::vector<std::string> carried;
  int pages = 0;
  for (const auto& c : cases) {
    pictures.push_back(c.picture);
    if (c.carried) carried.push_back(c.picture.jpeg);
    for (double w : c.widths_in) uses.push_back({int(pictures.size()) - 1, pages++, w, c.form_scale});
  }
  const std::string engine = engine_pdf(pictures, uses, pages);

  auto slim = slim_pdf_images(engine, {}, carried);
  ASSERT_TRUE(slim) << slim.error();
  ASSERT_FALSE(slim.value().bytes.empty());
  EXPECT_LT(slim.value().bytes.size(), engine.size() / 4);
  const auto found = pictures_on_pages(slim.value().bytes);
  ASSERT_EQ(found.size(), size_t(pages));

  std::set<QPDFObjGen> all;
  size_t page = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture& p = c.picture;
    const double widest = *std::max_element(c.widths_in.begin(), c.widths_in.end()) * c.form_scale;
    const int w = bounded(p.w, widest), h = bounded(p.h, widest * p.h / p.w);
    std::set<QPDFObjGen> ids;
    for (size_t i = 0; i < c.widths_in.size(); ++i, ++page) {
      ASSERT_EQ(found[page].size(), 1u);
      const auto& f = found[page][0];
      ids.insert(f.id);
      EXPECT_EQ(f.filter, c.jpeg ? "/DCTDecode" : "/FlateDecode");
      EXPECT_EQ(f.w, w);
      EXPECT_EQ(f.h, h);
      if (c.carried) {
        EXPECT_EQ(f.stored == p.jpeg, w == p.w) << "the carried file, when its size is right";
      }
      if (!p.alpha.empty()) {
        EXPECT_EQ(f.mask_w, w) << "the mask shrinks with its picture";
        EXPECT_EQ(f.mask_h, h);
      }
    }
    EXPECT_EQ(ids.size(), 1u) << "one object for every drawing of the picture";
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), std::size(cases)) << "different pictures stay apart";
  EXPECT_EQ(slim.value().report.images, int(uses.size()));
  EXPECT_EQ(slim.value().report.merged, int(uses.size() - std::size(cases)));
  EXPECT_EQ(slim.value().report.as_sent, 1);
}

// The page's inline JPEG files, in pictures and in style sheets, each once.
TEST(PdfImages, FindsThePagesJpegFilesOnce) {
  const std::string a = photo(16, 16, 1).jpeg, b = photo(16, 16, 2).jpeg;
  const std::string page = "<img src=\"data:image/jpeg;base64," + base64_encode(a) + "\"><img src=\"data:image/png;base64," +
                           base64_encode(b) + "\"><div style='background:url(\"data:image/jpeg;base64," +
                           base64_encode(b) + "\")'></div><img src=\"data:image/jpeg;base64," + base64_encode(a) +
                           "\"><img src=\"data:image/jpeg;base64,@@\">";
  const std::vector<std::string> found = jpegs_in_page(page);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0] == a && found[1] == b);
}

// The text and drawings are the engine's, byte for byte.
TEST(PdfImages, LeavesThePagesContentAsItWas) {
  const std::string engine = engine_pdf({photo(1200, 800), photo(1200, 800)}, {{0, 0, 2.0}, {0, 1, 2.0}}, 2);
  auto slim = slim_pdf_images(engine);
  ASSERT_TRUE(slim) << slim.error();
  ASSERT_FALSE(slim.value().bytes.empty());
  auto contents = [](const std::string& bytes) {
    QPDF pdf;
    pdf.processMemoryFile("pdf", bytes.data(), bytes.size());
    std::vector<std::string> out;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
      out.push_back(testing::bytes_of(page.getObjectHandle().getKey("/Contents").getStreamData()));
    return out;
  };
  EXPECT_EQ(contents(slim.value().bytes), contents(engine));
}

// Nothing to gain, or nothing it can read: the caller keeps the engine's
// file.
TEST(PdfImages, AnswersNothingToWriteOrAnErrorForTheEngineFileToStand) {
  const std::string small = engine_pdf({diagram(200, 100)}, {{0, 0, 3.0}}, 1);
  auto kept = slim_pdf_images(small);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(kept.value().bytes.empty());

  for (const std::string& broken : {std::string("%PDF-1.4\nnew pages\n"), small.substr(0, small.size() / 2)}) {
    auto answer = slim_pdf_images(broken);
    EXPECT_TRUE(!answer || answer.value().bytes.empty());
  }
}

}  // namespace
}  // namespace wexa
