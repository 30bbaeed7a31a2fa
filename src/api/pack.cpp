// The library's pack: the pictures of a folder back into a container, over the pack layer's
// files and packer; with a base, edits carried onto another version.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "api/edits.h"
#include "api/errors.h"
#include "kelvane/kelvane.h"
#include "pack/container_file.h"
#include "pack/errors.h"
#include "pack/folder_files.h"
#include "pack/packer.h"
#include "platform/byte_budget.h"
#include "platform/exceptions.h"

namespace kelvane::api {
namespace {

std::optional<Error::Code> BudgetOf(const pack::EPackError& error) {
  const std::optional<platform::ByteBudget::Kind> budget = error.Budget();
  if (!budget) return std::nullopt;
  return *budget == platform::ByteBudget::Kind::Output ? Error::Code::OutputBudget
                                                       : Error::Code::InflateBudget;
}

}  // namespace

void ThrowAsPackError() {
  try {
    throw;
  } catch (const pack::EPackError& e) {
    std::vector<PackError::Refusal> refusals;
    for (const pack::EPackError& one : e.Refusals()) {
      refusals.push_back({one.Message(), one.Reason(), BudgetOf(one)});
    }
    throw PackError(api::ErrorOf(), std::move(refusals), BudgetOf(e));
  } catch (...) {
    api::ThrowAsError();
  }
}

PackReport PackFilesInto(const std::filesystem::path& original,
                         const std::function<std::vector<pack::FolderFile>()>& folder,
                         const PackOptions& options) {
  std::optional<pack::Target> target;
  if (options.inPlace || !options.output.empty()) {
    target.emplace();
    target->inPlace = options.inPlace;
    target->backup = options.backup;
    target->path = options.inPlace ? original : options.output;
  }
  pack::PackFiles packFiles(original, target, options.waitForFile, options.stop, options.jobs);
  const std::vector<pack::FolderFile> files = folder();
  // NEW is made in ORIGINAL's own buffer, unless ORIGINAL's bytes are still to be written as
  // its backup; and then its file is begun while the pack is made.
  pack::Packed packed = packFiles.BacksUp()
                            ? pack::Pack(packFiles.Original(), files, options)
                            : pack::Pack(packFiles.TakeOriginal(), files, options, &packFiles);
  if (options.stop.stop_requested()) throw platform::ECancelled();
  packFiles.Write(packed.container);
  return std::move(packed.report);
}

}  // namespace kelvane::api

namespace kelvane {
inline namespace v1 {

PackError::PackError(const Error& error, std::vector<Refusal> refusals, std::optional<Code> budget)
    : Error(error),
      refusals_(std::make_shared<const std::vector<Refusal>>(std::move(refusals))),
      budget_(budget) {}

PackReport Pack(const std::filesystem::path& original, const std::filesystem::path& folder,
                const PackOptions& options) {
  try {
    if (options.base.empty()) {
      return api::PackFilesInto(
          original, [&] { return pack::FolderFiles(folder); }, options);
    }
    // Edits made on the base, carried onto ORIGINAL by content.
    const Container base = Container::Open(options.base);
    const std::vector<pack::FolderFile> files = pack::FolderFiles(folder);
    PackReport onBase;
    // The edits as the base tells them (ORIGINAL's own pack checks where they go).
    const std::vector<api::Edit> edits = api::EditsOf(base, files, options, onBase, false);
    std::vector<CarriedEdit> carried;
    const std::vector<pack::FolderFile> placed =
        api::PlaceEdits(edits, Container::Open(original), options, carried);
    PackOptions into = options;
    into.names.clear();  // the files now have the names of ORIGINAL's pictures
    PackReport report = api::PackFilesInto(
        original, [&] { return placed; }, into);
    report.carried = std::move(carried);
    report.renamed = std::move(onBase.renamed);
    report.ignored = std::move(onBase.ignored);
    return report;
  } catch (...) {
    api::ThrowAsPackError();
  }
}

}  // namespace v1
}  // namespace kelvane
