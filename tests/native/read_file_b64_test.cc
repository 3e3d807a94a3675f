/*
 * Drives the commands that hand local files to the page as base64, and the one that copies a
 * picture out of a package, through the same command table the tests register in their fixture. A
 * test writes files or links into a fresh temporary directory, calls a command by name with JSON
 * arguments, and compares the answer with an encoding of the bytes it wrote or with an exact error
 * text. Refusals by name, by vector picture content and by file kind are checked alongside the
 * successful reads. The SVG check is also tested directly, without files, and small helpers build
 * noise pictures, entity bombs and deflated data. Expected values come from the test's own bytes,
 * so a wrong offset, limit or order shows up as a mismatch.
 */
#include "commands/assets/read_file_b64.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands/assets/svg_guard.h"
#include "commands/base64.h"
#include "commands/registry.h"
#include "fake_app.h"
#include "call_command.h"
#include "test_files.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;

// Bytes that exercise every padding case and a NUL.
const std::string kBytes = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);

// gtest builds a new fixture for each test, so files, table and state do not carry over from one
// test to the next.
class ReadFileB64 : public ::testing::Test {
 protected:
  // The assertion is fatal: without a directory the test body does not run, so no test writes
  // relative to the working directory. Commands are registered here because the tests reach them
  // only by name through the table.
  void SetUp() override {
    dir_ = testing::make_temp_dir("wexa-b64");
    ASSERT_FALSE(dir_.empty());
    register_all_commands(table_);
  }
  // The error_code overload keeps a failed clean-up from throwing. Symbolic links are removed as
  // links, without following them, and a file with no permissions can still go, since removal
  // depends on the directory's permissions.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The temporary stream is destroyed at the end of its statement, so the bytes are flushed and
  // the file closed before the path is returned. Binary mode and the string's own length keep NUL
  // bytes intact. An existing file of that name is replaced.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p;
  }

  // Runs a command and returns its finished result, also for commands registered as Async, so
  // tests can look at the answer on the next line.
  Result<Json> call(const std::string& name, const Json& args) {
    return testing::call_command(table_, ctx_, name, args);
  }

  fs::path dir_;
  CommandTable table_;
  FakeApp app_;
  AppState state_;
  // Built from app_ and state_, so it must stay declared after them: members are initialised in
  // declaration order.
  CommandContext ctx_{app_, state_};
};

// Only the last extension counts, in any letter case: "s.tar.PnG" is read as a PNG. The content is
// the same for all the names and is not a real video or presentation, so it is the name that
// admits these files.
TEST_F(ReadFileB64, AllowedExtensionsAnswerTheWholeFile) {
  const char* names[] = {"a.png", "b.JPG", "c.jpeg", "d.gif", "e.svg", "f.webp", "g.bmp",
                         "h.avif", "i.tif", "j.TIFF", "k.ico", "l.mp4", "m.webm", "n.ogv",
                         "o.mov", "p.m4v", "q.mkv", "r.pptx", "s.tar.PnG"};
  for (const char* name : names) {
    auto answer = call("read_file_b64", {{"path", write(name, kBytes).string()}});
    ASSERT_TRUE(answer.ok()) << name << ": " << answer.error();
    EXPECT_EQ(answer.value(), Json(base64_encode(kBytes))) << name;
    // Decoding back checks the answer without leaning on the encoder alone, and shows that the NUL
    // and the high bytes survive being carried in a JSON string.
    auto decoded = base64_decode_strict(answer.value().get<std::string>());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), kBytes);
  }
  // An empty file is a success with an empty string, not an error.
  auto empty = call("read_file_b64", {{"path", write("empty.png", "").string()}});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty.value(), Json(""));
  // Longer than several reads, and no multiple of three: every piece is
  // encoded, in order, with no padding between them.
  std::string large;
  // Stops at 716801 bytes, which leaves 2 over when divided by 3, so the right answer ends in
  // exactly one "=". An encoder that padded each piece separately would put padding in the middle
  // and fail the comparison.
  for (int i = 0; large.size() < 700 * 1024 + 1; ++i) large += static_cast<char>((i * 131) >> 3);
  auto whole = call("read_file_b64", {{"path", write("large.mkv", large).string()}});
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole.value(), Json(base64_encode(large)));
}

