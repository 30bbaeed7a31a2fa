// The texts of kelvane-extract that are its own, beside the run's. "%s" is replaced by
// platform::FormatText.
#pragma once

#include <string_view>

#include "kelvane/words.h"

namespace kelvane::cli {

// The words of entries and counts, which other layers say too, are the vocabulary's
// (kelvane/words.h).

inline constexpr std::string_view kInterrupted = "interrupted";
// For a count of exactly one: it has no place to fill. kManySkipped is its partner for the other
// counts.
inline constexpr std::string_view kOneSkipped = "1 picture skipped";
// After a run that went on past pictures it could not make (--keep-going). %s: how many.
inline constexpr std::string_view kOneNotMade =
    "1 picture could not be made; every other one was written";
// For two or more. Like its singular it says that the other pictures were written, so a run that
// made none needs kNoneMade instead.
inline constexpr std::string_view kManyNotMade =
    "%s pictures could not be made; every other one was written";
// The count stands in brackets without a noun, so one text serves for one failure and for many.
inline constexpr std::string_view kNoneMade =
    "no picture could be made (%s failed): nothing was written";
// --stdout at its run. %s: how many pictures the choice takes.
inline constexpr std::string_view kStdoutToTerminal =
    "option --stdout would write a picture's bytes to a terminal: send them to a file or a pipe";
// Having a choice is not enough, since a pattern given to --name may match many pictures. That a
// choice was made at all is kStdoutNeedsChoice's matter.
inline constexpr std::string_view kStdoutManyChosen =
    "option --stdout writes one picture, and the choice takes %s: choose one (--index N)";
inline constexpr std::string_view kManySkipped = "%s pictures skipped";
// The word "warning" is part of this text and of the next, so whoever prints them need not add it.
inline constexpr std::string_view kNoFileManager = "warning: the file manager could not be started";
inline constexpr std::string_view kNoBrowser = "warning: the browser could not be started";
// main fills this with the error of standard output after the last flush and puts the program's
// name before it: "kelvane-extract: write error: REASON", with exit status 1.
inline constexpr std::string_view kWriteError = "write error: %s";
inline constexpr std::string_view kNothingChosen = "warning: no entry matches the choice";
// After a budget's message: how to change it on the command line.
inline constexpr std::string_view kOutputBudgetHint =
    " --max-output SIZE raises the limit; 0 lifts it.";
// The blank at the start parts the hint from the message it follows. The two budgets have an
// option each, so each hint must name its own.
inline constexpr std::string_view kInflateBudgetHint =
    " --max-inflated SIZE raises the limit; 0 lifts it.";
// Image folders under -C DIR (--parents) and of several sources. %s: paths.
inline constexpr std::string_view kNotAFolder = "%s is not a folder";
// %s is the link itself. Going through it could lead the image folder out of DIR.
inline constexpr std::string_view kLinkOnTheWay =
    "%s is a symbolic link: --parents makes no folder through it";
// %s is DIR. With -C out, the source ../a/icons.raw would land in out/../a, which is beside out
// and not under it.
inline constexpr std::string_view kParentsGoUp =
    "--parents keeps no path that goes up (..) under %s";
inline constexpr std::string_view kFolderTaken =
    "the image folder %s was written by %s earlier in this command";
// Appended to kFolderTaken, hence the blank at the start. With --parents the two sources of that
// example go to out/a/icons_img and out/b/icons_img.
inline constexpr std::string_view kFolderTakenHint =
    " (--parents keeps sources of one name apart under -C)";
// --gallery, when the image folder holds an index.html of its own: after the gallery's message.
inline constexpr std::string_view kNotOurPageHint = ", or leave out --gallery";
// The listing: its columns, a row's ends, and its last line. %s: counts, in the order given.
inline constexpr std::string_view kColumnLength = "length";
// ListingHeading gives this column 5 characters, which the word fills exactly; a longer one would
// push the later headings out of line with the rows.
inline constexpr std::string_view kColumnWidth = "width";
inline constexpr std::string_view kColumnHeight = "height";
// Kind and name are set to the left in columns of 7 and 22 characters, unlike the columns before
// them, which are set to the right.
inline constexpr std::string_view kColumnKind = "kind";
inline constexpr std::string_view kColumnName = "name";
// The last column is not padded, so the length of this word moves nothing.
inline constexpr std::string_view kColumnAction = "action";
// Follows the action's name directly, hence the blank at the start: an entry that repeats entry 12
// gets " of entry 12".
inline constexpr std::string_view kOfEntry = " of entry %s";
// ListingTotals fills the nine places by position, so a place added, removed or moved here needs
// the same change there. The first four take a count with its noun, which is why no word follows
// them.
inline constexpr std::string_view kListingTotals =
    "%s: %s, %s, %s; %s skipped, %s repeated; %s bytes stored, %s bytes of pixels; %s";
inline constexpr std::string_view kWouldRunToEnd = "an extraction would run to its end";
// Left open at its end, because a listing and a test add different words when the look stopped
// there too. With an end at entry 7, a listing then reads "an extraction would end at entry 7,
// where this listing stopped".
inline constexpr std::string_view kWouldEndAt = "an extraction would end at entry %s";
inline constexpr std::string_view kWhereListingStopped = ", where this listing stopped";
// Joins the damage to a sentence that already stands; it is used only when there is damage, so no
// semicolon is left hanging.
inline constexpr std::string_view kAndThen = "; %s";

// The test: a line for an entry that would stop or spoil an extraction, and the verdict.
// %s: the source, where the entry is, and why; the source and the verdict.
inline constexpr std::string_view kTestLine = "%s: %s: %s";
// Fills the last place of kTestLine for a skipped entry. A failed entry's reason goes there bare,
// so this word is what tells the two apart.
inline constexpr std::string_view kSkippedBecause = "skipped: %s";
inline constexpr std::string_view kVerdictLine = "%s: %s";
// Added to kWouldEndAt only when the look stopped at its budget; without it, the entries after the
// end were looked at as well.
inline constexpr std::string_view kRestNotTested = " (the rest was not tested)";
// Reached only under --strict. Without it the same container gets kTestOk, which still tells how
// many entries would be skipped.
inline constexpr std::string_view kWouldSkip =
    "an extraction would skip %s (--strict counts that as a failure)";
// The first place takes a count with its noun, the second a bare number.
inline constexpr std::string_view kTestOk =
    "OK: an extraction would run to its end (%s, %s skipped)";

// --help: the options' lines (made of the table of options) go where %s stands.
inline constexpr std::string_view kUsage = R"(Usage: kelvane-extract [OPTION]... SOURCE...
Extracts the pictures of each picture container SOURCE into the folder beside it that is
named SOURCE less its last 4 characters followed by "_img" (icons.raw: icons_img; a file
name of fewer than 4 characters keeps them all: abc gives abc_img). Stored PNG pictures are
written as they are, compressed pixel blocks as PNG files, and anything else byte for byte.
Each file is written under a temporary name and renamed into place once it is whole.
With --list or --test, nothing is written: each container is looked into instead.

Options:
%s      --                  take every later argument as a SOURCE

A SIZE is a number of bytes, or one followed by K, M, G or T (powers of 1024).
A long option may be shortened to any beginning that no other option shares (--qui);
scripts had better spell options whole, for a later option may share the beginning.

The run log goes to standard output. An error that ends a run goes to standard error as
"kelvane-extract: SOURCE: MESSAGE", and the next SOURCE is taken; so does
"kelvane-extract: SOURCE: N pictures skipped" after a run that skipped pictures.
With several SOURCEs, a line "==> SOURCE <==" comes before each one's log, and a last
line on standard error tells how many containers failed.
An interrupt (Ctrl-C), a termination request or a hang-up stops the run after the picture
in hand; every picture already in place stays whole, and no temporary file is left.

A container whose pictures lie outside it (cut short) is extracted as far as it holds
them, and the run fails.

Exit status:
  0      every run ran to its end (with --test: every container would extract whole)
  1      a run failed (with --strict, also a run that skipped pictures; with --test, a
         container that would not extract whole), or standard output could not be written
  2      the command line was not understood
  128+N  stopped by signal N (130 for Ctrl-C, 143 for a termination request)
  141    the reader of standard output went away (a closed pipe): stopped quietly
)";

