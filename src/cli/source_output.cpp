/*
 * Sends a source's lines straight to the console or, when sources share an OrderedOutput, through
 * a queue under one mutex. Each write carries its source's place: the front source prints at once,
 * and report and output lines of later ones are kept. Close moves the turn on and prints what the
 * next source kept.
 */
#include "cli/source_output.h"

namespace kelvane::cli {

void SourceOutput::WriteLine(std::string_view line) {
  if (ordered_ == nullptr) return out_.WriteLine(line);
  // The text is copied, since the line may be kept long after the caller's view has ended.
  ordered_->Write(place_, {OrderedOutput::Stream::Output, {}, std::string(line)});
}

void SourceOutput::Report(std::string_view source, std::string_view message) {
  if (ordered_ == nullptr) return out_.Report(source, message);
  ordered_->Write(place_,
                  {OrderedOutput::Stream::Error, std::string(source), std::string(message)});
}

void SourceOutput::ShowProgress(std::string_view text) {
  if (ordered_ == nullptr) return out_.ShowProgress(text);
  ordered_->Write(place_, {OrderedOutput::Stream::Progress, {}, std::string(text)});
}

bool SourceOutput::ReaderGone() const {
  return ordered_ == nullptr ? out_.ReaderGone() : ordered_->ReaderGone();
}

SourceOutput OrderedOutput::Open() {
  const std::lock_guard lock(mutex_);
  open_.emplace_back();
  return SourceOutput(*this, out_, opened_++);
}

std::size_t OrderedOutput::First() const {
  const std::lock_guard lock(mutex_);
  return first_;
}

bool OrderedOutput::ReaderGone() const {
  const std::lock_guard lock(mutex_);
  return out_.ReaderGone();
}

void OrderedOutput::Put(const Line& line) {
  switch (line.stream) {
    case Stream::Output:
      out_.WriteLine(line.text);
      break;
    case Stream::Error:
      out_.Report(line.source, line.text);
      break;
    case Stream::Progress:
      out_.ShowProgress(line.text);
      break;
  }
}

void OrderedOutput::Write(std::size_t place, Line line) {
  const std::lock_guard lock(mutex_);
  if (place == first_) return Put(line);
  // A progress line is for the source whose turn it is: the others' are not kept.
  if (line.stream == Stream::Progress) return;
  // Places are never reused while open_ loses its front: with first_ at 2, place 4 is open_[2]. A
  // place already passed must not write.
  open_[place - first_].kept.push_back(std::move(line));
}

void OrderedOutput::Close(std::size_t place) {
  const std::lock_guard lock(mutex_);
  open_[place - first_].closed = true;
  // The sources through go, and the one whose turn comes after them writes what it kept.
  while (!open_.empty() && open_.front().closed) {
    // Later sources may have closed first: if 1 closed before 0, closing 0 prints what 1 kept,
    // then drops 1 too and turns to 2.
    open_.pop_front();
    ++first_;
    out_.Flush();
    if (open_.empty()) break;
    for (const Line& line : open_.front().kept) Put(line);
    open_.front().kept.clear();
  }
}

}  // namespace kelvane::cli