TEST_F(ReadFileB64, RefusedExtensionsAnswerAccessDenied) {
  // Near misses: an empty extension, a dot file whose whole name looks like an extension, an
  // allowed extension that is not the last, a longer one that starts like an allowed one, and
  // names with non-ASCII or invalid UTF-8 bytes. The files exist and hold the same bytes as in the
  // allowed cases, so only the name can cause the refusal.
  const char* names[] = {"notes.txt", "deck.md", "noext", "trailing.", ".png", "a.png.sh",
                         "a.pngx", "a.p\xc3\xa9ng", "a.\xff\xfe"};
  for (const char* name : names) {
    auto answer = call("read_file_b64", {{"path", write(name, kBytes).string()}});
    ASSERT_FALSE(answer.ok()) << name;
    EXPECT_EQ(answer.error(), kReadB64Denied) << name;
  }
}

TEST_F(ReadFileB64, LinksAreJudgedByTheirTarget) {
  const fs::path secret = write("secret.txt", "password");
  // The link's own name would pass; the refusal shows that the extension is taken from the
  // resolved path. Otherwise a link would be enough to read any file.
  fs::create_symlink(secret, dir_ / "innocent.png");
  auto denied = call("read_file_b64", {{"path", (dir_ / "innocent.png").string()}});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), kReadB64Denied);
  // The generous limit and the known values of -1 rule out the "too large" and "unchanged"
  // answers, so nothing but the name check decides here.
  auto media = call("read_media_b64", {{"path", (dir_ / "innocent.png").string()},
                                       {"maxBytes", 1e9}, {"knownSize", -1}, {"knownMtime", -1}});
  ASSERT_FALSE(media.ok());
  EXPECT_EQ(media.error(), kReadB64Denied);

  // The other way round a refused name reaches an allowed file.
  const fs::path image = write("real.png", kBytes);
  fs::create_symlink(image, dir_ / "link.txt");
  auto allowed = call("read_file_b64", {{"path", (dir_ / "link.txt").string()}});
  ASSERT_TRUE(allowed.ok()) << allowed.error();
  EXPECT_EQ(allowed.value(), Json(base64_encode(kBytes)));
}

TEST_F(ReadFileB64, UnreadablePathsAnswerTheSystemsText) {
  // The name is allowed, so the error comes from the file system. A path that leads to nothing
  // gets the "Failed to read file: " prefix, while the folder, pipe and locked file below, which
  // do exist, answer the bare system text.
  auto missing = call("read_file_b64", {{"path", (dir_ / "gone.png").string()}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::string("Failed to read file: ") + std::strerror(ENOENT));

  // Both the link and its target have allowed names; the target's absence alone makes this fail,
  // with the same text as a plain missing file.
  fs::create_symlink(dir_ / "nowhere.png", dir_ / "dangling.png");
  auto dangling = call("read_file_b64", {{"path", (dir_ / "dangling.png").string()}});
  ASSERT_FALSE(dangling.ok());
  EXPECT_EQ(dangling.error(), std::string("Failed to read file: ") + std::strerror(ENOENT));

  fs::create_directory(dir_ / "folder.png");
  auto folder = call("read_file_b64", {{"path", (dir_ / "folder.png").string()}});
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), std::strerror(EISDIR));

  // A pipe with a media name must not hang the main thread.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.webm").c_str(), 0600), 0);
  // Nobody opens the other end, so a plain blocking open for reading would wait forever. Getting
  // EINVAL back at all shows the file's kind is checked without waiting for a writer.
  auto pipe = call("read_file_b64", {{"path", (dir_ / "pipe.webm").string()}});
  ASSERT_FALSE(pipe.ok());
  EXPECT_EQ(pipe.error(), std::strerror(EINVAL));

  // Root may read a file whatever its permission bits say, so this part only makes sense for an
  // ordinary user.
  if (::geteuid() != 0) {
    const fs::path locked = write("locked.png", kBytes);
    fs::permissions(locked, fs::perms::none);
    auto denied = call("read_file_b64", {{"path", locked.string()}});
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error(), std::strerror(EACCES));
  }
}

