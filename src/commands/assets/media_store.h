#pragma once
// Storing pasted, dropped and imported media in the `assets` folder beside a
// deck, under a name derived from the one the caller gives. A name that is
// taken by a different file moves on to `{stem}-1.{ext}` ... `{stem}-9999.{ext}`;
// a name that already holds the very same bytes is answered as it is, so
// storing one picture twice leaves one file.
#include <string>
#include <string_view>

#include "commands/result.h"

namespace wexa {

class CommandTable;

inline constexpr const char* kTooManyAssetNames = "Too many files with the same name in assets/";

// Stem and extension of the last path component of `filename`, the stem
// sanitised: white space and the characters " ' ( ) [ ] become `_`. A name
// without a stem becomes "image", one without an extension gets "png"; a
// name ending in a dot keeps its empty extension.
struct AssetName {
  std::string stem;
  std::string ext;
};
AssetName asset_name_for(std::string_view filename);

// Candidate `n` of a name: 0 is `{stem}.{ext}`, 1 to 9999 `{stem}-{n}.{ext}`.
std::string asset_candidate(const AssetName& name, int n);

// Decodes `data` (canonical standard base64) and stores the bytes in
// `dest_dir`/assets. Answers the stored file name, without the folder.
Result<std::string> write_asset_bytes(const std::string& data, const std::string& filename,
                                      const std::string& dest_dir);

// Stores `bytes` as they are in `dest_dir`/assets, as write_asset_bytes does.
Result<std::string> write_asset_data(const std::string& bytes, const std::string& filename,
                                     const std::string& dest_dir);

// Copies the file at `src` into `dest_dir`/assets, named after the file the
// path resolves to. Answers the stored file name.
Result<std::string> copy_image_to_assets(const std::string& src, const std::string& dest_dir);

// write_asset_bytes, copy_image_to_assets.
void register_media_store_commands(CommandTable& table);

}  // namespace wexa