// A command line not understood. %s: the program, what was wrong, the program.
inline constexpr std::string_view kUsageError = "%s: %s\nTry '%s --help' for more information.\n";
// What was wrong. %s: the option as spelt, and what it needs or could be.
inline constexpr std::string_view kUnknownOption = "unknown option %s";
// No blank stands before the last %s, so the list of candidates must begin with one of its own.
inline constexpr std::string_view kAmbiguousOption = "option %s is ambiguous; it could be%s";
inline constexpr std::string_view kTakesNoValue = "option %s takes no value";
inline constexpr std::string_view kNeedsValue = "option %s needs a value";
// The suffixes are powers of 1024: 500M is 524,288,000 bytes and 2G is 2,147,483,648, one more
// than a signed 32-bit number holds.
inline constexpr std::string_view kNeedsSize =
    "%s needs a number of bytes (such as 500M or 2G), not %s";
// Three places: the option, the highest number allowed and the value refused. The limit is filled
// in, so this text need not change with it.
inline constexpr std::string_view kNeedsThreads =
    "%s needs a number of threads from 1 to %s, not %s";
inline constexpr std::string_view kNeedsEntries =
    "%s needs a list of entries such as 0,3,7-9, not %s";
// The bounds are written out here, so they must be changed by hand if the range of widths changes.
inline constexpr std::string_view kNeedsWidths =
    "%s needs a list of widths from 0 to 255 such as 16,32-48, not %s";
