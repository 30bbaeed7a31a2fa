#include "cli/listing.h"

#include <cstdio>

#include "cli/json_records.h"

namespace kelvane::cli {
namespace {

std::string Plural(std::int64_t count, std::string_view one, std::string_view many) {
  return Grouped(static_cast<std::uint64_t>(count)) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::string Grouped(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  text.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string ListingHeading() {
  char line[128];
  std::snprintf(line, sizeof line, "%8s %11s %9s %5s %7s %-7s %-22s %s", "index", "start", "length",
                "width", "height", "kind", "name", "action");
  return line;
}

std::string ListingRow(const extract::EntryReport& report) {
  char fixed[128];
  if (report.holdsPicture) {
    const std::string height = report.height ? std::to_string(*report.height) : "-";
    std::snprintf(fixed, sizeof fixed, "%8lld %11d %9d %5d %7s %-7s %-22s ",
                  static_cast<long long>(report.index), report.dataStart, report.dataLength,
                  report.width, height.c_str(), std::string(KindWord(report.kind)).c_str(),
                  report.fileName.c_str());
  } else {
    std::snprintf(fixed, sizeof fixed, "%8lld %11d %9d %5s %7s %-7s %-22s ",
                  static_cast<long long>(report.index), report.dataStart, report.dataLength, "-",
                  "-", "-", "-");
  }
  std::string line = fixed;
  line += ActionWord(report.action);
  if (report.action == extract::EntryReport::Action::Repeat) {
    line += " of entry " + std::to_string(report.repeats);
  }
  if (!report.reason.empty()) line += ": " + report.reason;
  return line;
}

std::string ListingTotals(const extract::InspectionSummary& s) {
  std::string line = Plural(s.entries, "entry", "entries") + ": " +
                     Plural(s.pngFromBlocks, "pixel block", "pixel blocks") + ", " +
                     Plural(s.storedPng, "stored PNG", "stored PNG") + ", " +
                     Plural(s.unknown, "unknown", "unknown") + "; " + Grouped(s.skipped) +
                     " skipped, " + Grouped(s.repeated) + " repeated; " + Grouped(s.storedBytes) +
                     " bytes stored, " + Grouped(s.pixelBytes) + " bytes of pixels; ";
  const std::string damage = extract::DamageText(s);
  if (!s.endsAt) {
    line += "an extraction would run to its end";
  } else {
    line += "an extraction would end at entry " + std::to_string(s.endsAt->index);
    if (s.stoppedAtBudget) line += ", where this listing stopped";
  }
  if (!damage.empty()) line += "; " + damage;
  return line;
}

std::string EntryPlace(const extract::EntryReport& report) {
  std::string place =
      "entry " + std::to_string(report.index) + " at " + std::to_string(report.dataStart);
  if (report.holdsPicture) place += ", width " + std::to_string(report.width);
  return place;
}

std::string TestLine(std::string_view source, const extract::EntryReport& report) {
  using Action = extract::EntryReport::Action;
  if (report.action != Action::Fail && report.action != Action::Skip) return {};
  return std::string(source) + ": " + EntryPlace(report) + ": " +
         (report.action == Action::Skip ? "skipped: " : "") + report.reason;
}

bool TestFails(const extract::InspectionSummary& s, bool strict) {
  return s.endsAt || s.Missing() > 0 || (strict && s.skipped > 0);
}

std::string TestVerdict(std::string_view source, const extract::InspectionSummary& s, bool strict) {
  std::string line = std::string(source) + ": ";
  const std::string damage = extract::DamageText(s);
  if (s.endsAt) {
    line += "an extraction would end at entry " + std::to_string(s.endsAt->index);
    if (s.stoppedAtBudget) line += " (the rest was not tested)";
    if (!damage.empty()) line += "; " + damage;
    return line;
  }
  if (!damage.empty()) return line + damage;
  if (strict && s.skipped > 0) {
    return line + "an extraction would skip " + Plural(s.skipped, "entry", "entries") +
           " (--strict counts that as a failure)";
  }
  return line + "OK: an extraction would run to its end (" + Plural(s.entries, "entry", "entries") +
         ", " + Grouped(s.skipped) + " skipped)";
}

}  // namespace kelvane::cli
