// api_client SOURCE FOLDER: writes the file of every picture an extraction would write into
// FOLDER, through the library's API alone, and prints what it found.
#include <kelvane/kelvane.h>

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    const kelvane::Container container = kelvane::Container::Open(argv[1]);
    const kelvane::Inspection found = container.Inspect();
    std::filesystem::create_directories(argv[2]);
    for (const kelvane::Entry& entry : found.entries) {
      if (entry.action != kelvane::Action::Write) continue;
      const std::vector<std::uint8_t> bytes = container.File(entry.index);
      std::ofstream(std::filesystem::path(argv[2]) / entry.fileName, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    // The same look at the file read a piece at a time, each entry handed over as it is found.
    std::int64_t handed = 0;
    kelvane::InspectOptions look;
    look.entry = [&](const kelvane::Entry& entry) {
      if (entry.fileName == found.entries.at(static_cast<std::size_t>(handed)).fileName) ++handed;
    };
    const kelvane::Inspection read = kelvane::Inspect(argv[1], look);
    if (handed != container.entryCount() || !read.entries.empty() || read.passes != found.passes) {
      std::cerr << "the look at the file is not the look in memory\n";
      return 1;
    }
    std::cout << container.entryCount() << " entries, " << found.counts.pngFromBlocks
              << " blocks, version " << kelvane::Version() << "\n";
    return found.passes ? 0 : 1;
  } catch (const kelvane::Error& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