// The kinds are spelt out, so a new kind must be added here as well as where the list is read.
inline constexpr std::string_view kNeedsKinds =
    "%s needs a list of kinds (png, block, unknown), not %s";
inline constexpr std::string_view kNeedsFolder = "%s needs a folder";
inline constexpr std::string_view kNeedsPattern = "%s needs a pattern of file names";
// Texts such as this name the options that clash; when a check takes in another option, its text
// must follow.
inline constexpr std::string_view kKeepGoingWithLook =
    "option --keep-going goes with an extraction: not with --list, --test, --ico or --stdout";
// The pieces are joined into one string as they stand, so the blank at the end of the first is
// needed between "--list," and "--test".
inline constexpr std::string_view kStdoutAlone =
    "option --stdout writes one picture's file to standard output: it goes with none of --list, "
    "--test, --json, --ico, --gallery, --manifest, --open, -C, --update, --no-clobber and --delete";
inline constexpr std::string_view kStdoutOneSource = "option --stdout takes one SOURCE";
inline constexpr std::string_view kStdoutNeedsChoice =
    "option --stdout writes one picture: choose it (--index N, --name NAME)";
inline constexpr std::string_view kListWithTest = "options --list and --test cannot go together";
inline constexpr std::string_view kNoSource = "no SOURCE given";
inline constexpr std::string_view kGalleryWithLook =
    "option --gallery goes with an extraction, not with --list or --test";
// Without -C the image folder lies beside its source, so there is no other place under which to
// repeat the source's path.
inline constexpr std::string_view kParentsWithoutDirectory =
    "option --parents goes with -C (--directory)";
inline constexpr std::string_view kIconAlone =
    "option --ico writes one icon file: it goes with none of --list, --test, --json, --gallery, "
    "--open and -C";
inline constexpr std::string_view kIconOneSource = "option --ico makes the icon of one SOURCE";
inline constexpr std::string_view kManifestWithLook =
    "option --manifest describes an extraction: not with --list, --test or --ico";