// Nine levels of ten references each: a few hundred bytes that expand to
// hundreds of megabytes in a parser that takes entities in.
std::string entity_bomb() {
  std::string dtd = "<!ENTITY lol \"lol\">";
  for (int level = 1; level <= 9; level++) {
    std::string refs;
    // Level 1 refers to "&lol;", which has no number; level 2 refers to "&lol1;", and so on. With
    // "lol" being 3 bytes, level 1 stands for 30 bytes, level 2 for 300, and each further level
    // for ten times the one below it.
    for (int i = 0; i < 10; i++) refs += "&lol" + (level == 1 ? std::string() : std::to_string(level - 1)) + ";";
    dtd += "<!ENTITY lol" + std::to_string(level) + " \"" + refs + "\">";
  }
  return "<?xml version=\"1.0\"?><!DOCTYPE svg [" + dtd +
         "]><svg xmlns=\"http://www.w3.org/2000/svg\"><text>&lol9;</text></svg>";
}

// Judges text directly, which allows heads that would be awkward to reach through a command. There
// are three outcomes: accepted as it is, accepted with a range to blank out, or refused.
TEST(SvgGuard, RefusesEntitiesAndHidingPlacesAndKeepsPlainPictures) {
  const std::string plain = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  const std::string doctype = "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">";
  struct Case {
    const char* what;
    std::string head;
    bool refused;
    std::string blanked;  // what is left of a harmless document type, when there is one
  };
  // A "[" inside quotes belongs to a name and is harmless, but a real internal subset is refused
  // even when empty, since that is where entities are declared. Other encodings are refused
  // because a byte search would miss markup in them: in UTF-16 a NUL separates "<" from "!". Those
  // strings need an explicit length, or they would end at their first NUL. Data with no markup is
  // not refused.
  const Case cases[] = {
      {"a plain picture", plain, false, ""},
      {"a declaration, a comment and a mark first", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- x -->" + plain, false, ""},
      {"a public document type", "<?xml version=\"1.0\"?>" + doctype + plain, false, doctype},
      {"a lower-case document type", "<!doctype svg>" + plain, false, "<!doctype svg>"},
      {"a quoted bracket in a public name", "<!DOCTYPE svg SYSTEM \"a[b].dtd\">" + plain, false, "<!DOCTYPE svg SYSTEM \"a[b].dtd\">"},
      {"no markup at all", "\x89PNG\r\n\x1a\n", false, ""},
      {"an entity bomb", entity_bomb(), true, ""},
      {"an empty internal subset", "<!DOCTYPE svg []>" + plain, true, ""},
      {"an entity outside a document type", "<!ENTITY a \"b\">" + plain, true, ""},
      {"two document types", "<!DOCTYPE svg><!DOCTYPE svg>" + plain, true, ""},
      {"UTF-16 with its mark", std::string("\xFF\xFE<\0s\0v\0g\0", 10), true, ""},
      {"UTF-16 without a mark", std::string("<\0!\0D\0", 6), true, ""},
      {"UTF-7 declared", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-!ENTITY" + plain, true, ""},
      {"an unclosed comment", "<!-- " + std::string(100, 'x'), true, ""},
  };
  for (const auto& c : cases) {
    // The second argument says that the head is the complete text, as opposed to the first part of
    // something longer.
    const SvgVerdict v = judge_svg_head(c.head, true);
    EXPECT_EQ(v.refused, c.refused) << c.what;
    // With nothing to blank, the two ends must be equal so that the range is empty; this holds for
    // refused heads too. For a harmless document type the range runs from "<" up to and including
    // ">".
    EXPECT_EQ(c.head.substr(v.blank_from, v.blank_to - v.blank_from), c.blanked) << c.what;
  }
  // A head cut short before the picture's first element: not judged safe.
  EXPECT_TRUE(judge_svg_head("<!-- a long comment", false).refused);
}

TEST_F(ReadFileB64, AVectorPictureWithEntitiesIsNeverHandedOver) {
  const std::string bomb = write("bomb.svg", entity_bomb()).string();
  const std::string loud = write("LOUD.SVG", entity_bomb()).string();
  // Each command gets arguments that would otherwise let it answer with data, so the refusal
  // cannot be mistaken for a limit or a bad range. The path is added in the loop.
  const std::pair<const char*, Json> reads[] = {
      {"read_file_b64", Json::object()},
      {"read_media_b64", {{"maxBytes", 1e9}, {"knownSize", -1}, {"knownMtime", -1}}},
      {"read_media_preview", {{"longest", 256}, {"maxBytes", 1e9}, {"knownSize", -1}, {"knownMtime", -1}}},
      {"read_file_chunk_b64", {{"offset", 0}, {"length", 1e6}}},
  };
  for (const auto& [command, args] : reads) {
    for (const std::string& path : {bomb, loud}) {
      // Copied because the table is const and each command runs twice, once for either letter case
      // of the extension.
      Json with_path = args;
      with_path["path"] = path;
      auto answer = call(command, with_path);
      ASSERT_FALSE(answer.ok()) << command << " " << path;
      EXPECT_EQ(answer.error(), kSvgRefused) << command;
    }
  }
  // A vector picture's name on a link to a bitmap's name: still judged.
  const fs::path hidden = write("bomb.png", entity_bomb());
  // The resolved name, "bomb.png", passes the extension check, and the name asked for is the one
  // that says SVG. Looking at the target's name alone would let the entities through here.
  fs::create_symlink(hidden, dir_ / "link.svg");
  auto linked = call("read_file_b64", {{"path", (dir_ / "link.svg").string()}});
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), kSvgRefused);
  // Asked only whether it changed, it is still refused: the page shows why.
  auto stamp = call("read_media_b64", {{"path", bomb}, {"maxBytes", 0}, {"knownSize", -1}, {"knownMtime", -1}});
  EXPECT_FALSE(stamp.ok());

  // A plain picture comes as it is; a harmless document type as spaces.
  const std::string plain = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
  auto drawn = call("read_file_b64", {{"path", write("plain.svg", plain).string()}});
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  EXPECT_EQ(drawn.value(), Json(base64_encode(plain)));
  const std::string doctype = "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">";
  const std::string old = write("old.svg", doctype + plain).string();
  // Spaces replace the document type one for one, so the length and the position of everything
  // after it stay the same. That lets chunk offsets keep matching the file.
  auto defused = call("read_file_b64", {{"path", old}});
  ASSERT_TRUE(defused.ok()) << defused.error();
  EXPECT_EQ(defused.value(), Json(base64_encode(std::string(doctype.size(), ' ') + plain)));
  // Bytes 5 to 14 lie wholly inside the document type, so ten spaces must come back. The head has
  // to be judged even for a chunk that does not begin at the start, or the original text could be
  // fetched in pieces.
  auto piece = call("read_file_chunk_b64", {{"path", old}, {"offset", 5}, {"length", 10}});
  ASSERT_TRUE(piece.ok()) << piece.error();
  EXPECT_EQ(piece.value()["data"], base64_encode(std::string(10, ' ')));
}

