/*
 * Packs members into a zip held in a growing vector, and unpacks zip or tar bytes one member at a
 * time, through libarchive's C handles. The handles made here sit in unique_ptrs with their own
 * deleters, so a throw at any step frees them. Writing sends blocks through Append; reading pulls
 * pieces that are counted against the limits before they are kept. A libarchive failure is thrown
 * as Output when writing and as Layout when reading.
 */
#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "platform/archive.h"
#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/text.h"

namespace kelvane::platform {
namespace {

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

[[noreturn]] void ThrowLayout(std::string message) {
  throw Exception(Error::Code::Layout, std::move(message));
}

// The text is null when libarchive recorded no error, and a std::string must not be made from
// null.
std::string SaidBy(archive* a) {
  const char* said = archive_error_string(a);
  return said != nullptr ? said : "no reason given";
}

// libarchive hands over its blocks here, with `to` being the vector given to archive_write_open2.
// An exception must not unwind through the C library, so a failed insertion becomes -1, which
// makes the archive call fail.
la_ssize_t Append(archive*, void* to, const void* bytes, size_t size) {
  auto& out = *static_cast<std::vector<std::uint8_t>*>(to);
  try {
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), from, from + size);
  } catch (...) {
    return -1;
  }
  return static_cast<la_ssize_t>(size);
}

}  // namespace

bool Archives() {
  return true;
}

std::vector<std::uint8_t> ZipArchive(std::span<const ArchiveMember> members) {
  // Declared before the writer and so destroyed after it: freeing a writer that a throw left open
  // may still call Append on this vector.
  std::vector<std::uint8_t> out;
  const std::unique_ptr<archive, WriterFree> writer(archive_write_new());
  if (!writer) throw EOutOfMemory();
  // A last block size of 1 keeps libarchive from padding the archive's end with zeros to a full
  // block.
  if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
      archive_write_set_options(writer.get(), "zip:compression=deflate") != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
      archive_write_open2(writer.get(), &out, nullptr, Append, nullptr, nullptr) != ARCHIVE_OK) {
    throw Exception(Error::Code::Output, SaidBy(writer.get()));
  }
  for (const ArchiveMember& member : members) {
    const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    if (!entry) throw EOutOfMemory();
    archive_entry_set_pathname(entry.get(), member.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.bytes.size()));
    archive_entry_set_mtime(entry.get(), 0, 0);  // the same archive of the same files, always
    // An empty member skips the data call, as it has nothing to write. A count short of the
    // member's size is a failure too.
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK ||
        (!member.bytes.empty() &&
         archive_write_data(writer.get(), member.bytes.data(), member.bytes.size()) !=
             static_cast<la_ssize_t>(member.bytes.size()))) {
      throw Exception(Error::Code::Output, SaidBy(writer.get()));
    }
  }
  // Closing writes the zip's central directory, without which `out` is no whole archive. Left to
  // the deleter, a failure here would go unseen.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    throw Exception(Error::Code::Output, SaidBy(writer.get()));
  }
  return out;
}

std::vector<ArchiveMember> ReadArchive(std::span<const std::uint8_t> bytes,
                                       const ArchiveLimits& limits) {
  const std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
  if (!reader) throw EOutOfMemory();
  archive_read_support_format_zip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_none(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    ThrowLayout(FormatText(kNoArchive, {SaidBy(reader.get())}));
  }
  std::vector<ArchiveMember> members;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) ThrowLayout(FormatText(kNoArchive, {SaidBy(reader.get())}));
    // The entry and its strings belong to the reader and change with the next header, so the name
    // is copied.
    const char* path = archive_entry_pathname(entry);
    std::string name = path != nullptr ? path : "";
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) continue;
    // A tar hard link can carry a regular file's type, so the link fields are looked at as well.
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
        archive_entry_symlink(entry) != nullptr) {
      ThrowLayout(FormatText(kArchiveMemberNotAFile, {name}));
    }
    // Checked before the member is read: with a limit of 2, the third regular file throws. Folders
    // do not count.
    if (members.size() == limits.members) {
      ThrowLayout(FormatText(kArchiveTooManyMembers, {GroupedThousands(limits.members)}));
    }
    ArchiveMember member{std::move(name), {}};
    // What a member says of its size is not believed: its bytes are counted as they come.
    std::uint8_t piece[64 * 1024];
    for (;;) {
      const la_ssize_t n = archive_read_data(reader.get(), piece, sizeof piece);
      if (n < 0) ThrowLayout(FormatText(kNoArchive, {SaidBy(reader.get())}));
      if (n == 0) break;
      const auto got = static_cast<std::uint64_t>(n);
      // With memberBytes at 100,000 and two full pieces, the first 65,536 bytes are kept and the
      // second piece, which would make 131,072, throws before it is inserted.
      if (member.bytes.size() + got > limits.memberBytes) {
        ThrowLayout(FormatText(kArchiveMemberTooLarge,
                               {member.name, GroupedThousands(limits.memberBytes)}));
      }
      if (total + got > limits.bytes) {
        ThrowLayout(FormatText(kArchiveTooLarge, {GroupedThousands(limits.bytes)}));
      }
      total += got;
      member.bytes.insert(member.bytes.end(), piece, piece + n);
    }
    members.push_back(std::move(member));
  }
  return members;
}

}  // namespace kelvane::platform