// One FILE cannot hold the manifests of several sources, while --manifest alone gives each its own
// in its image folder.
inline constexpr std::string_view kManifestFileOneSource =
    "option --manifest=FILE describes one SOURCE; --manifest alone writes one into each image "
    "folder";
inline constexpr std::string_view kUpdateOrNoClobber =
    "options --update and --no-clobber cannot go together";
inline constexpr std::string_view kUpdateWithLook =
    "options --update, --no-clobber and --delete go with an extraction: not with --list, --test "
    "or --ico";
// An entry left out by the choice would look like one that is gone: with --index 3, the pictures
// of all other entries would be removed.
inline constexpr std::string_view kDeleteWithChoice =
    "option --delete removes the pictures of entries that are gone: not with --index, --width, "
    "--kind or --name, which leave entries out";
// After an update, on standard error. %s: the counts.
inline constexpr std::string_view kUpdated = "%s written, %s kept, %s removed";
// Both would share one stream, and a reader that takes each line as a record would meet the
// manifest among them.
inline constexpr std::string_view kManifestOutWithJson =
    "option --manifest=- writes to standard output, as --json does: not both";

// Making an icon. %s: the icon's path, how many pictures, their sizes; how many left out.
inline constexpr std::string_view kIconTooLargeHint =
    "(choose others with --index, --width or --kind)";
// Three places: path, count, sizes. The singular after it has no place for the count, so it takes
// two arguments, not three.
inline constexpr std::string_view kIconWritten = "Icon: %s, %s pictures (%s)";
inline constexpr std::string_view kIconWrittenOne = "Icon: %s, 1 picture (%s)";
inline constexpr std::string_view kIconLeftOut = "%s entries without such a picture left out";
inline constexpr std::string_view kIconOneLeftOut = "1 entry without such a picture left out";
// The sizes are what counts, not the contents: two different pictures of one size still leave only
// the first.
inline constexpr std::string_view kIconSameSize =
    "%s pictures of a size already held left out (the first of each size is kept)";
inline constexpr std::string_view kIconOneSameSize =
    "1 picture of a size already held left out (the first of each size is kept)";

// The progress line, as a format of printf: entries done and in all, percent, megabytes a
// second, minutes and seconds left.
inline constexpr char kProgressFormat[] = "%lld/%lld entries, %d%%, %.1f MB/s, %lld:%02lld left";

// kelvane-pack: --help (its options' lines go where %s stands), and its command line.
// kelvane-thumbnailer: its --help, and what is wrong with its command line.
inline constexpr std::string_view kThumbnailerProgramName = "kelvane-thumbnailer";
// The eight pictures tried and the 64 MiB are plain words here and again under the exit status, so
// a change of those limits must be made in this text too.
inline constexpr std::string_view kThumbnailerUsage =
    R"(Usage: kelvane-thumbnailer [-s SIZE] SOURCE OUTPUT
Writes to OUTPUT a PNG picture that stands for the picture container SOURCE in a file
manager: its widest picture that can be shown, scaled to fit a square of SIZE pixels with
its proportions kept (enlarged by repeating pixels, so that icons stay sharp), on a clear
background. Of the eight widest stored PNG files and pixel blocks, the first that decodes is
shown: a container whose widest picture is damaged shows the next. Only the marker, the
directory and the pictures tried are read, and they may inflate to no more than 64 MiB in
all. File managers run it as their thumbnailer.

Options:
%s
Exit status:
  0  OUTPUT was written
  1  SOURCE shows no picture (no container, or none of those eight decodes within the
     budget), or OUTPUT could not be written: the reason goes to standard error, and no
     OUTPUT is made
  2  the command line was not understood
)";
inline constexpr std::string_view kThumbnailerOperands = "give SOURCE and OUTPUT";
// The bounds are part of the text; only the refused size is filled in.
inline constexpr std::string_view kBadThumbnailSize = "the size %s is no number from 1 to 4096";

