#pragma once
// How the web engine paints: on the GPU through GL, or on the CPU.
#include <filesystem>

namespace wexa::shell {

// Whether GL can reach a GPU: a DRM render node this process may open under
// `dri`, and no request (LIBGL_ALWAYS_SOFTWARE) for Mesa's software GL.
bool gpu_available(const std::filesystem::path& dri, const char* libgl_always_software);

// Makes the engine paint on the CPU where GL would only be emulated on it,
// and keeps GTK and the engine from setting up GL they will not use, unless
// the environment already says otherwise. Call before GTK opens the display
// and before the first web process starts: both read it from the environment.
void choose_painting();

// Whether choose_painting found GL with a GPU behind it; true until it runs.
bool painting_on_gpu();

}  // namespace wexa::shell
