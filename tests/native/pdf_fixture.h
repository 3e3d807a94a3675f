#pragma once
// Small PDFs shaped like the page engine's prints: each use of a picture is
// an image object of its own, stored losslessly at the picture's full size,
// drawn through the matrices of the page's content.
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wexa::testing {

struct Picture {
  int w = 0, h = 0;
  std::string rgb;    // w × h × 3 samples
  std::string alpha;  // w × h samples, or empty for an opaque picture
  std::string jpeg;   // the file the samples came from, if one
};

inline std::string bytes_of(const std::shared_ptr<Buffer>& b) {
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// A photograph as the engine hands it over: a camera's light and noise,
// through a JPEG encoding and its decoding.
inline Picture photo(int w, int h, uint32_t seed = 1) {
  Picture p{w, h, std::string(size_t(w) * h * 3, '\0'), "", ""};
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        state = state * 1664525u + 1013904223u;
        const double light = 120 + 90 * std::sin(x * 0.011 + k + seed) * std::cos(y * 0.017 - k);
        const int noise = int(state >> 27) - 16;
        p.rgb[(size_t(y) * w + x) * 3 + k] = char(std::clamp(int(light) + noise, 0, 255));
      }
  Pl_Buffer jpeg("jpeg");
  Pl_DCT encode("jpeg", &jpeg, JDIMENSION(w), JDIMENSION(h), 3, JCS_RGB);
  encode.write(reinterpret_cast<const unsigned char*>(p.rgb.data()), p.rgb.size());
  encode.finish();
  const std::string encoded = bytes_of(jpeg.getBufferSharedPointer());
  Pl_Buffer decoded("pixels");
  Pl_DCT decode("pixels", &decoded);
  decode.write(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size());
  decode.finish();
  p.rgb = bytes_of(decoded.getBufferSharedPointer());
  p.jpeg = encoded;
  return p;
}

// A diagram from a PNG: a white ground, flat boxes and a dark rule.
inline Picture diagram(int w, int h) {
  Picture p{w, h, std::string(size_t(w) * h * 3, char(255)), "", ""};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* colour = nullptr;
      static const uint8_t blue[3] = {31, 78, 140}, orange[3] = {224, 112, 32}, ink[3] = {20, 20, 20};
      if (x > w / 10 && x < w / 2 && y > h / 5 && y < h * 4 / 5) colour = blue;
      if (x > w * 3 / 5 && x < w * 9 / 10 && y > h / 3 && y < h * 2 / 3) colour = orange;
      if (std::abs(y - h * 9 / 10) < std::max(1, h / 100)) colour = ink;
      if (colour)
        for (int k = 0; k < 3; ++k) p.rgb[(size_t(y) * w + x) * 3 + k] = char(colour[k]);
    }
  return p;
}

// A round cut-out of `p`: transparent outside the circle.
inline Picture cut_out(Picture p) {
  p.alpha.assign(size_t(p.w) * p.h, '\0');
  const double r = std::min(p.w, p.h) / 2.0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if (std::hypot(x - p.w / 2.0, y - p.h / 2.0) < r) p.alpha[size_t(y) * p.w + x] = char(255);
  return p;
}

// One drawing of a picture on a page: `width_in` inches wide, its height
// after the picture's shape; through a form scaled by `form_scale` when
// that is not 1.
struct Use {
  int picture;
  int page;
  double width_in;
  double form_scale = 1;
};

inline QPDFObjectHandle image_object(QPDF& pdf, const Picture& p) {
  QPDFObjectHandle image = pdf.newStream(p.rgb);
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(p.w));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(p.h));
  // The engine gives every copy a colour profile of its own.
  QPDFObjectHandle profile = pdf.newStream(std::string("an sRGB profile"));
  profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
  QPDFObjectHandle space = QPDFObjectHandle::newArray();
  space.appendItem(QPDFObjectHandle::newName("/ICCBased"));
  space.appendItem(profile);
  dict.replaceKey("/ColorSpace", space);
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  if (!p.alpha.empty()) {
    QPDFObjectHandle mask = pdf.newStream(p.alpha);
    QPDFObjectHandle m = mask.getDict();
    m.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    m.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    m.replaceKey("/Width", QPDFObjectHandle::newInteger(p.w));
    m.replaceKey("/Height", QPDFObjectHandle::newInteger(p.h));
    m.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    m.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/SMask", mask);
  }
  return image;
}

