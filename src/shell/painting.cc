#include "shell/painting.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace wexa::shell {

bool gpu_available(const std::filesystem::path& dri, const char* libgl_always_software) {
  if (libgl_always_software && *libgl_always_software && std::strcmp(libgl_always_software, "0") != 0) return false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) == 0 && access(it->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

namespace {
bool on_gpu = true;
}  // namespace

void choose_painting() {
  // Without a GPU, Mesa runs GL on the CPU, and the engine's GPU painting
  // through it compiles shaders and rasterises every new piece of the page
  // slowly: frames stalled for 0.3-0.4 s whenever a deck opened, against
  // about 0.1 s with the engine's own CPU painting, which also scrolls the
  // strip faster and holds about 100 MB less.
  on_gpu = gpu_available("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  if (on_gpu) return;
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
  // Drawn without compositing, the pages need no GL in this process either;
  // yet GTK probes GLX when it opens the display and the engine sets up EGL
  // for its DMA-BUF renderer, each loading Mesa's software GL and starting
  // its threads: about 0.2 and 0.15 s of every start before the page loads.
  setenv("GDK_GL", "disable", /*overwrite=*/0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
}

bool painting_on_gpu() { return on_gpu; }

}  // namespace wexa::shell
