#pragma once
// Writes a copy of the open deck under a new name together with the local
// images it refers to, so the copy shows the same pictures.
#include <map>
#include <string>
#include <vector>

#include "commands/result.h"

namespace wexa {

class CommandTable;

// True for a reference that names a file outside the deck's folder: an
// absolute path (also a drive or network prefix, as decks written elsewhere
// carry them) or one with a ".." component. Such files are never copied.
bool reference_leaves_folder(const std::string& ref);

// `content` with each Markdown image target and quoted `src` of an `img` tag
// whose percent-decoded text is a key of `renamed` replaced by its value,
// percent-encoded; everything else stays exactly as written.
std::string rewrite_image_references(const std::string& content,
                                     const std::map<std::string, std::string>& renamed);

struct CopyReport {
  // References that lead out of the deck's folder through a symbolic link:
  // their files are not the deck's own, and were not copied.
  std::vector<std::string> skipped_links;
};

// The deck copy is written first (atomically), then each reference is copied
// from the source deck's folder to the same place under the copy's folder.
// A picture never replaces a different file there: it takes the first free
// `{stem}-{n}.{ext}` name (or one that holds the same bytes), and the deck
// copy's references name it. The first failure ends the copy; what was done
// before it stays, except on a full disk, which removes what the copy wrote.
Result<CopyReport> copy_file_with_assets(const std::string& src_path, const std::string& content,
                                         const std::string& dest_path,
                                         const std::vector<std::string>& asset_refs);

void register_copy_with_assets_commands(CommandTable& table);

}  // namespace wexa