TEST_F(ReadFileB64, MediaReadSkipsLargeAndUnchangedFiles) {
  const fs::path clip = write("clip.webm", kBytes);
  const double size = static_cast<double>(kBytes.size());
  // No known size or time matches -1, so this first read carries data along with the stamps that
  // the cases below send back.
  auto first = call("read_media_b64", {{"path", clip.string()}, {"maxBytes", 1024.0},
                                       {"knownSize", -1}, {"knownMtime", -1}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value()["size"], size);
  EXPECT_EQ(first.value()["data"], base64_encode(kBytes));
  const double mtime = first.value()["mtimeMs"].get<double>();
  EXPECT_GT(mtime, 0);

  struct Case {
    const char* what;
    double max_bytes, known_size, known_mtime;
    bool has_data;
  };
  // Both size and time must match for a file to count as unchanged. The limit is inclusive: the 10
  // byte file is sent with a limit of 10 and not with 9. Being too large is no error; the answer
  // just lacks "data".
  const Case cases[] = {
      {"unchanged", 1024, size, mtime, false},
      {"other size", 1024, size + 1, mtime, true},
      {"other time", 1024, size, mtime - 1, true},
      {"exactly the limit", size, -1, -1, true},
      {"above the limit", size - 1, -1, -1, false},
  };
  for (const Case& c : cases) {
    auto answer = call("read_media_b64", {{"path", clip.string()}, {"maxBytes", c.max_bytes},
                                          {"knownSize", c.known_size}, {"knownMtime", c.known_mtime}});
    // Size and time are reported whether or not the data is, so a caller can tell what it skipped.
    ASSERT_TRUE(answer.ok()) << c.what << ": " << answer.error();
    EXPECT_EQ(answer.value()["size"], size) << c.what;
    EXPECT_EQ(answer.value()["mtimeMs"], mtime) << c.what;
    EXPECT_EQ(answer.value().contains("data"), c.has_data) << c.what;
  }

  // A JSON round trip of the time, as the page sends it back, still matches.
  const double echoed = Json::parse(first.value().dump())["mtimeMs"].get<double>();
  // The time is a fractional number compared for equality, so its text form must parse back to the
  // very same value; a rounded one would make the page load the file again each time.
  auto again = call("read_media_b64", {{"path", clip.string()}, {"maxBytes", 1024.0},
                                       {"knownSize", size}, {"knownMtime", echoed}});
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().contains("data"));

  auto refused = call("read_media_b64", {{"path", write("a.txt", "x").string()}, {"maxBytes", 1024.0},
                                         {"knownSize", -1}, {"knownMtime", -1}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kReadB64Denied);
}

// A picture of noise, `w` x `h`, saved as `format` ("png", "jpeg"); noise
// keeps the file large, as a screenshot of a photo is.
std::string noise_picture(int w, int h, bool alpha, const char* format) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rows may be padded, so a row starts at y * stride and not at y * w * channels.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // A fixed seed gives the same picture on every run, which keeps its file size steady. The
  // unsigned arithmetic wraps by definition, and the higher bits are used because the lowest ones
  // of such a generator repeat quickly. With alpha, every fourth byte is noise too, so the picture
  // is truly see-through.
  guint32 seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * (alpha ? 4 : 3); ++x) pixels[y * stride + x] = static_cast<guchar>((seed = seed * 1103515245 + 12345) >> 16);
  gchar* out = nullptr;
  gsize size = 0;
  // GLib allocates the buffer, so it is copied into the string and then released with g_free.
  gdk_pixbuf_save_to_buffer(pixbuf, &out, &size, format, nullptr, nullptr);
  std::string bytes(out, size);
  g_free(out);
  g_object_unref(pixbuf);
  return bytes;
}

