#include "commands/pdf/pdf_images.h"

#include <glib.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "commands/base64.h"

namespace wexa {
namespace {

// A PDF transformation [a b c d e f]; points are row vectors, so `m` then
// `n` is m × n.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

Matrix times(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d,       m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

std::optional<Matrix> matrix_of(const std::vector<QPDFObjectHandle>& six) {
  if (six.size() != 6) return std::nullopt;
  double v[6];
  for (size_t i = 0; i < 6; ++i) {
    QPDFObjectHandle n = six[i];
    if (!n.isNumber()) return std::nullopt;
    v[i] = n.getNumericValue();
  }
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

Matrix matrix_key(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle m = dict.getKey(key);
  if (!m.isArray()) return {};
  return matrix_of(m.getArrayAsVector()).value_or(Matrix{});
}

QPDFObjectHandle entry(QPDFObjectHandle dict, const char* group, const std::string& name) {
  if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle sub = dict.getKey(group);
  if (!sub.isDictionary()) return QPDFObjectHandle::newNull();
  return sub.getKey(name);
}

bool is_image(QPDFObjectHandle o) {
  return o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Image");
}

// The largest size, in points, at which each picture is drawn on any page.
struct Placed {
  double w_pt = 0, h_pt = 0;
};
using Placements = std::map<QPDFObjGen, Placed>;

// Forms drawn inside forms, and patterns inside them, nest this deep at
// most; deeper ones (or a form that draws itself) are not followed, and
// their pictures count as placed nowhere.
constexpr int kMaxNesting = 16;

// Follows a content stream's transformations to each picture it draws: the
// unit square of a picture goes through the matrix in force at its "Do".
class PlacementWalk : public QPDFObjectHandle::ParserCallbacks {
 public:
  PlacementWalk(Placements& out, QPDFObjectHandle resources, Matrix base, int depth, std::set<QPDFObjGen>& open)
      : out_(out), resources_(resources), base_(base), ctm_(base), depth_(depth), open_(open) {}

  void handleObject(QPDFObjectHandle obj) override {
    if (!obj.isOperator()) {
      operands_.push_back(obj);
      return;
    }
    const std::string op = obj.getOperatorValue();
    if (op == "q") {
      saved_.push_back(ctm_);
    } else if (op == "Q") {
      if (!saved_.empty()) {
        ctm_ = saved_.back();
        saved_.pop_back();
      }
    } else if (op == "cm") {
      if (auto m = matrix_of(operands_)) ctm_ = times(*m, ctm_);
    } else if (op == "Do" && operands_.size() == 1 && operands_[0].isName()) {
      draw(operands_[0].getName());
    } else if ((op == "scn" || op == "SCN") && !operands_.empty() && operands_.back().isName()) {
      pattern(operands_.back().getName());
    }
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  void draw(const std::string& name) {
    QPDFObjectHandle x = entry(resources_, "/XObject", name);
    if (is_image(x)) {
      Placed& p = out_[x.getObjGen()];
      p.w_pt = std::max(p.w_pt, std::hypot(ctm_.a, ctm_.b));
      p.h_pt = std::max(p.h_pt, std::hypot(ctm_.c, ctm_.d));
    } else if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
      QPDFObjectHandle own = x.getDict().getKey("/Resources");
      const Matrix inner = times(matrix_key(x.getDict(), "/Matrix"), ctm_);
      nested(x, own.isDictionary() ? own : resources_, inner);
    }
  }

  // A tiling pattern's cell is laid out in the space the stream started in.
  void pattern(const std::string& name) {
    QPDFObjectHandle p = entry(resources_, "/Pattern", name);
    if (!p.isStream()) return;
    const Matrix inner = times(matrix_key(p.getDict(), "/Matrix"), base_);
    nested(p, p.getDict().getKey("/Resources"), inner);
  }

  void nested(QPDFObjectHandle stream, QPDFObjectHandle resources, Matrix base) {
    const QPDFObjGen id = stream.getObjGen();
    if (depth_ >= kMaxNesting || open_.count(id)) return;
    open_.insert(id);
    PlacementWalk inner(out_, resources, base, depth_ + 1, open_);
    QPDFObjectHandle::parseContentStream(stream, &inner);
    open_.erase(id);
  }

  Placements& out_;
  QPDFObjectHandle resources_;
  Matrix base_, ctm_;
  int depth_;
  std::set<QPDFObjGen>& open_;
  std::vector<Matrix> saved_;
  std::vector<QPDFObjectHandle> operands_;
};

Placements place_pictures(QPDF& pdf) {
  Placements out;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    // A page of text alone (no objects to draw, no patterns) shows no picture.
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    if (!resources.isDictionary() || (!resources.hasKey("/XObject") && !resources.hasKey("/Pattern"))) continue;
    std::set<QPDFObjGen> open;
    PlacementWalk walk(out, resources, Matrix{}, 0, open);
    page.parseContents(&walk);
  }
  return out;
}

// Decoded 8-bit samples, `channels` per pixel, rows top to bottom.
struct Pixels {
  int w = 0, h = 0, channels = 0;
  std::string data;
};

std::string buffer_text(const std::shared_ptr<Buffer>& b) {
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// The end of a stream's pipeline: its bytes appended to a string, or only
// summed. A camera photo decodes to tens of megabytes; they are written
// once, where they are used, and never gathered and copied again.
class Into : public Pipeline {
 public:
  explicit Into(std::string& out) : Pipeline("samples", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override { out_.append(reinterpret_cast<const char*>(data), len); }
  void finish() override {}

 private:
  std::string& out_;
};

class Summed : public Pipeline {
 public:
  explicit Summed(GChecksum* sum) : Pipeline("digest", nullptr), sum_(sum) {}
  void write(unsigned char const* data, size_t len) override {
    g_checksum_update(sum_, data, gssize(len));
    bytes_ += len;
  }
  void finish() override {}
  uint64_t bytes() const { return bytes_; }

 private:
  GChecksum* sum_;
  uint64_t bytes_ = 0;
};

// The stream's decoded bytes; none when a filter cannot be undone here.
std::optional<std::string> decoded_data(QPDFObjectHandle stream, size_t expected) {
  std::string out;
  out.reserve(expected);
  Into into(out);
  bool filtered = false;
  if (!stream.pipeStreamData(&into, &filtered, 0, qpdf_dl_all, true) || !filtered) return std::nullopt;
  return out;
}

// The stored size of a stream, as its dictionary gives it.
size_t stored_size(QPDFObjectHandle stream) {
  QPDFObjectHandle length = stream.getDict().getKey("/Length");
  if (length.isInteger() && length.getIntValue() >= 0) return size_t(length.getIntValue());
  return stream.getRawStreamData()->getSize();
}

int int_key(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isInteger() ? v.getIntValueAsInt() : -1;
}

// 1 or 3 for the colour spaces whose samples JPEG can carry as they are.
int channels_of(QPDFObjectHandle cs) {
  if (cs.isNameAndEquals("/DeviceRGB")) return 3;
  if (cs.isNameAndEquals("/DeviceGray")) return 1;
  if (cs.isArray() && cs.getArrayNItems() == 2 && cs.getArrayItem(0).isNameAndEquals("/ICCBased")) {
    QPDFObjectHandle profile = cs.getArrayItem(1);
    if (!profile.isStream()) return 0;
    const int n = int_key(profile.getDict(), "/N");
    return n == 1 || n == 3 ? n : 0;
  }
  return 0;
}

bool has_filter(QPDFObjectHandle dict, const char* name) {
  QPDFObjectHandle f = dict.getKey("/Filter");
  if (f.isNameAndEquals(name)) return true;
  if (!f.isArray()) return false;
  for (QPDFObjectHandle one : f.getArrayAsVector())
    if (one.isNameAndEquals(name)) return true;
  return false;
}

// The samples of a plain 8-bit picture; none for masks, colour keys,
// decode arrays, other depths and colour spaces.
std::optional<Pixels> pixels_of(QPDFObjectHandle image, bool alpha) {
  QPDFObjectHandle dict = image.getDict();
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return std::nullopt;
  if (dict.hasKey("/Mask") || dict.hasKey("/Decode") || dict.hasKey("/Matte")) return std::nullopt;
  if (int_key(dict, "/BitsPerComponent") != 8) return std::nullopt;
  Pixels p;
  p.w = int_key(dict, "/Width");
  p.h = int_key(dict, "/Height");
  p.channels = channels_of(dict.getKey("/ColorSpace"));
  if (alpha && p.channels != 1) return std::nullopt;
  if (p.w <= 0 || p.h <= 0 || p.channels == 0) return std::nullopt;
  const size_t expected = size_t(p.w) * size_t(p.h) * size_t(p.channels);
  std::optional<std::string> data = decoded_data(image, expected);
  if (!data || data->size() != expected) return std::nullopt;
  p.data = std::move(*data);
  return p;
}

// A dictionary value as text; a stream in it (a colour profile) by its
// bytes, since each copy of a picture may carry its own copy of the profile.
std::string described(QPDFObjectHandle v) {
  if (v.isStream()) {
    const std::string raw = buffer_text(v.getRawStreamData());
    gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(raw.data()), raw.size());
    std::string out = std::string("stream ") + sum + " " + v.getDict().unparse();
    g_free(sum);
    return out;
  }
  if (v.isArray()) {
    std::string out = "[";
    for (QPDFObjectHandle item : v.getArrayAsVector()) out += described(item) + " ";
    return out + "]";
  }
  return v.unparse();
}

// What a picture shows: its samples and everything in its dictionary that
// changes how they look. Two pictures with the same digest are one.
std::string digest_of(QPDFObjectHandle image, int depth = 0) {
  QPDFObjectHandle dict = image.getDict();
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  auto add = [sum](const std::string& s) {
    const uint64_t n = s.size();
    g_checksum_update(sum, reinterpret_cast<const guchar*>(&n), sizeof n);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(s.data()), s.size());
  };
  for (const char* key : {"/Width", "/Height", "/BitsPerComponent", "/ColorSpace", "/Decode", "/ImageMask", "/Mask",
                          "/Intent", "/Interpolate", "/Matte"}) {
    add(key);
    add(dict.hasKey(key) ? described(dict.getKey(key)) : "");
  }
  Summed samples(sum);
  bool filtered = false;
  bool whole = false;
  try {
    whole = image.pipeStreamData(&samples, &filtered, 0, qpdf_dl_all, true);
  } catch (const std::exception&) {
  }
  const uint64_t n = samples.bytes();
  g_checksum_update(sum, reinterpret_cast<const guchar*>(&n), sizeof n);
  if (!whole || !filtered) {
    // A filter that cannot be decoded here: the stored bytes, and how they
    // are stored, stand for it.
    add("raw");
    add(dict.getKey("/Filter").unparse());
    add(dict.getKey("/DecodeParms").unparse());
    Summed raw(sum);
    bool unused = false;
    image.pipeStreamData(&raw, &unused, 0, qpdf_dl_none, true);
  }
  QPDFObjectHandle smask = dict.getKey("/SMask");
  add(is_image(smask) && depth == 0 ? digest_of(smask, 1) : smask.unparse());
  std::string out = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return out;
}

// Points every reference to a merged copy at the picture that stays.
void repoint(QPDFObjectHandle obj, const std::map<QPDFObjGen, QPDFObjectHandle>& to) {
  if (obj.isStream()) obj = obj.getDict();
  auto target = [&](QPDFObjectHandle v) -> std::optional<QPDFObjectHandle> {
    if (!v.isIndirect()) return std::nullopt;
    auto it = to.find(v.getObjGen());
    if (it == to.end()) return std::nullopt;
    return it->second;
  };
  if (obj.isDictionary()) {
    for (const std::string& key : obj.getKeys()) {
      QPDFObjectHandle v = obj.getKey(key);
      if (auto t = target(v)) obj.replaceKey(key, *t);
      else if (!v.isIndirect()) repoint(v, to);
    }
  } else if (obj.isArray()) {
    for (int i = 0; i < obj.getArrayNItems(); ++i) {
      QPDFObjectHandle v = obj.getArrayItem(i);
      if (auto t = target(v)) obj.setArrayItem(i, *t);
      else if (!v.isIndirect()) repoint(v, to);
    }
  }
}

// Which source rows (or columns) each output one covers, and by how much:
// an area average, so a photo loses no light and a fine pattern no weight.
struct Span {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Span> spans(int from, int to) {
  std::vector<Span> out(to);
  const double scale = double(from) / to;
  for (int o = 0; o < to; ++o) {
    const double s0 = o * scale, s1 = std::min(double(from), (o + 1) * scale);
    Span& span = out[o];
    span.first = int(std::floor(s0));
    for (int i = span.first; i < from && i < s1; ++i)
      span.weights.push_back(float((std::min(double(i + 1), s1) - std::max(double(i), s0)) / scale));
  }
  return out;
}

Pixels shrink(const Pixels& in, int w, int h) {
  const int c = in.channels;
  const std::vector<Span> across = spans(in.w, w), down = spans(in.h, h);
  Pixels out{w, h, c, std::string(size_t(w) * h * c, '\0')};
  std::vector<float> row(size_t(w) * c), sum(size_t(w) * c);
  const auto* src = reinterpret_cast<const uint8_t*>(in.data.data());
  auto* dst = reinterpret_cast<uint8_t*>(out.data.data());
  for (int y = 0; y < h; ++y) {
    std::fill(sum.begin(), sum.end(), 0.f);
    const Span& rows = down[y];
    for (size_t j = 0; j < rows.weights.size(); ++j) {
      const uint8_t* line = src + size_t(rows.first + int(j)) * in.w * c;
      for (int x = 0; x < w; ++x) {
        const Span& cols = across[x];
        for (int k = 0; k < c; ++k) {
          float v = 0;
          for (size_t i = 0; i < cols.weights.size(); ++i) v += cols.weights[i] * line[(cols.first + i) * c + k];
          row[size_t(x) * c + k] = v;
        }
      }
      const float wy = rows.weights[j];
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += wy * row[i];
    }
    uint8_t* line = dst + size_t(y) * w * c;
    for (size_t i = 0; i < sum.size(); ++i) line[i] = uint8_t(std::clamp(std::lround(sum[i]), 0L, 255L));
  }
  return out;
}

// A photograph (or anything that came as a JPEG) has many colours and few
// neighbours alike; a diagram, a screenshot or a logo has flat areas where
// most neighbours are alike, and JPEG would blur its edges.
bool looks_photographic(const Pixels& p) {
  const size_t total = size_t(p.w) * p.h;
  const int step = std::max(1, int(std::sqrt(double(total) / (512.0 * 512.0))));
  std::vector<uint64_t> seen(size_t(1) << (p.channels == 3 ? 18 : 2));
  size_t samples = 0, distinct = 0, alike = 0;
  const auto* d = reinterpret_cast<const uint8_t*>(p.data.data());
  const int c = p.channels;
  for (int y = 0; y < p.h; y += step) {
    const uint8_t* line = d + size_t(y) * p.w * c;
    for (int x = 0; x + 1 < p.w; x += step) {
      const uint8_t* px = line + size_t(x) * c;
      const uint32_t colour = c == 3 ? (uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]) : px[0];
      uint64_t& word = seen[colour >> 6];
      const uint64_t bit = uint64_t(1) << (colour & 63);
      if (!(word & bit)) ++distinct;
      word |= bit;
      if (std::equal(px, px + c, px + c)) ++alike;
      ++samples;
    }
  }
  // Too few pixels to tell (a tile, a gradient strip): kept as they are.
  if (samples < 256) return false;
  const size_t wanted = c == 3 ? std::min<size_t>(4096, samples / 16) : std::min<size_t>(128, samples / 16);
  return distinct >= wanted && double(alike) / samples < 0.3;
}

std::string flate(const Pixels& p) {
  Pl_Buffer out("flate");
  Pl_Flate deflate("flate", &out, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(p.data.data()), p.data.size());
  deflate.finish();
  return buffer_text(out.getBufferSharedPointer());
}

class Quality : public Pl_DCT::CompressConfig {
 public:
  explicit Quality(int q) : q_(q) {}
  void apply(jpeg_compress_struct* cinfo) override {
    jpeg_set_quality(cinfo, q_, TRUE);
    cinfo->optimize_coding = TRUE;
  }

 private:
  int q_;
};

std::string jpeg(const Pixels& p, int quality) {
  Pl_Buffer out("jpeg");
  Quality config(quality);
  Pl_DCT encode("jpeg", &out, JDIMENSION(p.w), JDIMENSION(p.h), p.channels, p.channels == 3 ? JCS_RGB : JCS_GRAYSCALE,
                &config);
  encode.write(reinterpret_cast<const unsigned char*>(p.data.data()), p.data.size());
  encode.finish();
  return buffer_text(out.getBufferSharedPointer());
}

void store(QPDFObjectHandle image, const Pixels& p, const std::string& bytes, const char* filter) {
  image.replaceStreamData(bytes, QPDFObjectHandle::newName(filter), QPDFObjectHandle::newNull());
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(p.w));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(p.h));
}

// The pixels a picture needs along one side: `pt` points at `dpi`, or all
// it has when it is not much larger.
int needed(int have, double pt, const PdfImageLimits& limits) {
  const int need = std::max(1, int(std::ceil(pt / 72.0 * limits.dpi)));
  return have > need * (1 + limits.slack) ? need : have;
}

// A JPEG file the page carried, with the size its frame header declares.
struct Sent {
  std::string bytes;
  int w = 0, h = 0, channels = 0;
};

// The frame header of an 8-bit baseline or progressive JPEG, the kinds
// every PDF reader decodes; none for anything else.
std::optional<Sent> sent_jpeg(std::string bytes) {
  const auto* f = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  if (n < 4 || f[0] != 0xFF || f[1] != 0xD8) return std::nullopt;
  size_t i = 2;
  while (i + 4 <= n) {
    if (f[i] != 0xFF) return std::nullopt;
    const uint8_t marker = f[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the data
    const size_t len = size_t(f[i + 2]) << 8 | f[i + 3];
    if (len < 2 || i + 2 + len > n) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (len < 8 || f[i + 4] != 8 || marker > 0xC2) return std::nullopt;
      Sent s;
      s.h = int(f[i + 5]) << 8 | f[i + 6];
      s.w = int(f[i + 7]) << 8 | f[i + 8];
      s.channels = f[i + 9];
      if (s.w == 0 || s.h == 0 || (s.channels != 1 && s.channels != 3)) return std::nullopt;
      s.bytes = std::move(bytes);
      return s;
    }
    i += 2 + len;
  }
  return std::nullopt;
}

std::optional<std::string> decoded(const Sent& s) {
  try {
    const size_t expected = size_t(s.w) * s.h * s.channels;
    std::string samples;
    samples.reserve(expected);
    Into into(samples);
    Pl_DCT decode("samples", &into);
    decode.write(reinterpret_cast<const unsigned char*>(s.bytes.data()), s.bytes.size());
    decode.finish();
    if (samples.size() != expected) return std::nullopt;
    return samples;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether the engine's picture is this file decoded: decoders round a
// little differently, so samples may differ by a step or two, never more
// than that on the whole.
bool shows(const Pixels& p, const Sent& s) {
  if (p.w != s.w || p.h != s.h || (p.channels == 1 && s.channels == 3)) return false;
  const std::optional<std::string> samples = decoded(s);
  if (!samples) return false;
  const auto* a = reinterpret_cast<const uint8_t*>(p.data.data());
  const auto* b = reinterpret_cast<const uint8_t*>(samples->data());
  const int step = std::max(1, int(std::sqrt(double(p.w) * p.h / (256.0 * 256.0))));
  size_t count = 0, total = 0, far = 0;
  for (int y = 0; y < p.h; y += step)
    for (int x = 0; x < p.w; x += step) {
      const size_t at = size_t(y) * p.w + x;
      for (int k = 0; k < p.channels; ++k) {
        const int d = std::abs(int(a[at * p.channels + k]) - int(b[at * s.channels + (s.channels == 1 ? 0 : k)]));
        total += d;
        far += d > 24;
        ++count;
      }
    }
  return count > 0 && double(total) / count <= 2.0 && far * 200 <= count;
}

const Sent* sent_as(const Pixels& p, const std::vector<Sent>& sent) {
  for (const Sent& s : sent)
    if (shows(p, s)) return &s;
  return nullptr;
}

// Stores one picture as it is best kept; answers what was done.
struct Done {
  bool jpeg = false, as_sent = false, smaller = false;
};

Done rework(QPDFObjectHandle image, const std::optional<Placed>& placed, bool mask_shared,
           const std::vector<Sent>& sent, const PdfImageLimits& limits) {
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle smask = dict.getKey("/SMask");
  if (!smask.isNull() && !is_image(smask)) return {};
  const bool was_jpeg = has_filter(dict, "/DCTDecode");
  const int w = int_key(dict, "/Width"), h = int_key(dict, "/Height");
  // Placed nowhere that the walk could follow: its size on the page is
  // unknown, so it keeps its pixels.
  const int to_w = placed ? needed(w, placed->w_pt, limits) : w;
  const int to_h = placed ? needed(h, placed->h_pt, limits) : h;
  const bool resize = to_w < w || to_h < h;
  if (was_jpeg && !resize) return {};
  // A mask that another picture uses too keeps its size, and so then must
  // this picture.
  if (resize && mask_shared) return {};

  std::optional<Pixels> pixels = pixels_of(image, false);
  if (!pixels) return {};
  // Only a picture kept at its size can be stored as the page's own file;
  // one that shrinks needs the file only to tell that it is a photograph,
  // when its pixels alone do not say so.
  const Sent* came_as = was_jpeg || resize ? nullptr : sent_as(*pixels, sent);
  if (came_as && came_as->bytes.size() < stored_size(image)) {
    image.replaceStreamData(came_as->bytes, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    if (came_as->channels == 1) image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    return {true, true, false};
  }
  const bool sent_photo =
      came_as || (resize && !was_jpeg && !sent.empty() && !looks_photographic(*pixels) && sent_as(*pixels, sent));
  if (resize) *pixels = shrink(*pixels, to_w, to_h);

  Done done;
  done.smaller = resize;
  // A picture with transparency keeps lossless colours: JPEG's noise at
  // the edge of its shape shows through the alpha.
  const bool photo = was_jpeg || sent_photo || (smask.isNull() && looks_photographic(*pixels));
  std::string bytes;
  const char* filter = "/FlateDecode";
  if (photo) {
    std::string lossy = jpeg(*pixels, limits.jpeg_quality);
    std::string lossless = resize && !was_jpeg ? flate(*pixels) : std::string();
    const size_t lossless_size = resize ? lossless.size() : stored_size(image);
    if (was_jpeg || lossy.size() < lossless_size) {
      bytes = std::move(lossy);
      filter = "/DCTDecode";
      done.jpeg = !was_jpeg;
    } else if (resize) {
      bytes = std::move(lossless);
    }
  } else if (resize) {
    bytes = flate(*pixels);
  }
  if (bytes.empty()) return {};

  if (resize && !smask.isNull()) {
    std::optional<Pixels> alpha = pixels_of(smask, true);
    if (!alpha) return {};  // the mask must shrink with the picture, or neither changes
    const int aw = alpha->w == w ? to_w : std::max(1, int(std::lround(double(alpha->w) * to_w / w)));
    const int ah = alpha->h == h ? to_h : std::max(1, int(std::lround(double(alpha->h) * to_h / h)));
    if (aw < alpha->w || ah < alpha->h) {
      *alpha = shrink(*alpha, std::min(aw, alpha->w), std::min(ah, alpha->h));
      store(smask, *alpha, flate(*alpha), "/FlateDecode");
    }
  }
  store(image, *pixels, bytes, filter);
  return done;
}

}  // namespace

std::vector<std::string> jpegs_in_page(std::string_view html) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  for (std::string_view prefix : {"data:image/jpeg;base64,", "data:image/jpg;base64,"}) {
    for (size_t at = html.find(prefix); at != std::string_view::npos; at = html.find(prefix, at)) {
      at += prefix.size();
      const size_t end = std::min(html.size(), html.find_first_not_of(kAlphabet, at));
      const std::string_view text = html.substr(at, end - at);
      at = end;
      if (!seen.insert(text).second) continue;
      auto bytes = base64_decode_strict(text);
      if (bytes && !bytes.value().empty()) out.push_back(std::move(bytes.value()));
    }
  }
  return out;
}

Result<SlimPdf> slim_pdf_images(const std::string& pdf, const PdfImageLimits& limits,
                                const std::vector<std::string>& jpegs) {
  try {
    std::vector<Sent> sent;
    for (const std::string& file : jpegs)
      if (auto s = sent_jpeg(file)) sent.push_back(std::move(*s));

    QPDF doc;
    doc.setSuppressWarnings(true);
    // The engine's file is whole; one that needs mending is left as it is.
    doc.setAttemptRecovery(false);
    doc.processMemoryFile("engine.pdf", pdf.data(), pdf.size());

    std::vector<QPDFObjectHandle> images;
    std::set<QPDFObjGen> masks;
    for (QPDFObjectHandle o : doc.getAllObjects()) {
      if (!is_image(o)) continue;
      images.push_back(o);
      QPDFObjectHandle smask = o.getDict().getKey("/SMask");
      if (smask.isIndirect()) masks.insert(smask.getObjGen());
    }
    SlimPdf out;
    if (images.empty()) return out;
    const Placements placed = place_pictures(doc);

    std::map<std::string, QPDFObjectHandle> by_digest;
    std::map<QPDFObjGen, QPDFObjectHandle> merged;
    std::map<QPDFObjGen, Placed> sizes;  // over every copy of each kept picture
    for (QPDFObjectHandle image : images) {
      if (masks.count(image.getObjGen())) continue;  // goes with its picture
      ++out.report.images;
      auto [it, fresh] = by_digest.emplace(digest_of(image), image);
      if (!fresh) {
        merged.emplace(image.getObjGen(), it->second);
        ++out.report.merged;
      }
      auto p = placed.find(image.getObjGen());
      if (p == placed.end()) continue;
      Placed& size = sizes[it->second.getObjGen()];
      size.w_pt = std::max(size.w_pt, p->second.w_pt);
      size.h_pt = std::max(size.h_pt, p->second.h_pt);
    }
    if (!merged.empty()) {
      for (QPDFObjectHandle o : doc.getAllObjects()) repoint(o, merged);
      repoint(doc.getTrailer(), merged);
    }

    // A copy placed nowhere keeps the pictures it stands for at their size.
    std::set<QPDFObjGen> unplaced;
    for (QPDFObjectHandle image : images) {
      if (masks.count(image.getObjGen()) || placed.count(image.getObjGen())) continue;
      auto m = merged.find(image.getObjGen());
      unplaced.insert(m == merged.end() ? image.getObjGen() : m->second.getObjGen());
    }
    std::map<QPDFObjGen, int> mask_users;
    for (auto& [_, image] : by_digest) {
      QPDFObjectHandle smask = image.getDict().getKey("/SMask");
      if (smask.isIndirect()) ++mask_users[smask.getObjGen()];
    }
    for (auto& [_, image] : by_digest) {
      const QPDFObjGen id = image.getObjGen();
      QPDFObjectHandle smask = image.getDict().getKey("/SMask");
      const bool mask_shared = smask.isIndirect() && mask_users[smask.getObjGen()] > 1;
      std::optional<Placed> size;
      if (!unplaced.count(id) && sizes.count(id)) size = sizes[id];
      const Done done = rework(image, size, mask_shared, sent, limits);
      out.report.to_jpeg += done.jpeg;
      out.report.as_sent += done.as_sent;
      out.report.downsampled += done.smaller;
    }
    if (out.report.merged == 0 && out.report.to_jpeg == 0 && out.report.downsampled == 0) return out;

    QPDFWriter writer(doc);
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    if (written->getSize() < pdf.size()) out.bytes = buffer_text(written);
    return out;
  } catch (const std::exception& e) {
    return fail(std::string("the PDF's pictures could not be rewritten: ") + e.what());
  }
}

}  // namespace wexa
