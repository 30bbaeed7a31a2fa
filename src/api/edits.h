// Edits carried from one version of a container onto another, and the patches that carry them:
// the library's part of a pack with a base, and of a patch made or applied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kelvane/kelvane.h"
#include "pack/packer.h"

namespace kelvane::api {

// One edited picture of the version it was made on.
struct Edit {
  std::string file;    // the edited file's name, in its folder or patch
  Entry entry;         // its entry in that version
  std::string data;    // the SHA-256 of the data bytes it replaces
  std::string pixels;  // of those pixels as RGBA, "" for unknown bytes or pixels not decoded
  std::function<std::vector<std::uint8_t>()> read;  // the edited file's bytes
};

// The edits of `files` made on the container `base`: the files a pack of them into `base` would
// change (each checked as that pack checks it; with `whole`, the pack made and read back as
// well), and the report of that pack. Throws what pack::Pack throws.
std::vector<Edit> EditsOf(const Container& base, std::span<const pack::FolderFile> files,
                          const PackOptions& options, PackReport& report, bool whole);

// Pairs `edits` with the pictures of `target` (Carried) and resolves their conflicts: what each
// became, and the files that stand for the pictures they replace there. Throws pack::EPackError
// naming every conflict that `conflicts` leaves refused.
std::vector<pack::FolderFile> PlaceEdits(const std::vector<Edit>& edits, const Container& target,
                                         const PackOptions& options,
                                         std::vector<CarriedEdit>& carried);

// A patch read: its base, and its edits with their files.
struct Patch {
  std::uint64_t baseBytes = 0;
  std::string baseDigest;
  std::vector<Edit> edits;
};

// The patch in `bytes`, its name in messages `name`. Throws pack::EPackError naming what makes
// it no patch: no archive, or a damaged one; a member that is no file, one its record names not,
// one too large; a record that is not a patch's, or names a member it does not hold, or gives a
// file another digest.
Patch ReadPatch(std::span<const std::uint8_t> bytes, const std::string& name);

// Packs `files` into the container at `original` and writes it as `options` say: the pack of a
// folder, of a patch, of edits carried. Throws pack::EPackError and the pack's other errors.
// `files` is called once ORIGINAL is read.
PackReport PackFilesInto(const std::filesystem::path& original,
                         const std::function<std::vector<pack::FolderFile>()>& files,
                         const PackOptions& options);

// Throws the error being handled as the library's: a refusal as PackError.
[[noreturn]] void ThrowAsPackError();

}  // namespace kelvane::api