// The picture a base64 answer holds: its width and height.
std::pair<int, int> picture_size(const std::string& b64) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(b64.c_str(), &length);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // A failed write closes the loader by itself, so close is called only after a successful one.
  // Closing also reports data that ends too early.
  const bool ok = gdk_pixbuf_loader_write(loader, bytes, length, nullptr) && gdk_pixbuf_loader_close(loader, nullptr);
  g_free(bytes);
  std::pair<int, int> size{-1, -1};
  // The loader owns the pixbuf, so its size is read before the loader is released. Bytes that are
  // no picture leave {-1, -1}, which the video and broken file cases expect.
  if (GdkPixbuf* p = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) size = {gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)};
  g_object_unref(loader);
  return size;
}

TEST_F(ReadFileB64, PreviewsDrawLargePicturesSmallAndLeaveTheRestAsTheyAre) {
  ASSERT_EQ(table_.find("read_media_preview")->mode, Mode::Async);
  const std::string shot = noise_picture(800, 400, false, "png");
  // Guards the test's own premise: a file at or below the floor could be sent as it is, and the
  // screenshot case would then fail for the wrong reason.
  ASSERT_GT(shot.size(), kPreviewFloor);
  const std::string clear = noise_picture(400, 800, true, "png");
  const std::string tiny = noise_picture(40, 20, false, "png");
  const std::string clip = std::string(200 * 1024, 'v');
  struct Case {
    const char* what;
    fs::path path;
    double longest;
    const char* type;  // of a smaller copy; nullptr: the file as it is
    std::pair<int, int> size;
  };
  // The longer side is brought to `longest` and the other follows: 800 x 400 at 256 is a factor of
  // 0.32, giving 256 x 128, and 400 x 800 at 200 gives 100 x 200. A picture already no longer than
  // asked for is not encoded again, and a failure to decode falls back to the file's bytes.
  const Case cases[] = {
      {"a screenshot, drawn small as a JPEG", write("shot.png", shot), 256, "image/jpeg", {256, 128}},
      {"a tall picture with transparency, as a PNG", write("clear.png", clear), 200, "image/png", {100, 200}},
      {"a large picture asked for at its own size", write("same.png", shot), 800, nullptr, {800, 400}},
      {"a small file", write("tiny.png", tiny), 16, nullptr, {40, 20}},
      {"a video", write("clip.webm", clip), 256, nullptr, {-1, -1}},
      {"not a picture at all", write("broken.png", clip), 256, nullptr, {-1, -1}},
  };
  for (const Case& c : cases) {
    auto answer = call("read_media_preview", {{"path", c.path.string()}, {"longest", c.longest}, {"maxBytes", 1e9},
                                              {"knownSize", -1}, {"knownMtime", -1}});
    ASSERT_TRUE(answer.ok()) << c.what << ": " << answer.error();
    const Json& got = answer.value();
    // Fatal, because the lookups of "data" below are made on a const value, where a missing key
    // must not be read.
    ASSERT_TRUE(got.contains("data")) << c.what;
    if (c.type) {
      EXPECT_EQ(got.value("type", ""), c.type) << c.what;
      // Measured in base64 characters, so the limit is about 225 KB of picture. The noise
      // screenshot has 960000 bytes of pixels that hardly compress, so sending the original would
      // exceed it clearly.
      EXPECT_LT(got["data"].get<std::string>().size(), 300u * 1024) << c.what;
    } else {
      EXPECT_FALSE(got.contains("type")) << c.what;
      EXPECT_EQ(got["data"], base64_encode(testing::slurp(c.path))) << c.what;
    }
    EXPECT_EQ(picture_size(got["data"].get<std::string>()), c.size) << c.what;
  }

  // Unchanged files send nothing; a file that cannot be drawn small stays
  // within the limit; the same files as read_media_b64 may be read.
  const fs::path again = dir_ / "shot.png";
  auto first = call("read_media_preview", {{"path", again.string()}, {"longest", 256}, {"maxBytes", 1e9},
                                           {"knownSize", -1}, {"knownMtime", -1}});
  ASSERT_TRUE(first.ok());
  auto unchanged = call("read_media_preview", {{"path", again.string()}, {"longest", 256}, {"maxBytes", 1e9},
                                               {"knownSize", first.value()["size"]}, {"knownMtime", first.value()["mtimeMs"]}});
  ASSERT_TRUE(unchanged.ok());
  EXPECT_FALSE(unchanged.value().contains("data"));
  // The clip is 204800 bytes and cannot be drawn small, so the limit of 1024 applies to the file
  // itself and the data is left out without an error.
  auto over = call("read_media_preview", {{"path", (dir_ / "clip.webm").string()}, {"longest", 256}, {"maxBytes", 1024},
                                          {"knownSize", -1}, {"knownMtime", -1}});
  ASSERT_TRUE(over.ok());
  EXPECT_FALSE(over.value().contains("data"));
  auto denied = call("read_media_preview", {{"path", write("notes.txt", "x").string()}, {"longest", 256}, {"maxBytes", 1e9},
                                            {"knownSize", -1}, {"knownMtime", -1}});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), kReadB64Denied);
}