// The one %s takes the options' lines. The forms at the top match the checks below: --base,
// --patch and --apply each belong to a form of their own, and kOneSource refuses a mix.
inline constexpr std::string_view kPackUsage =
    R"(Usage: kelvane-pack [OPTION]... ORIGINAL FOLDER -o NEW
  or:  kelvane-pack [OPTION]... NEW FOLDER --base OLD -o OUT
  or:  kelvane-pack [OPTION]... ORIGINAL FOLDER --patch PATCH
  or:  kelvane-pack [OPTION]... CONTAINER --apply PATCH [--rebase] -o NEW
Puts the pictures of FOLDER back into the picture container ORIGINAL, and writes the new
container to NEW. FOLDER holds pictures under the names kelvane-extract gives them
(WIDTH-START.png, WIDTH-START.unkn): typically an extraction's image folder after some of
its pictures were edited. A picture whose file is unchanged, or missing, is kept as it is;
an edited one replaces it in its kind: a pixel block gets the file's pixels (any PNG file,
made 8-bit RGBA), a stored PNG file and an unknown picture the file's bytes. A picture
keeps its width and height. Everything else of ORIGINAL is kept.
The new pictures go where the old ones were when they fit, else into a new area at the end
of the file. NEW is read back before it gets its name, and written only when every
picture in it is what was meant. A file saved under a picture's name with a suffix a tool
adds (32-612_upscaled.png, "32-612 (1).png", 32-612-copy.png) stands for that picture;
--map names the others. Every file is checked before anything is written, and every
problem told.
With --base, FOLDER holds edits made on the extraction of OLD, another version of the
container: each edited picture goes to the picture of NEW with the same bytes, else the
same pixels; where NEW changed that picture itself, the pack is refused unless
--keep-mine or --keep-theirs says which stays. An edit whose picture NEW no longer has
is left over, and told.
--patch writes only the edits, as a zip archive: PATCH holds kpatch.json (the digest of
ORIGINAL, and of what each edit replaces) and the edited files. --apply puts them into
CONTAINER, which must be the patch's base, or with --rebase another version of it, the
edits carried by content as with --base.

Options:
%s
Exit status:
  0  NEW was written (with --dry-run: it would be)
  1  ORIGINAL and FOLDER cannot be packed, or NEW could not be written: the reason goes to
     standard error, and no NEW is left
  2  the command line was not understood
)";
inline constexpr std::string_view kPackOperands = "give ORIGINAL and FOLDER";
// A patch brings its edited files with it, so this form takes no FOLDER.
inline constexpr std::string_view kApplyOperands = "with --apply, give CONTAINER alone";
inline constexpr std::string_view kPatchAlone =
    "option --patch writes the patch alone: it goes with neither -o, --in-place nor --dry-run";
inline constexpr std::string_view kOneSource =
    "options --base, --patch and --apply cannot go together";
// The edits of a patch are what --rebase carries over; --base already carries those of a folder.
inline constexpr std::string_view kRebaseWithApply = "option --rebase goes with --apply";
inline constexpr std::string_view kKeepWithCarry =
    "options --keep-mine and --keep-theirs go with --base or --rebase, and one of them alone";
// A map of names (--map). %s: the file, the line number.
inline constexpr std::string_view kMapUnreadable = "%s: the map of names cannot be read";
// The file, then the number of the line, so that the user can find the entry.
inline constexpr std::string_view kMapLine =
    "%s, line %s: a line of the map gives a file's name and a picture's, a blank between";
// Asks for one of three ways to say where the result goes; kOutputOrInPlace refuses two of them
// together, for they name different targets.
inline constexpr std::string_view kNeedsOutput = "give NEW with -o, or --in-place, or --dry-run";
inline constexpr std::string_view kOutputOrInPlace = "options -o and --in-place cannot go together";
inline constexpr std::string_view kBackupWithInPlace = "option --backup goes with --in-place";
inline constexpr std::string_view kNeedsFile = "%s needs a file";