// 720 × 405 pt pages, each with a line of text; every use gets a fresh copy
// of its picture, as the engine writes them. Streams are compressed with
// Flate, the engine's way.
inline std::string engine_pdf(const std::vector<Picture>& pictures, const std::vector<Use>& uses, int pages) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  std::vector<std::string> content(pages);
  std::vector<QPDFObjectHandle> xobjects(pages);
  for (int i = 0; i < pages; ++i) {
    content[i] = "BT /F1 24 Tf 36 360 Td (Slide " + std::to_string(i + 1) + ") Tj ET\n";
    xobjects[i] = QPDFObjectHandle::newDictionary();
  }
  int n = 0;
  for (const Use& use : uses) {
    const Picture& p = pictures[use.picture];
    const double w = use.width_in * 72, h = w * p.h / p.w;
    const std::string name = "/Im" + std::to_string(n++);
    QPDFObjectHandle image = image_object(pdf, p);
    std::string& page = content[use.page];
    if (use.form_scale == 1) {
      xobjects[use.page].replaceKey(name, image);
      page += "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 36 36 cm " + name + " Do Q\n";
    } else {
      // The form draws the picture at w × h in its own space and is placed
      // scaled on the page.
      QPDFObjectHandle form = pdf.newStream("q " + std::to_string(w) + " 0 0 " + std::to_string(h) +
                                            " 0 0 cm /Pic Do Q\n");
      QPDFObjectHandle fd = form.getDict();
      fd.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      fd.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
      fd.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 " + std::to_string(w) + " " + std::to_string(h) + "]"));
      QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
      QPDFObjectHandle inner = QPDFObjectHandle::newDictionary();
      inner.replaceKey("/Pic", image);
      res.replaceKey("/XObject", inner);
      fd.replaceKey("/Resources", res);
      xobjects[use.page].replaceKey(name, form);
      const std::string s = std::to_string(use.form_scale);
      page += "q " + s + " 0 0 " + s + " 36 36 cm " + name + " Do Q\n";
    }
  }
  QPDFPageDocumentHelper pages_of(pdf);
  for (int i = 0; i < pages; ++i) {
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    resources.replaceKey("/Font", fonts);
    resources.replaceKey("/XObject", xobjects[i]);
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 720 405] >>");
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(content[i]));
    pages_of.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.write();
  return bytes_of(writer.getBufferSharedPointer());
}

// A picture as a reader of the file finds it on a page.
struct Found {
  QPDFObjGen id;
  std::string filter;
  int w = 0, h = 0;
  int mask_w = 0, mask_h = 0;  // 0 without a soft mask
  std::string stored;          // the stream's bytes as stored
};

// Every picture each page draws, by the page's own order of names, forms
// followed.
inline std::vector<std::vector<Found>> pictures_on_pages(const std::string& bytes) {
  QPDF pdf;
  pdf.processMemoryFile("out.pdf", bytes.data(), bytes.size());
  std::vector<std::vector<Found>> out;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    std::vector<Found> found;
    page.forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, std::string const&) {
      QPDFObjectHandle d = image.getDict();
      Found f;
      f.id = image.getObjGen();
      f.filter = d.getKey("/Filter").isName() ? d.getKey("/Filter").getName() : "";
      f.w = d.getKey("/Width").getIntValueAsInt();
      f.h = d.getKey("/Height").getIntValueAsInt();
      f.stored = bytes_of(image.getRawStreamData());
      if (d.getKey("/SMask").isStream()) {
        f.mask_w = d.getKey("/SMask").getDict().getKey("/Width").getIntValueAsInt();
        f.mask_h = d.getKey("/SMask").getDict().getKey("/Height").getIntValueAsInt();
      }
      found.push_back(f);
    });
    out.push_back(found);
  }
  return out;
}

}  // namespace wexa::testing