TEST_F(ReadFileB64, ChunkReadsAnswerPiecesOfTheFileOnTheWorkerPool) {
  std::string bytes(3 * 1024 * 1024 + 7, '\0');
  // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two blocks:
  // a chunk read from a wrong block boundary gives different bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
  const fs::path deck = write("talk.pptx", bytes);
  ASSERT_EQ(table_.find("read_file_chunk_b64")->mode, Mode::Async);

  struct Case {
    const char* what;
    double offset, length;
    size_t from, count;
  };
  const double size = static_cast<double>(bytes.size());
  // A range is cut to what the file holds: 1024 bytes asked for at size - 7 give 7, and an offset
  // past the end gives empty data with the size still reported. The last case returns all 3145735
  // bytes, so the cap on one chunk must not be below that.
  const Case cases[] = {
      {"the start", 0, 1024 * 1024, 0, 1024 * 1024},
      {"the middle", 1024 * 1024 + 1, 5, 1024 * 1024 + 1, 5},
      {"the tail, asked for more", size - 7, 1024, bytes.size() - 7, 7},
      {"past the end", size + 10, 1024, 0, 0},
      {"nothing", 0, 0, 0, 0},
      {"more than one chunk may hold", 0, 1e12, 0, bytes.size()},
  };
  for (const Case& c : cases) {
    auto answer = call("read_file_chunk_b64", {{"path", deck.string()}, {"offset", c.offset}, {"length", c.length}});
    ASSERT_TRUE(answer.ok()) << c.what << ": " << answer.error();
    EXPECT_EQ(answer.value()["size"], size) << c.what;
    EXPECT_EQ(answer.value()["data"], base64_encode(bytes.substr(c.from, c.count))) << c.what;
  }
  // Five extra bytes always add at least one group of four base64 characters, so comparing lengths
  // is enough to show the cut. One extra byte could vanish in the padding.
  auto capped = call("read_file_chunk_b64", {{"path", write("big.pptx", std::string(kMaxReadChunk + 5, 'x')).string()},
                                             {"offset", 0}, {"length", 1e12}});
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(capped.value()["data"].get<std::string>().size(), base64_encode(std::string(kMaxReadChunk, 'x')).size());

  // NaN compares false with everything, so a test for "less than zero" alone would let it through.
  for (double bad : {-1.0, std::nan("")}) {
    auto refused = call("read_file_chunk_b64", {{"path", deck.string()}, {"offset", bad}, {"length", 10}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Failed to read file: invalid range");
  }
  auto denied = call("read_file_chunk_b64", {{"path", write("notes.txt", "x").string()}, {"offset", 0}, {"length", 10}});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), kReadB64Denied);
}