// The examples add up, and should after an edit: 12 changed pixels fill a box of 4 x 3, and are
// 4.69% of 256, a picture of 32 x 8. The six counts of the summary, 1,371 + 3 + 2 + 1 + 2 + 1,
// make 1,380. The percent sign in "4.69%" is single, so this text is no format for printf.
inline constexpr std::string_view kDiffUsage =
    R"(Usage: kelvane-diff [OPTION]... OLD NEW
Compares the pictures of two versions of a picture container, and says what changed. OLD and
NEW are each a container, an image folder (an extraction, perhaps edited) or a manifest
(kelvane-extract --manifest). Pictures are paired by the same bytes, else by the same pixels,
else by the same place in the directory; what is left was removed or added. Each pair is the
same, re-encoded (the same pixels in other bytes), changed (other pixels: how many, their
share, the box around them and the largest difference of a channel), or moved (the same
bytes at another index or data start, so under another name).
A line for each difference, naming both files, then the summary:

  changed 32-1838.png -> 32-1838.png: 12 pixels (4.69%) in 4 x 3 at 5,6, largest 200

  1,380 entries: 1,371 same, 3 changed, 2 moved, 1 re-encoded, 2 added, 1 removed

Options:
%s
Exit status:
  0  no difference
  1  differences
  2  trouble: a side cannot be read, or the command line was not understood
)";
inline constexpr std::string_view kDiffOperands = "give OLD and NEW";
// Each of the three settles what the comparison prints, so no two can hold at once.
inline constexpr std::string_view kDiffOneOutput =
    "options --json, --name-only and --quiet cannot go together";
// kelvane-pack's report. %s: counts, sizes and paths, in the order given.
inline constexpr std::string_view kPackChanged =
    "%s: %s changed (%s, %s, %s), %s unchanged, %s without a file and kept";
// %s: the file, its entry and its kind.
inline constexpr std::string_view kPackChangedPicture = "changed: %s (entry %s, %s)";
// The sizes before and after, then where the area lies, in words such as kLayoutInPlace or
// kLayoutMoved.
inline constexpr std::string_view kPackArea = "picture area: %s bytes, now %s: %s";
inline constexpr std::string_view kPackSize = "container: %s bytes, now %s";
// A pair of texts, for one and for any other count; only the second has a place for the number.
inline constexpr CountWords kPackIgnored{
    "1 file of the folder names no picture and was left alone",
    "%s files of the folder name no picture and were left alone"};
inline constexpr std::string_view kPackWritten = "written: %s";
// %s: the file, the picture's name.
inline constexpr std::string_view kPackRenamed = "taken for %s: %s";
// %s: the edit's file, where it went, and how it was paired.
inline constexpr std::string_view kPackCarried = "carried: %s -> %s (%s)";
// The word "too" says that both sides changed the picture; the edit named first is the one that
// gave way.
inline constexpr std::string_view kPackKeptTheirs = "kept theirs: %s -> %s (changed there too)";
inline constexpr std::string_view kPackLeftOver =
    "left over: %s (the other version has no picture of its content or place)";
inline constexpr std::string_view kPackPatchWritten = "patch: %s, %s";
inline constexpr CountWords kPackPatchEdits{"1 edit", "%s edits"};
inline constexpr std::string_view kPackDryRun = "nothing written (--dry-run)";
inline constexpr std::string_view kLayoutSame = "nothing changed, the same container";
inline constexpr std::string_view kLayoutInPlace = "in place";
inline constexpr std::string_view kLayoutMoved = "moved to the end of the file";

// With several sources: the heading before each, and the last line.
inline constexpr std::string_view kSourceHeading = "==> %s <==";
// Said only with several sources, so it needs no form for one container.
inline constexpr std::string_view kNoneFailed = "%s containers, none failed";
// The three places stand in the order all, failed, and what follows the colon; kNoneFailed avoids
// an empty end after it.
inline constexpr std::string_view kSomeFailed = "%s containers, %s failed: %s";

}  // namespace kelvane::cli