// ZIP entries hold raw deflate data, without the zlib header and checksum, hence the RAW format.
// The spare 1024 bytes let one call finish even if the data did not shrink at the sizes used here;
// the string is then cut to what was produced.
std::string deflate_raw(const std::string& bytes) {
  GConverter* c = G_CONVERTER(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_RAW, 6));
  std::string out(bytes.size() + 1024, '\0');
  gsize used = 0, made = 0;
  g_converter_convert(c, bytes.data(), bytes.size(), out.data(), out.size(), G_CONVERTER_INPUT_AT_END, &used, &made,
                      nullptr);
  g_object_unref(c);
  out.resize(made);
  return out;
}

TEST_F(ReadFileB64, ImportedEntriesAreTakenFromThePackageByTheNativeSide) {
  ASSERT_EQ(table_.find("store_imported_entry")->mode, Mode::Async);
  std::string picture(700 * 1024, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 7) % 13);
  const std::string deflated = deflate_raw(picture);
  const std::string prefix = "PK-header-bytes";
  // The layout is 15 bytes of prefix, the deflated picture, the same picture stored plainly, then
  // 7 bytes of trailer. This is no valid ZIP file: the command is told where the entry's data
  // begins and need not find it through a directory.
  const fs::path deck = write("talk.pptx", prefix + deflated + picture + "trailer");
  const double at_deflated = static_cast<double>(prefix.size());
  const double at_stored = at_deflated + static_cast<double>(deflated.size());
  const double size = static_cast<double>(picture.size());

  // Numbers are passed as doubles, as a page would send them, which makes negative and fractional
  // values possible inputs.
  auto entry = [&](const char* name, double offset, double compressed, double declared, double method) {
    return call("store_imported_entry", {{"path", deck.string()}, {"offset", offset}, {"compressedSize", compressed},
                                         {"size", declared}, {"method", method}, {"filename", name},
                                         {"destDir", dir_.string()}});
  };
  // Reads back what was stored under "assets" in the destination directory. A missing file reads
  // as an empty string, which cannot equal the picture.
  auto held = [&](const char* name) {
    std::ifstream in(dir_ / "assets" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto deflated_entry = entry("a.png", at_deflated, static_cast<double>(deflated.size()), size, 8);
  ASSERT_TRUE(deflated_entry.ok()) << deflated_entry.error();
  EXPECT_EQ(deflated_entry.value(), Json("a.png"));
  EXPECT_EQ(held("a.png"), picture);
  // Method 0 means stored and 8 deflated, as in the ZIP format. For a stored entry both sizes are
  // the same.
  auto stored_entry = entry("b.png", at_stored, size, size, 0);
  ASSERT_TRUE(stored_entry.ok()) << stored_entry.error();
  EXPECT_EQ(held("b.png"), picture);

  struct Case {
    const char* what;
    double offset, compressed, declared, method;
  };
  // The declared size must match what comes out exactly, off by one in either direction being
  // damage. In the case past the end, 100 bytes more than the picture are asked for while only the
  // 7 byte trailer follows it. All of these answer the same error.
  const Case damaged[] = {
      {"a size that understates the data", at_deflated, static_cast<double>(deflated.size()), size - 1, 8},
      {"a size that overstates it", at_deflated, static_cast<double>(deflated.size()), size + 1, 8},
      {"data cut short", at_deflated, static_cast<double>(deflated.size()) - 100, size, 8},
      {"not deflated data", 0, 100, size, 8},
      {"past the end of the file", at_stored, size + 100, size, 0},
      {"an unknown method", at_deflated, 10, 10, 12},
      {"a negative offset", -1, 10, 10, 0},
      {"a fraction", 0.5, 10, 10, 0},
      {"more than any picture may be", 0, 10, static_cast<double>(kMaxImportedEntry) + 1, 0},
  };
  for (const Case& c : damaged) {
    auto refused = entry("bad.png", c.offset, c.compressed, c.declared, c.method);
    ASSERT_FALSE(refused.ok()) << c.what;
    EXPECT_EQ(refused.error(), kDamagedEntry) << c.what;
  }
  // Checked after the loop, so it covers all the damaged cases: data that turns out wrong only
  // part of the way through must not leave a partial file behind.
  EXPECT_FALSE(fs::exists(dir_ / "assets" / "bad.png"));

  const fs::path text = write("notes.txt", picture);
  // The range, sizes and target name are all valid here, so the refusal comes from the source's
  // extension. Without that check, any file could be copied out under a picture's name.
  auto denied = call("store_imported_entry", {{"path", text.string()}, {"offset", 0}, {"compressedSize", size},
                                              {"size", size}, {"method", 0}, {"filename", "c.png"},
                                              {"destDir", dir_.string()}});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), kReadB64Denied);
}

}  // namespace
}  // namespace wexa
